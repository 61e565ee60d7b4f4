/*
 * Bytes from standard input pass through the key decoder into a queue that take() empties from the
 * front. Both wait() and settle() can read, stamping the bytes with the time from which the
 * decoder counts its expiry. wait() never expires held-back bytes itself, so its caller bounds the
 * wait by settles_at() and then calls settle().
 */
#include "input_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "steady_ms.h"

InputSource::InputSource() : decoder_(escape_delay_from(std::getenv("ESCDELAY"))) {}

std::optional<InputEvent> InputSource::take() {
  if (events_.empty()) return std::nullopt;
  const InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

void InputSource::settle(double now_ms) {
  const std::optional<double> due = decoder_.expiry_ms();
  if (!due || now_ms < *due) return;
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (open_ && poll(&input, 1, 0) > 0) {
    read_available(now_ms);
    // With a 100 ms delay, bytes read at 130 move an expiry of 120 to 230, or clear it by
    // completing the sequence; expiring now would cut off a sequence still arriving.
    if (decoder_.expiry_ms() != due) return;
  }
  queue(decoder_.expire());
}

void InputSource::queue(std::vector<InputEvent> events) {
  for (InputEvent& event : events)
    if (!drop_mouse_ || !event.is_mouse()) events_.push_back(std::move(event));
}

// A wait of a unit of a play is the whole cost of that unit, so it sleeps
// exactly to its end instead of to the next whole millisecond.
InputSource::Waited InputSource::wait(int wake_fd, std::optional<double> timeout_ms) {
  // poll skips a negative descriptor, so an ended input cannot wake every later wait at once.
  pollfd fds[2] = {{wake_fd, POLLIN, 0}, {open_ ? STDIN_FILENO : -1, POLLIN, 0}};
  timespec timeout{};
  if (timeout_ms) {
    const auto nanoseconds = static_cast<long long>(std::max(0.0, *timeout_ms) * 1e6);
    timeout.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
    timeout.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  }
  const int ready = ppoll(fds, 2, timeout_ms ? &timeout : nullptr, nullptr);
  if (ready == 0) return {true, false};
  // A signal also lands here; with neither flag set, the caller just looks again.
  if (ready < 0) return {};
  if (fds[1].revents) read_available(steady_ms());
  return {false, fds[0].revents != 0};
}

// Its end is a hang-up.
void InputSource::read_available(double now_ms) {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got > 0) {
    queue(decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), now_ms));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open_ = false;
  }
}
