// A stand-in sound card, loaded by ALSA as an external plugin (type
// "standin"). It plays 16-bit mono at `rate` frames per second (48000
// unless told) of its own clock, which runs `ppm` parts per million off the steady clock; it takes
// what it plays in pulls of `pull_ms`, each due when its first frame is, as a
// card's DMA or a sound server does; it reports its position as a card does;
// and it plays silence while it has nothing. What it plays goes into the WAV
// file `file`, sample n being n / 48000 s of its clock after it first
// started, and its counts into the text file `stats`. Given `stall_at_ms`
// and `stall_ms`, its clock stands still for that long, that far after it
// was opened, as a device that stops taking samples: it plays nothing and
// its position does not move. Given `fail_at_ms`, it fails for good that
// long after it was opened, as a sound server that was killed; with
// `fail_marker`, only the first card opened fails (it leaves that file), so
// that the one opened after it plays.
//
// Its clock needs no thread: whenever ALSA calls it, it works out from the
// clock what it has played since then, at once, so it keeps time exactly
// whatever the load on the machine. Only the recording runs on a thread of
// its own ("standin-card"), as a card's DMA runs beside the program: the
// player's calls cost about what a hardware card's do, and the benchmark can
// leave the recording out of the player's figures.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
constexpr unsigned usual_rate = 48000;
// The recorder takes what was played this often, from a store this much
// larger than the buffer.
constexpr long recorder_ms = 100;
constexpr long store_ms = 4000;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Settings {
  std::string file;
  std::string stats;
  double ppm = 0;
  long pull_ms = 1;
  long rate = usual_rate;
  double stall_at_ms = 0;
  double stall_ms = 0;
  double fail_at_ms = 0;
  std::string fail_marker;
};

struct Counts {
  long underruns = 0;
  std::int64_t silent_frames = 0;  // played while a stream had nothing
  std::int64_t rested_frames = 0;  // stopped on purpose, between streams
  std::int64_t lowest_margin = std::numeric_limits<std::int64_t>::max();
  std::int64_t played = 0;
};

class StandInCard {
 public:
  StandInCard(const Settings& settings, SNDFILE* recording, int timer)
      : settings_(settings),
        frames_per_ns_(static_cast<double>(settings.rate) * (1 + settings.ppm * 1e-6) * 1e-9),
        pull_frames_(std::max<std::int64_t>(1, settings.pull_ms * settings.rate / 1000)),
        opened_ns_(monotonic_ns()),
        recording_(recording),
        timer_(timer),
        may_fail_(settings.fail_at_ms > 0 &&
                  (settings.fail_marker.empty() || access(settings.fail_marker.c_str(), F_OK) != 0)) {
    start_recorder();
  }

  snd_pcm_ioplug_t io{};

  void set_up(snd_pcm_uframes_t buffer, snd_pcm_uframes_t period) {
    const std::lock_guard lock(mutex_);
    buffer_ = static_cast<std::int64_t>(buffer);
    store_.assign(static_cast<std::size_t>(buffer_ + store_ms * settings_.rate / 1000), 0);
    avail_min_ = static_cast<std::int64_t>(period);
  }
  void set_avail_min(snd_pcm_uframes_t frames) {
    const std::lock_guard lock(mutex_);
    avail_min_ = static_cast<std::int64_t>(frames);
  }

  // A new stream: nothing written, nothing played.
  void prepare() {
    const std::lock_guard lock(mutex_);
    catch_up();
    collect();
    running_ = false;
    written_ = pulled_ = pulls_ = collected_ = 0;
    drained_ = false;
    dry_ = false;
  }

  void start() {
    const std::lock_guard lock(mutex_);
    start_frame_ = static_cast<std::int64_t>(std::ceil(card_frame()));
    if (!ever_started_) recorded_to_ = start_frame_;
    ever_started_ = true;
    const std::int64_t gap = start_frame_ - recorded_to_;
    if (ran_dry_) counts_.silent_frames += gap;
    else counts_.rested_frames += gap;
    record_silence(gap);
    ran_dry_ = false;
    running_ = true;
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    catch_up();
    collect();
    running_ = false;
  }

  snd_pcm_sframes_t pointer() {
    const std::lock_guard lock(mutex_);
    if (failed()) return -ENODEV;
    catch_up();
    if (dry_) return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(played_now() % buffer_);
  }

  int delay(snd_pcm_sframes_t& frames) {
    const std::lock_guard lock(mutex_);
    if (failed()) return -ENODEV;
    catch_up();
    if (dry_) return -EPIPE;
    frames = static_cast<snd_pcm_sframes_t>(written_ - played_now());
    return 0;
  }

  snd_pcm_sframes_t transfer(const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    const std::lock_guard lock(mutex_);
    if (failed()) return -ENODEV;
    catch_up();
    const auto* base = static_cast<const unsigned char*>(areas[0].addr) + (areas[0].first + areas[0].step * offset) / 8;
    const auto count = static_cast<std::int64_t>(size);
    const auto store = static_cast<std::int64_t>(store_.size());
    for (std::int64_t done = 0; done < count;) {
      const std::int64_t at = (written_ + done) % store;
      const std::int64_t piece = std::min(count - done, store - at);
      std::memcpy(&store_[static_cast<std::size_t>(at)], base + done * 2, static_cast<std::size_t>(piece) * 2);
      done += piece;
    }
    written_ += count;
    // A writer waits for room only when there is too little of it.
    if (room() < avail_min_) arm_timer();
    return static_cast<snd_pcm_sframes_t>(size);
  }

  // Plays out what it holds, then stops.
  void drain() {
    std::unique_lock lock(mutex_);
    if (!running_) return;
    draining_ = true;
    const double end_frame = static_cast<double>(start_frame_ + written_);
    const auto end_ns = opened_ns_ + ns_of_frame(end_frame);
    const timespec until{static_cast<time_t>(end_ns / 1000000000), static_cast<long>(end_ns % 1000000000)};
    lock.unlock();
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    lock.lock();
    catch_up();
    collect();
    draining_ = false;
    running_ = false;
    drained_ = true;
  }

  unsigned short poll_revents() {
    std::uint64_t expirations = 0;
    if (read(timer_, &expirations, sizeof expirations) < 0) {
      // Not expired yet: nothing to clear.
    }
    const std::lock_guard lock(mutex_);
    catch_up();
    if (dry_) return POLLERR;
    if (room() >= avail_min_) return POLLOUT;
    arm_timer();
    return 0;
  }

  void close() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    recorder_wake_.notify_one();
    recorder_.join();
    catch_up();
    collect();
    write_recording(pending_);
    sf_close(recording_);
    ::close(timer_);
    write_counts();
  }

 private:
  // What it played is written to the file on a thread of its own, as a
  // card's DMA works beside the program: the calls the player makes cost
  // about what a hardware card's do, and the recording shows up on a thread
  // that the benchmark can tell apart ("standin-card").
  void start_recorder() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    recorder_ = std::thread([this] { record_as_it_plays(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // The name capture_config.h gives the benchmark.
    pthread_setname_np(recorder_.native_handle(), "standin-card");
  }

  void record_as_it_plays() {
    std::unique_lock lock(mutex_);
    while (!closing_) {
      recorder_wake_.wait_for(lock, std::chrono::milliseconds(recorder_ms), [this] { return closing_; });
      collect_to(taken_by_now());
      std::vector<std::int16_t> out;
      out.swap(pending_);
      lock.unlock();
      write_recording(out);
      lock.lock();
    }
  }

  void write_recording(const std::vector<std::int16_t>& samples) {
    if (!samples.empty()) sf_write_short(recording_, samples.data(), static_cast<sf_count_t>(samples.size()));
  }

  bool failed() {
    if (!may_fail_ || static_cast<double>(monotonic_ns() - opened_ns_) < settings_.fail_at_ms * 1e6) return false;
    if (!settings_.fail_marker.empty()) std::fclose(std::fopen(settings_.fail_marker.c_str(), "w"));
    return true;
  }

  // The card's own time since it was opened, in ns: the steady clock's,
  // less the stall.
  double card_ns(std::int64_t since_open) const {
    const double stall_at = settings_.stall_at_ms * 1e6;
    const double stalled = std::clamp(static_cast<double>(since_open) - stall_at, 0.0, settings_.stall_ms * 1e6);
    return static_cast<double>(since_open) - stalled;
  }
  double card_frame() const { return card_ns(monotonic_ns() - opened_ns_) * frames_per_ns_; }
  // When, since it was opened, it reaches a frame.
  std::int64_t ns_of_frame(double frame) const {
    const double ns = std::ceil(frame / frames_per_ns_);
    const double stall_at = settings_.stall_at_ms * 1e6;
    const double after = ns <= stall_at ? ns : ns + settings_.stall_ms * 1e6;
    return static_cast<std::int64_t>(std::min(after, 9e18));
  }

  std::int64_t played_now() const {
    if (!running_) return drained_ ? written_ : 0;
    const auto played = static_cast<std::int64_t>(std::floor(card_frame())) - start_frame_;
    return std::clamp<std::int64_t>(played, 0, written_);
  }

  std::int64_t room() const { return buffer_ - (written_ - played_now()); }

  // The pulls that have come due since the stream started, each of
  // pull_frames_ from its first frame on.
  std::int64_t pulls_due() const {
    const double since_start = card_frame() - static_cast<double>(start_frame_);
    return since_start < 0 ? 0 : static_cast<std::int64_t>(std::floor(since_start / static_cast<double>(pull_frames_))) + 1;
  }

  // What the pulls due have taken, or would take were they counted now.
  std::int64_t taken_by_now() const {
    if (!running_) return pulled_;
    return std::max(pulled_, std::min(pulls_due() * pull_frames_, written_));
  }

  // Takes every pull that has come due since the last call, at once: the
  // stream is the same for all of them, since only the player's calls
  // change it.
  void catch_up() {
    if (!running_) return;
    const std::int64_t due = pulls_due();
    if (due <= pulls_) return;
    const std::int64_t whole = written_ / pull_frames_;  // the pulls it holds in full
    const std::int64_t last = std::min(due, whole + 1) - 1;
    // The first pull of a stream is due the moment it starts: only the
    // later ones tell how far ahead the player keeps it.
    if (!draining_ && last > 0) counts_.lowest_margin = std::min(counts_.lowest_margin, written_ - (last + 1) * pull_frames_);
    pulls_ = last + 1;
    pulled_ = std::min(pulls_ * pull_frames_, written_);
    if (last < whole) return;
    running_ = false;
    if (draining_) return;
    // It had too little for this pull: it plays silence until the stream
    // starts again, as a card does.
    dry_ = ran_dry_ = true;
    ++counts_.underruns;
    snd_pcm_ioplug_set_state(&io, SND_PCM_STATE_XRUN);
  }

  void collect() { collect_to(pulled_); }

  // Moves what has been played up to frame of the stream to the recording.
  void collect_to(std::int64_t frame) {
    const auto store = static_cast<std::int64_t>(store_.size());
    while (collected_ < frame) {
      const std::int64_t at = collected_ % store;
      const std::int64_t piece = std::min(frame - collected_, store - at);
      const std::int16_t* from = &store_[static_cast<std::size_t>(at)];
      pending_.insert(pending_.end(), from, from + piece);
      collected_ += piece;
      recorded_to_ += piece;
      counts_.played += piece;
    }
  }

  void record_silence(std::int64_t frames) {
    if (frames <= 0) return;
    pending_.insert(pending_.end(), static_cast<std::size_t>(frames), std::int16_t{0});
    recorded_to_ += frames;
    counts_.played += frames;
  }

  // Wakes a writer that waits for room when the card will have made it.
  void arm_timer() {
    itimerspec when{};
    if (running_) {
      const std::int64_t short_by = avail_min_ - room();
      const double frame = static_cast<double>(start_frame_ + played_now() + std::max<std::int64_t>(short_by, 0)) + 1;
      const auto ns = opened_ns_ + ns_of_frame(frame);
      when.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    } else {
      when.it_value = {0, 1};
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  void write_counts() const {
    if (settings_.stats.empty()) return;
    std::FILE* out = std::fopen(settings_.stats.c_str(), "w");
    if (!out) return;
    const double per_ms = static_cast<double>(settings_.rate) / 1000.0;
    const std::int64_t lowest = counts_.lowest_margin == std::numeric_limits<std::int64_t>::max() ? 0 : counts_.lowest_margin;
    std::fprintf(out, "underruns %ld\nsilent_ms %.3f\nrested_ms %.3f\nlowest_margin_ms %.3f\nplayed_ms %.3f\n",
                 counts_.underruns, static_cast<double>(counts_.silent_frames) / per_ms,
                 static_cast<double>(counts_.rested_frames) / per_ms, static_cast<double>(lowest) / per_ms,
                 static_cast<double>(counts_.played) / per_ms);
    std::fclose(out);
  }

  const Settings settings_;
  const double frames_per_ns_;
  const std::int64_t pull_frames_;
  const std::int64_t opened_ns_;
  SNDFILE* recording_;
  const int timer_;
  const bool may_fail_;
  // What was written, kept store_ms beyond the buffer so that the recorder
  // may take it a while after it was played.
  std::vector<std::int16_t> store_;
  std::int64_t buffer_ = 1;  // the frames the player may have written ahead
  std::int64_t avail_min_ = 1;

  // The stream since the last prepare, in frames.
  bool running_ = false;
  bool draining_ = false;
  bool drained_ = false;
  bool dry_ = false;      // until the stream is prepared again
  bool ran_dry_ = false;  // until it starts again
  std::int64_t start_frame_ = 0;  // of the card's clock, where frame 0 of the stream plays
  std::int64_t written_ = 0;
  std::int64_t pulled_ = 0;
  std::int64_t pulls_ = 0;
  std::int64_t collected_ = 0;  // moved to the recording

  bool ever_started_ = false;
  std::int64_t recorded_to_ = 0;  // of the card's clock
  std::vector<std::int16_t> pending_;  // recorded, not yet in the file
  Counts counts_;

  // Guards all of the above against the recorder.
  std::mutex mutex_;
  std::condition_variable recorder_wake_;
  bool closing_ = false;
  std::thread recorder_;
};

StandInCard& card_of(snd_pcm_ioplug_t* io) { return *static_cast<StandInCard*>(io->private_data); }

// A callback that only passes the call on.
template <void (StandInCard::*step)()>
int pass_on(snd_pcm_ioplug_t* io) {
  (card_of(io).*step)();
  return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
  snd_pcm_ioplug_callback_t table{};
  table.start = pass_on<&StandInCard::start>;
  table.stop = pass_on<&StandInCard::stop>;
  table.prepare = pass_on<&StandInCard::prepare>;
  table.drain = pass_on<&StandInCard::drain>;
  table.pointer = [](snd_pcm_ioplug_t* io) { return card_of(io).pointer(); };
  table.transfer = [](snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                      snd_pcm_uframes_t size) { return card_of(io).transfer(areas, offset, size); };
  table.close = [](snd_pcm_ioplug_t* io) {
    StandInCard* card = &card_of(io);
    card->close();
    delete card;
    return 0;
  };
  table.hw_params = [](snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params) {
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    int direction = 0;
    if (snd_pcm_hw_params_get_buffer_size(params, &buffer) < 0) return -EINVAL;
    if (snd_pcm_hw_params_get_period_size(params, &period, &direction) < 0) return -EINVAL;
    card_of(io).set_up(buffer, period);
    return 0;
  };
  table.sw_params = [](snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    snd_pcm_uframes_t avail_min = 1;
    if (snd_pcm_sw_params_get_avail_min(params, &avail_min) == 0) card_of(io).set_avail_min(avail_min);
    return 0;
  };
  table.poll_revents = [](snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
    *revents = card_of(io).poll_revents();
    return 0;
  };
  table.delay = [](snd_pcm_ioplug_t* io, snd_pcm_sframes_t* frames) { return card_of(io).delay(*frames); };
  return table;
}();

int read_settings(snd_config_t* conf, Settings& settings) {
  snd_config_iterator_t i;
  snd_config_iterator_t next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    const std::string key = id;
    const char* text = nullptr;
    if (key == "comment" || key == "type" || key == "hint") continue;
    if (key == "file" && snd_config_get_string(entry, &text) == 0) {
      settings.file = text;
    } else if (key == "stats" && snd_config_get_string(entry, &text) == 0) {
      settings.stats = text;
    } else if (key == "ppm" && snd_config_get_ireal(entry, &settings.ppm) == 0) {
    } else if (key == "pull_ms" && snd_config_get_integer(entry, &settings.pull_ms) == 0 && settings.pull_ms > 0) {
    } else if (key == "rate" && snd_config_get_integer(entry, &settings.rate) == 0 && settings.rate > 0) {
    } else if (key == "stall_at_ms" && snd_config_get_ireal(entry, &settings.stall_at_ms) == 0) {
    } else if (key == "stall_ms" && snd_config_get_ireal(entry, &settings.stall_ms) == 0) {
    } else if (key == "fail_at_ms" && snd_config_get_ireal(entry, &settings.fail_at_ms) == 0) {
    } else if (key == "fail_marker" && snd_config_get_string(entry, &text) == 0) {
      settings.fail_marker = text;
    } else {
      return -EINVAL;
    }
  }
  return settings.file.empty() ? -EINVAL : 0;
}

int limit_formats(snd_pcm_ioplug_t* io, unsigned rate) {
  const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  if (error == 0) error = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, rate, rate);
  // From a millisecond: a player that keys fast asks for small periods.
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 2 * rate / 1000, 2 * rate);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 4 * rate / 1000, 4 * rate);
  if (error == 0) error = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  return error;
}
}  // namespace

extern "C" {
SND_PCM_PLUGIN_DEFINE_FUNC(standin) {
  (void)root;
  Settings settings;
  if (stream != SND_PCM_STREAM_PLAYBACK || read_settings(conf, settings) < 0) return -EINVAL;
  SF_INFO format{};
  format.samplerate = static_cast<int>(settings.rate);
  format.channels = 1;
  format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* recording = sf_open(settings.file.c_str(), SFM_WRITE, &format);
  if (!recording) return -EIO;
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer < 0) {
    sf_close(recording);
    return -errno;
  }
  auto* card = new StandInCard(settings, recording, timer);
  card->io.version = SND_PCM_IOPLUG_VERSION;
  card->io.name = "stand-in sound card";
  card->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  card->io.poll_fd = timer;
  card->io.poll_events = POLLIN;
  card->io.callback = &callbacks;
  card->io.private_data = card;
  int error = snd_pcm_ioplug_create(&card->io, name, stream, mode);
  if (error < 0) {
    card->close();
    delete card;
    return error;
  }
  error = limit_formats(&card->io, static_cast<unsigned>(settings.rate));
  if (error < 0) {
    snd_pcm_ioplug_delete(&card->io);
    return error;
  }
  *pcmp = card->io.pcm;
  return 0;
}
SND_PCM_PLUGIN_SYMBOL(standin)
}
