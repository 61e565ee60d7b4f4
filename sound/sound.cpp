#include "sound.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "sound_clock.h"
#include "sound_pcm.h"
#include "sound_render.h"
#include "wakeup.h"

namespace {
// An event sounds latency_ms after its logical time. The device is topped up
// to fill_ms whenever it is down to sound_margin_ms, so the thread wakes
// every fill_ms - sound_margin_ms, and an event may come up to latency_ms -
// fill_ms late (less half an edge) and still be placed on its sample. Where
// the program has said that everything up to a time further on has been
// given, the device is topped up that far, up to deep_fill_ms. Each wake
// costs more than the work it does, so the thread wakes as seldom as the
// margin and what is known allow.
constexpr double latency_ms = 150.0;
constexpr double fill_ms = 140.0;
// While the program runs ahead, what it has given is rendered up to this
// far ahead of the device, less an edge's lead and the mapping's slew
// meanwhile: up to twice as long a wake interval, within the buffer.
constexpr double deep_fill_ms = 210.0;
constexpr double slew_allowance_ms = 1.0;
// Above every normal thread, below the system's own real-time work.
constexpr int real_time_priority = 5;
// A reading of the device's position that took longer than this was
// interrupted, and it is unclear when it was true.
constexpr double reading_ms = 0.25;
// Playing out at the end takes the fill and what the program ran ahead;
// a device that has not finished by then never will, and the exit goes on.
constexpr double drain_limit_ms = 2000.0;
// A card whose position has not moved for this long has stopped (one that
// tells it in steps moves at least every period).
constexpr double standing_ms = 30.0;
// A device that failed is looked for again this often: a sound server that
// was restarted comes back, without a try at every unit.
constexpr double reopen_interval_ms = 2000.0;
// A device that has had nothing to play for this long is put to rest, so
// that a sound server's sink can sleep at a prompt. Longer than the fill, so
// that what it drops is silence, and than a word's pause at usual speeds.
constexpr double rest_after_ms = 2000.0;
// The crash handler runs on the thread that faulted, also this one.
constexpr std::size_t crash_stack_size = 64 * 1024;

// Lends the render thread's real-time priority to whoever holds the lock, so
// that a busy machine cannot hold up a refill behind the program's thread.
class InheritingMutex {
 public:
  InheritingMutex() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }
  InheritingMutex(const InheritingMutex&) = delete;
  InheritingMutex& operator=(const InheritingMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Real-time scheduling where the system grants it (to root, or to a user
// whose limit allows the priority); otherwise the thread stays as it is.
void request_real_time() {
  sched_param param{};
  param.sched_priority = real_time_priority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

// What the device said about its position, and when.
struct Reading {
  double at_ms;
  PcmOutput::State state = PcmOutput::State::playing;
  std::int64_t held = 0;    // frames written and not yet heard
  std::int64_t queued = 0;  // of those, still in the device's buffer
  bool timely = true;
};

// Renders on its own thread. A device that plays at its own pace is kept
// topped up by how much it says it holds, and the tone events follow its
// clock; a sink that never blocks (a capture file) is paced against the
// steady clock instead, as if it were a card at the nominal rate.
class AlsaSound final : public Sound {
 public:
  // Without a device the stream keeps its timing at the rate it would ask
  // for, and looks for one now and then.
  explicit AlsaSound(std::unique_ptr<PcmOutput> pcm)
      : pcm_(std::move(pcm)),
        rate_(pcm_ ? pcm_->rate() : PcmOutput::wanted_rate),
        frames_per_ms_(rate_ / 1000.0),
        target_frames_(within_buffer(fill_ms)),
        deep_frames_(within_buffer(deep_fill_ms)),
        refill_frames_(std::min(sound_margin_ms * frames_per_ms_, target_frames_ / 2)),
        renderer_(rate_),
        card_(frames_per_ms_, steady_ms()),
        mapping_(card_, latency_ms, steady_ms()) {
    if (!pcm_) lose_device(steady_ms());
    start_thread();
  }

  ~AlsaSound() override { drain(); }

  // The thread was left in a device that never returned: the object must
  // outlive it, and the process ends without it.
  bool abandoned() const { return abandoned_; }

  void tone(double at_ms, int hz) override {
    const std::lock_guard lock(mutex_);
    if (hz != 0) mapping_.keep_continuous();
    renderer_.key_at(mapping_.frame_at(at_ms), hz);
    wake_if_waiting();
  }

  void bell(double at_ms) override {
    const std::lock_guard lock(mutex_);
    mapping_.keep_continuous();
    renderer_.bell(std::llround(mapping_.frame_at(at_ms)));
    wake_if_waiting();
  }

  void given_until(double at_ms) override {
    const std::lock_guard lock(mutex_);
    given_until_ms_ = std::max(given_until_ms_, at_ms);
    // A refill that falls due before the program is likely to say more (as
    // long from now as since it last did) is brought forward to now, when it
    // can fill the device as deep as it goes. The wakes then come nearly a
    // deep fill apart instead of settling where the program has said least,
    // and a thread woken by another costs less than one woken by its timer.
    const double now = steady_ms();
    const double since_last = now - last_given_ms_;
    last_given_ms_ = now;
    if (refill_early_ || refill_due_ms_ - now > since_last) return;
    if (held_by_the_clock(now) + frames_given() < deep_frames_) return;
    refill_early_ = true;
    wake_.notify();
  }

  void drain() override {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      // A program stopped with the key down (Ctrl-C in a long unit) must
      // not leave the tone sounding.
      if (renderer_.key_down_requested()) renderer_.key_at(mapping_.frame_at(steady_ms()), 0);
      draining_ = true;
    }
    wake_.notify();
    std::unique_lock lock(mutex_);
    if (!done_.wait_until(lock, steady_ms() + drain_limit_ms, [this] { return finished_; })) {
      lock.unlock();
      thread_.detach();
      abandoned_ = true;
      return;
    }
    lock.unlock();
    thread_.join();
  }

  int underruns() const override { return underruns_; }

  bool audible() const override { return has_device_; }

 private:
  // A thread that rests with the device, or waits for one, has no deadline:
  // something to play must wake it.
  void wake_if_waiting() {
    if (waiting_for_sound_ && !renderer_.quiet()) wake_.notify();
  }

  // Every signal sent to the process (stops, resizes, job control) must
  // reach the main thread, which handles them; only the faults the thread
  // itself may cause stay open to it.
  void start_thread() {
    sigset_t blocked;
    sigset_t previous;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  void run() {
    request_real_time();
    // Named once its scheduling is settled, so that whoever sees the name
    // sees that too.
    pthread_setname_np(pthread_self(), "keyer-sound");
    stack_t stack{};
    stack.ss_sp = crash_stack_.data();
    stack.ss_size = crash_stack_.size();
    sigaltstack(&stack, nullptr);
    render_until_drained();
    if (pcm_) pcm_->finish();
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify();
  }

  void render_until_drained() {
    std::vector<std::int16_t> block(static_cast<std::size_t>(deep_frames_));
    double due_ms = 0;  // when the device will be down to the refill level
    for (;;) {
      std::unique_lock lock(mutex_);
      if (!has_device_) {
        if (!wait_for_device(lock)) return;
        due_ms = 0;
        continue;
      }
      // Draining plays out what is queued without waiting for the device.
      refill_due_ms_ = due_ms;
      wake_.wait_until(lock, due_ms, [this] { return draining_ || refill_early_; });
      refill_due_ms_ = INFINITY;
      const bool early = std::exchange(refill_early_, false);
      lock.unlock();
      const Reading reading = read_device();
      lock.lock();
      take(reading);
      if (!has_device_) continue;
      if (quiet_long_enough(reading.at_ms)) {
        if (!rest_until_wanted(lock)) return;
        due_ms = 0;
        continue;
      }
      const double held = frames_held(reading);
      const double rate = card_.frames_per_ms();
      if (!draining_ && !early && held > refill_frames_ + frames_per_ms_ / 2) {
        due_ms = reading.at_ms + (held - refill_frames_) / rate;
        continue;
      }
      if (draining_ && renderer_.quiet()) return;
      const double wanted = draining_ ? target_frames_ - refill_frames_ : frames_to_top_up(held);
      const auto count = std::min(block.size(), static_cast<std::size_t>(std::max(1.0, wanted)));
      renderer_.render(block.data(), count);
      written_ += static_cast<std::int64_t>(count);
      device_fed_ = true;
      // A device starting again gets its whole fill in one block, since a
      // sound server's sink that runs for another stream takes a new
      // stream's first tens of milliseconds the moment it starts, and the
      // next reading comes at once, so that it tells where the device started.
      due_ms = restarting_ ? reading.at_ms
                           : reading.at_ms + (held + static_cast<double>(count) - refill_frames_) / rate;
      restarting_ = false;
      lock.unlock();
      const PcmOutput::State state = pcm_->write(block.data(), count);
      if (state == PcmOutput::State::playing) continue;
      lock.lock();
      take(Reading{steady_ms(), state});
      due_ms = 0;
    }
  }

  // A tone or a bell ends this wait (wake_if_waiting), and so does the end.
  void wait_for_something_to_play(std::unique_lock<InheritingMutex>& lock) {
    waiting_for_sound_ = true;
    wake_.wait(lock, [this] { return draining_ || !renderer_.quiet(); });
    waiting_for_sound_ = false;
  }

  // Only a device that plays at its own pace rests: a sink that never blocks
  // costs nothing, and one that records must keep its timeline.
  bool quiet_long_enough(double at_ms) {
    if (draining_ || !paced_by_device_ || !renderer_.quiet()) {
      quiet_since_ms_.reset();
      return false;
    }
    if (!quiet_since_ms_) quiet_since_ms_ = at_ms;
    return at_ms - *quiet_since_ms_ >= rest_after_ms;
  }

  // Puts the device to rest until something is to be played, then starts
  // the stream again where the card's clock has got to, so that it sounds
  // one latency after its time as before. False when the sound is to end.
  bool rest_until_wanted(std::unique_lock<InheritingMutex>& lock) {
    quiet_since_ms_.reset();
    lock.unlock();
    pcm_->rest();
    lock.lock();
    // What it dropped was never heard: what comes next is placed from what
    // it has played.
    renderer_.rewind_to(std::llround(card_.played_at(steady_ms())));
    wait_for_something_to_play(lock);
    if (renderer_.quiet()) return false;
    lock.unlock();
    const PcmOutput::State state = pcm_->wake();
    lock.lock();
    if (state == PcmOutput::State::gone) {
      lose_device(steady_ms());
      return true;
    }
    resume_stream(steady_ms());
    return true;
  }

  // Without a device nothing is rendered: the thread sleeps until there is
  // something to play and it is time to look for the device again. What fell
  // due meanwhile is left out as after a gap. False when the sound is to end.
  bool wait_for_device(std::unique_lock<InheritingMutex>& lock) {
    wait_for_something_to_play(lock);
    wake_.wait_until(lock, reopen_ms_, [this] { return draining_; });
    if (draining_) return false;
    renderer_.resume_at(std::llround(card_.played_at(steady_ms())));
    try_reopening(lock);
    return true;
  }

  Reading read_device() {
    Reading reading{steady_ms()};
    if (!paced_by_device_) return reading;
    reading.state = pcm_->position(reading.held, reading.queued);
    const double after = steady_ms();
    reading.timely = after - reading.at_ms <= reading_ms;
    reading.at_ms = (reading.at_ms + after) / 2;
    return reading;
  }

  void take(const Reading& reading) {
    if (reading.state == PcmOutput::State::ran_dry) ++underruns_;
    if (!paced_by_device_) return;
    switch (reading.state) {
      case PcmOutput::State::gone:
        lose_device(steady_ms());
        return;
      case PcmOutput::State::ran_dry:
        go_on_after_running_dry(steady_ms());
        return;
      case PcmOutput::State::playing:
        break;
    }
    if (!device_fed_) return;
    if (!device_tested_) {
      device_tested_ = true;
      // A sink that has played all it was given at once never blocks.
      if (reading.held <= 0) {
        paced_by_device_ = false;
        return;
      }
    }
    if (!reading.timely) return;
    const auto played = written_ - reading.held;
    if (played != last_played_) {
      last_played_ = played;
      moved_ms_ = reading.at_ms;
    } else if (reading.at_ms - moved_ms_ >= standing_ms) {
      // A card whose position stands still has stopped: its readings must
      // not bend the rate; when it moves again, the line moves to it.
      card_.restart();
      return;
    }
    card_.observe(reading.at_ms, static_cast<double>(played), static_cast<double>(written_ - reading.queued));
    if (settling_) {
      settling_ = false;
      const double moved = card_.played_at(resumed_ms_) - resumed_frame_;
      mapping_.move_by(moved);
      renderer_.shift_pending(moved);
    }
    if (const double moved = mapping_.follow(card_, reading.at_ms)) {
      renderer_.move_pending(moved);
    }
  }

  // The device played silence while it had nothing; the stream goes on where
  // the card's clock has got to, so the rest keeps its place in time.
  void go_on_after_running_dry(double at_ms) {
    // A device that runs dry again before it could have played what it was
    // given does not play at all: refilling it would only spin.
    if (at_ms - restarted_ms_ < fill_ms / 2) {
      pcm_->close();
      lose_device(at_ms);
      return;
    }
    restarted_ms_ = at_ms;
    resume_stream(at_ms);
  }

  // The timing stays on the clock, at the pace the card last had, until a
  // device is back.
  void lose_device(double at_ms) {
    has_device_ = false;
    reopen_ms_ = at_ms + reopen_interval_ms;
    // A device found again is put to rest only after a quiet time of its own.
    quiet_since_ms_.reset();
  }

  // The default device again, opened without the lock; used if it plays at
  // the rate the stream has, from the frame the clock has got to.
  void try_reopening(std::unique_lock<InheritingMutex>& lock) {
    lock.unlock();
    std::unique_ptr<PcmOutput> pcm = PcmOutput::open("default");
    lock.lock();
    reopen_ms_ = steady_ms() + reopen_interval_ms;
    if (!pcm || pcm->rate() != rate_) return;
    pcm_ = std::move(pcm);
    has_device_ = true;
    paced_by_device_ = true;
    device_tested_ = false;
    resume_stream(steady_ms());
  }

  void resume_stream(double at_ms) {
    resumed_ms_ = at_ms;
    resumed_frame_ = card_.played_at(at_ms);
    const std::int64_t resume = std::max<std::int64_t>(renderer_.position(), std::llround(resumed_frame_));
    renderer_.resume_at(resume);
    written_ = resume;
    restarting_ = true;
    card_.restart();
    settling_ = true;
    // A device starts with the first write: what it says before that does not
    // tell where its clock has got to.
    device_fed_ = false;
  }

  double within_buffer(double ms) const {
    const double frames = ms * frames_per_ms_;
    return pcm_ ? std::min(frames, static_cast<double>(pcm_->buffer_frames())) : frames;
  }

  // Up to the fill, or deeper where everything up to there (and an edge's
  // ramp beyond it) has been given.
  double frames_to_top_up(double held) const {
    return std::max(target_frames_ - held, std::min(deep_frames_ - held, frames_given()));
  }

  // Beyond what has been rendered, how far the program has given everything.
  double frames_given() const {
    const double given_frame = mapping_.frame_at(given_until_ms_ - slew_allowance_ms) - renderer_.edge_lead();
    return given_frame - static_cast<double>(renderer_.position());
  }

  // What the device holds by the card's line.
  double held_by_the_clock(double at_ms) const { return static_cast<double>(written_) - card_.played_at(at_ms); }

  double frames_held(const Reading& reading) const {
    const double estimate = held_by_the_clock(reading.at_ms);
    if (!paced_by_device_) return estimate;
    // A device that updates its position only now and then says it holds
    // more than it does.
    return std::min(static_cast<double>(reading.held), estimate);
  }

  std::unique_ptr<PcmOutput> pcm_;
  const int rate_;
  const double frames_per_ms_;
  const double target_frames_;
  const double deep_frames_;
  const double refill_frames_;
  InheritingMutex mutex_;
  Wakeup wake_;
  Wakeup done_;
  bool finished_ = false;
  bool abandoned_ = false;
  std::vector<char> crash_stack_ = std::vector<char>(crash_stack_size);
  ToneRenderer renderer_;
  CardClock card_;
  FrameMapping mapping_;
  bool draining_ = false;
  std::atomic<bool> has_device_ = true;
  bool paced_by_device_ = true;
  bool device_tested_ = false;
  bool device_fed_ = false;  // the device has been written to
  bool restarting_ = false;
  // The next reading tells where the stream that started again plays,
  // against where the card's line put it when it was resumed.
  bool settling_ = false;
  double resumed_ms_ = 0;
  double resumed_frame_ = 0;
  double given_until_ms_ = 0;  // steady ms, far in the past until told
  double last_given_ms_ = 0;  // when the program last said how far it has given
  double refill_due_ms_ = INFINITY;  // while the thread waits for a refill
  bool refill_early_ = false;
  bool waiting_for_sound_ = false;  // at rest, or without a device, and nothing to play
  std::optional<double> quiet_since_ms_;  // nothing sounding or due since
  double reopen_ms_ = 0;  // when to look for a device that failed
  std::int64_t last_played_ = -1;  // the card's position at moved_ms_
  double moved_ms_ = 0;            // when it last moved
  std::int64_t written_ = 0;  // frames given to the device, and those it lost
  double restarted_ms_ = -fill_ms;
  std::atomic<int> underruns_ = 0;
  std::thread thread_;
};

// Owns the stream, unless its thread could not be ended: then the stream is
// left to it, for the little while the process still lives.
class SoundHandle final : public Sound {
 public:
  explicit SoundHandle(AlsaSound* stream) : stream_(stream) {}
  ~SoundHandle() override {
    stream_->drain();
    if (!stream_->abandoned()) delete stream_;
  }
  SoundHandle(const SoundHandle&) = delete;
  SoundHandle& operator=(const SoundHandle&) = delete;

  void tone(double at_ms, int hz) override { stream_->tone(at_ms, hz); }
  void bell(double at_ms) override { stream_->bell(at_ms); }
  void given_until(double at_ms) override { stream_->given_until(at_ms); }
  void drain() override { stream_->drain(); }
  int underruns() const override { return stream_->underruns(); }
  bool audible() const override { return stream_->audible(); }

 private:
  AlsaSound* stream_;
};
}  // namespace

std::unique_ptr<Sound> open_sound(MissingDevice missing) {
  std::unique_ptr<PcmOutput> pcm = PcmOutput::open("default");
  if (!pcm && missing == MissingDevice::refuse) return nullptr;
  return std::make_unique<SoundHandle>(new AlsaSound(std::move(pcm)));
}
