#include "sound.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sound_pcm.h"
#include "sound_render.h"

namespace {
// An event sounds this long after its logical time. The writer renders in
// blocks of period_ms and stays at most lead_ms ahead of the clock, so an
// event may come up to latency_ms - lead_ms late (less half an edge) and
// still be placed exactly, and a device always holds lead_ms - period_ms.
constexpr double latency_ms = 120.0;
constexpr double lead_ms = 60.0;
constexpr double period_ms = 20.0;

std::chrono::steady_clock::time_point steady_point(double ms) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

// Renders on its own thread, paced against the steady clock, so a device
// that blocks and a sink that never does (a capture file) get the same
// samples: sample n of the stream belongs to origin + n / rate.
class AlsaSound final : public Sound {
 public:
  explicit AlsaSound(std::unique_ptr<PcmOutput> pcm)
      : pcm_(std::move(pcm)),
        rate_(pcm_->rate()),
        period_frames_(static_cast<std::size_t>(std::lround(period_ms * rate_ / 1000.0))),
        renderer_(rate_),
        origin_ms_(steady_ms()) {
    start_thread();
  }

  ~AlsaSound() override { drain(); }

  void tone(double at_ms, int hz) override {
    const std::lock_guard lock(mutex_);
    renderer_.key(frame_for(at_ms), hz);
  }

  void bell(double at_ms) override {
    const std::lock_guard lock(mutex_);
    renderer_.bell(frame_for(at_ms));
  }

  void drain() override {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      // A program stopped with the key down (Ctrl-C in a long unit) must
      // not leave the tone sounding.
      if (renderer_.key_down_requested()) renderer_.key(frame_for(steady_ms()), 0);
      draining_ = true;
    }
    wake_.notify_one();
    thread_.join();
    pcm_->finish();
  }

 private:
  std::int64_t frame_for(double at_ms) const {
    return std::llround((at_ms - origin_ms_ + latency_ms) * rate_ / 1000.0);
  }

  double time_of(std::int64_t frame) const { return origin_ms_ + static_cast<double>(frame) * 1000.0 / rate_; }

  // The program's stop and resize signals must reach the main thread.
  void start_thread() {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&blocked, signal_number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void run() {
    std::vector<std::int16_t> block(period_frames_);
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        const auto end = renderer_.position() + static_cast<std::int64_t>(period_frames_);
        const auto due = steady_point(time_of(end) - lead_ms);
        wake_.wait_until(lock, due, [this] { return draining_; });
        // Draining plays out what is queued without waiting for the clock.
        if (draining_ && renderer_.quiet()) return;
        renderer_.render(block.data(), block.size());
      }
      pcm_->write(block.data(), block.size());
    }
  }

  std::unique_ptr<PcmOutput> pcm_;
  const int rate_;
  const std::size_t period_frames_;
  std::mutex mutex_;
  std::condition_variable wake_;
  ToneRenderer renderer_;
  bool draining_ = false;
  const double origin_ms_;
  std::thread thread_;
};
}  // namespace

std::unique_ptr<Sound> open_sound() {
  std::unique_ptr<PcmOutput> pcm = PcmOutput::open("default");
  if (!pcm) return nullptr;
  return std::make_unique<AlsaSound>(std::move(pcm));
}

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
