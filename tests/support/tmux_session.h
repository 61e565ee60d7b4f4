// Runs a real program binary in its own tmux server at 80x25, types into it
// and reads its screen, for the end-to-end tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TmuxSession {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts program (a file name in the build's bin directory) with its
  // arguments in workdir; limits are shell commands (ulimit) that apply to
  // the program alone.
  TmuxSession(const std::string& program, const std::filesystem::path& workdir, const Environment& env = {},
              int columns = 80, int rows = 25, const std::string& limits = "",
              const std::vector<std::string>& arguments = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("Enter", "C-c", "Up", "F7") or plain words.
  void send_keys(const std::vector<std::string>& keys);
  // Bytes sent as they are (send-keys -l), also escape sequences.
  void send_literal(const std::string& text);
  // Text pasted as a terminal pastes it (tmux paste-buffer -p): line feeds
  // as CRs, and bracketed when the program asked for that.
  void paste(const std::string& text);
  // An answer typed and ended with Enter.
  void type_line(const std::string& text);
  void resize(int columns, int rows);
  // Sends a signal to the program itself (not to the shell around it).
  void signal_program(int signal);
  // Closes the terminal under the program, as a dropped connection does.
  void hang_up();

  // The visible screen as lines of UTF-8; with_escapes adds the colours.
  std::string capture(bool with_escapes = false);
  // Whether the screen shows text now, and the screen for a failure message.
  bool shows(const std::string& text);
  std::string failure_screen();
  // Polls until the screen shows text; false after the timeout.
  bool wait_for(const std::string& text, double timeout_seconds);
  // The program's exit code once it has ended, or nullopt after the timeout.
  std::optional<int> wait_exit(double timeout_seconds);
  // A tmux format expanded for the pane, such as "#{cursor_x},#{cursor_y}".
  std::string display(const std::string& format);
  // The program's process id, once it has started.
  int program_pid();
  // From now on, everything the program writes to the terminal is appended
  // to the file as it arrives, escape sequences and all.
  void record_output(const std::filesystem::path& file);
  // The terminal modes (stty -g) before the program and after it ended.
  std::string modes_before();
  std::string modes_after();

 private:
  std::string tmux(const std::string& arguments);
  std::filesystem::path control_;  // socket, scripts and exit code
  std::filesystem::path socket_;
};

// The directory of the built programs.
std::filesystem::path program_dir();
