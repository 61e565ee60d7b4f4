/*
 * Synthesizes a sine in fixed blocks on a thread of its own and writes them to the PCM output,
 * paced by the steady clock. The caller's thread shares the pitch and the stop flag with it under
 * one mutex, and the pitch is read once per block, so a change is heard from a block's start.
 * Draining ends the thread before the output is finished.
 */
#include "naive_sound.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "sound_pcm.h"

namespace {
constexpr double lead_ms = 60.0;
constexpr double period_ms = 20.0;
constexpr double amplitude = 0.6 * 32767;

class NaiveSound final : public Sound {
 public:
  explicit NaiveSound(std::unique_ptr<PcmOutput> pcm)
      : pcm_(std::move(pcm)),
        rate_(pcm_->rate()),
        period_frames_(static_cast<std::size_t>(std::lround(period_ms * rate_ / 1000.0))),
        origin_ms_(steady_ms()),
        thread_([this] { run(); }) {}

  ~NaiveSound() override { drain(); }

  void tone(double, int hz) override {
    const std::lock_guard lock(mutex_);
    hz_ = hz;
  }

  void bell(double) override {}

  int underruns() const override { return underruns_; }
  bool audible() const override { return true; }

  // The destructor calls this again after an explicit drain; the joined thread makes that a no-op.
  // The lock must be released before the join, because run() needs it to wake and see the flag.
  void drain() override {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      hz_ = 0;
      draining_ = true;
    }
    wake_.notify_one();
    thread_.join();
    pcm_->finish();
  }

 private:
  void run() {
    std::vector<std::int16_t> block(period_frames_);
    std::int64_t position = 0;
    double phase = 0;
    for (;;) {
      int hz = 0;
      {
        std::unique_lock lock(mutex_);
        // A block is due when its end lies lead_ms ahead of the clock: the first three are due at
        // -40, -20 and 0 ms and go out at once, the fourth at 20 ms.
        const double due_ms =
            origin_ms_ + static_cast<double>(position + static_cast<std::int64_t>(period_frames_)) * 1000.0 / rate_ -
            lead_ms;
        const auto due = std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double, std::milli>(due_ms)));
        wake_.wait_until(lock, due, [this] { return draining_; });
        if (draining_) return;
        hz = hz_;
      }
      const double step = 2 * std::numbers::pi * hz / rate_;
      for (std::int16_t& sample : block) {
        sample = static_cast<std::int16_t>(hz ? std::lround(amplitude * std::sin(phase)) : 0);
        // Carried across blocks, so a tone goes on without a jump; wrapping keeps the value small.
        phase = std::fmod(phase + step, 2 * std::numbers::pi);
      }
      position += static_cast<std::int64_t>(block.size());
      if (pcm_->write(block.data(), block.size()) == PcmOutput::State::ran_dry) ++underruns_;
    }
  }

  std::unique_ptr<PcmOutput> pcm_;
  const int rate_;
  const std::size_t period_frames_;
  const double origin_ms_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int hz_ = 0;
  bool draining_ = false;
  std::atomic<int> underruns_ = 0;
  // Declared last, so the members run() uses are built before it starts.
  std::thread thread_;
};
}  // namespace

std::unique_ptr<Sound> open_naive_sound() {
  std::unique_ptr<PcmOutput> pcm = PcmOutput::open("default");
  if (!pcm) return nullptr;
  return std::make_unique<NaiveSound>(std::move(pcm));
}
