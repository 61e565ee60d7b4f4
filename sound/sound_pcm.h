// The ALSA playback device as a plain sample sink: 16-bit samples at the rate
// it agreed to, mono or copied to every channel it insists on, and how much
// of what it was given it has still to play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _snd_pcm;

class PcmOutput {
 public:
  enum class State {
    playing,
    // It had played everything and stopped; the next write starts it again.
    ran_dry,
    // It failed for good: the rest is silence, with the same timing.
    gone,
  };

  // nullptr when the device cannot be opened or set up. Says nothing:
  // ALSA's own messages are silenced for the whole process.
  static std::unique_ptr<PcmOutput> open(const std::string& device);
  ~PcmOutput();
  PcmOutput(const PcmOutput&) = delete;
  PcmOutput& operator=(const PcmOutput&) = delete;

  // The rate asked for, and the one a stream assumes before it has a device.
  static constexpr int wanted_rate = 48000;

  int rate() const { return rate_; }
  // False once it is gone or closed.
  bool is_open() const { return pcm_ != nullptr; }
  // How many frames it can hold.
  std::size_t buffer_frames() const { return buffer_frames_; }
  // Writes all samples, blocking while the device buffer is full. When the
  // device had run dry, the rest of the samples is dropped: their time has
  // passed.
  State write(const std::int16_t* samples, std::size_t count);
  // Frames written but not yet heard (held), and of those the frames still
  // in its buffer (queued): a sound server's plugin hands them on to the
  // server before they are heard. Both tell one moment. A sink that never
  // blocks (a file, the null device) holds 0 all the time, and so does a
  // device that cannot tell.
  State position(std::int64_t& held, std::int64_t& queued);
  // Stops at once, dropping what it holds: a device at rest asks nothing of
  // a sound server (which may even keep a stream that is only made ready
  // running). wake() makes it ready again, and the next write starts it.
  void rest();
  State wake();
  // Lets the device play out what it holds, then closes it.
  void finish();
  // Closes it at once: from then on it is gone.
  void close();

 private:
  PcmOutput(_snd_pcm* pcm, int rate, int channels, std::size_t buffer_frames);
  State write_frames(const std::int16_t* frames, std::size_t count);
  State recover(long error);

  _snd_pcm* pcm_;
  int rate_;
  int channels_;
  std::size_t buffer_frames_;
  std::vector<std::int16_t> spread_;  // samples copied to every channel
};
