// The ALSA playback device as a plain sample sink: 16-bit samples at the rate
// it agreed to, mono or copied to every channel it insists on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _snd_pcm;

class PcmOutput {
 public:
  // nullptr when the device cannot be opened or set up. Says nothing:
  // ALSA's own messages are silenced for the whole process.
  static std::unique_ptr<PcmOutput> open(const std::string& device);
  ~PcmOutput();
  PcmOutput(const PcmOutput&) = delete;
  PcmOutput& operator=(const PcmOutput&) = delete;

  int rate() const { return rate_; }
  // Writes all samples, blocking while the device buffer is full. After an
  // underrun the device is given a little silence again first.
  void write(const std::int16_t* samples, std::size_t count);
  // Lets the device play out what it holds, then closes it.
  void finish();

 private:
  PcmOutput(_snd_pcm* pcm, int rate, int channels);
  void write_frames(const std::int16_t* frames, std::size_t count);
  void recover(long error);

  _snd_pcm* pcm_;
  int rate_;
  int channels_;
  std::vector<std::int16_t> spread_;  // samples copied to every channel
};
