#include "sound_pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

namespace {
// Room for the lead the writer keeps, twice over.
constexpr unsigned buffer_us = 250000;
// Long enough that a sound server need not run a small quantum for us (at
// 10 ms one ran at 256 frames); the writer never waits on a period anyway.
constexpr unsigned period_us = 25000;

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

bool set_up(snd_pcm_t* pcm, unsigned& rate, unsigned& channels, snd_pcm_uframes_t& buffer_frames) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned buffer = buffer_us;
  unsigned period = period_us;
  int dir = 0;
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0) return false;
  if (snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) < 0) return false;
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) < 0) return false;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) < 0) return false;
  if (snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir) < 0) return false;
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_get_buffer_size(hw, &buffer_frames) < 0) return false;

  // Playing starts with the first samples: the writer keeps only a small
  // lead in the buffer, which would never reach the usual threshold.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
  if (snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0) return false;
  return snd_pcm_sw_params(pcm, sw) >= 0;
}
}  // namespace

std::unique_ptr<PcmOutput> PcmOutput::open(const std::string& device) {
  snd_lib_error_set_handler(say_nothing);
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so a busy device is reported instead of waited
  // for; the writes afterwards block.
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  unsigned rate = PcmOutput::wanted_rate;
  unsigned channels = 1;
  snd_pcm_uframes_t buffer_frames = 0;
  if (snd_pcm_nonblock(pcm, 0) < 0 || !set_up(pcm, rate, channels, buffer_frames)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::unique_ptr<PcmOutput>(
      new PcmOutput(pcm, static_cast<int>(rate), static_cast<int>(channels), buffer_frames));
}

PcmOutput::PcmOutput(_snd_pcm* pcm, int rate, int channels, std::size_t buffer_frames)
    : pcm_(pcm), rate_(rate), channels_(channels), buffer_frames_(buffer_frames) {}

PcmOutput::~PcmOutput() {
  if (pcm_) snd_pcm_close(pcm_);
}

PcmOutput::State PcmOutput::write(const std::int16_t* samples, std::size_t count) {
  if (!pcm_) return State::gone;
  if (channels_ == 1) return write_frames(samples, count);
  spread_.resize(count * channels_);
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < channels_; ++c) spread_[i * channels_ + c] = samples[i];
  return write_frames(spread_.data(), count);
}

PcmOutput::State PcmOutput::write_frames(const std::int16_t* frames, std::size_t count) {
  while (count > 0) {
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames, count);
    if (written < 0) {
      const State state = recover(static_cast<long>(written));
      if (state != State::playing) return state;
      continue;
    }
    frames += static_cast<std::size_t>(written) * channels_;
    count -= static_cast<std::size_t>(written);
  }
  return State::playing;
}

PcmOutput::State PcmOutput::position(std::int64_t& held, std::int64_t& queued) {
  held = queued = 0;
  if (!pcm_) return State::gone;
  snd_pcm_sframes_t avail = 0;
  snd_pcm_sframes_t delay = 0;
  int error = 0;
  while ((error = snd_pcm_avail_delay(pcm_, &avail, &delay)) == -EINTR) {
  }
  if (error == -EPIPE || error == -ESTRPIPE) return recover(error);
  // A device that cannot tell is taken as one that holds nothing; a write
  // will say whether it is gone.
  if (error < 0) return State::playing;
  held = delay;
  queued = std::max<std::int64_t>(0, static_cast<std::int64_t>(buffer_frames_) - avail);
  return State::playing;
}

PcmOutput::State PcmOutput::recover(long error) {
  if (error == -EAGAIN || error == -EINTR) return State::playing;
  if (snd_pcm_recover(pcm_, static_cast<int>(error), 1) < 0) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    return State::gone;
  }
  return error == -EPIPE ? State::ran_dry : State::playing;
}

void PcmOutput::rest() {
  if (pcm_) snd_pcm_drop(pcm_);
}

PcmOutput::State PcmOutput::wake() {
  if (!pcm_) return State::gone;
  const int error = snd_pcm_prepare(pcm_);
  return error < 0 ? recover(error) : State::playing;
}

void PcmOutput::close() {
  if (!pcm_) return;
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

void PcmOutput::finish() {
  if (!pcm_) return;
  snd_pcm_drain(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}
