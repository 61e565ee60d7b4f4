#include "input_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "sound.h"

std::optional<InputEvent> InputSource::take() {
  if (events_.empty()) return std::nullopt;
  const InputEvent event = events_.front();
  events_.pop_front();
  return event;
}

void InputSource::settle(double now_ms) {
  const std::optional<double> due = decoder_.expiry_ms();
  if (!due || now_ms < *due) return;
  for (const InputEvent& event : decoder_.expire()) events_.push_back(event);
}

void InputSource::wait(int wake_fd, int timeout_ms) {
  pollfd fds[2] = {{wake_fd, POLLIN, 0}, {open_ ? STDIN_FILENO : -1, POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return;
  if (fds[1].revents) read_available(steady_ms());
}

// Its end is a hang-up.
void InputSource::read_available(double now_ms) {
  char buffer[4096];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got > 0) {
    for (const InputEvent& event : decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)), now_ms))
      events_.push_back(event);
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open_ = false;
  }
}
