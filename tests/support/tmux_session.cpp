/*
 * Each session is a private directory with a tmux socket, a generated shell script and the small
 * files that script writes. The constructor starts a detached tmux server that runs the script in
 * one pane, and the input and screen methods then become tmux commands run through a shell.
 * Waiting is done by polling, either the captured screen or the files that hold the process id and
 * the exit code. The modes after the run can be read once wait_exit has given a code.
 */
#include "tmux_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "work_dir.h"

namespace fs = std::filesystem;

namespace {
// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    if (ch == '\'') {
      out += "'\\''";
    } else {
      out += ch;
    }
  }
  return out + "'";
}

// Reads until the command closes its output, so it blocks that long. The exit status is dropped; a
// failure shows only in the text.
std::string run_command(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
}  // namespace

fs::path program_dir() { return KEYER_BIN_DIR; }

TmuxSession::TmuxSession(const std::string& program, const fs::path& workdir, const Environment& env, int columns,
                         int rows, const std::string& limits, const std::vector<std::string>& arguments) {
  std::string pattern = (fs::temp_directory_path() / "keyer-tmux-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  control_ = pattern;
  socket_ = control_ / "socket";
  // The wrapper records the terminal modes around the program and its exit
  // code, then keeps the pane (and what the program left on it) alive.
  // A crash test leaves no core file behind.
  std::string script = "ulimit -c 0\ncd " + quoted(workdir.string()) + " || exit 1\n";
  script += "stty -g > " + quoted((control_ / "modes_before").string()) + "\n";
  for (const auto& [name, value] : env) script += "export " + name + "=" + quoted(value) + "\n";
  // The inner shell writes its own process id, applies the limits and then execs the program,
  // which keeps that id; so the pid file names the program and the outer script stays free of the
  // limits. The program's path arrives as $0 and its arguments as "$@", which spares them a second
  // level of quoting.
  script += "sh -c " + quoted("echo $$ > " + quoted((control_ / "pid").string()) + "; " + limits +
                               "\nexec \"$0\" \"$@\"") +
            " " + quoted((program_dir() / program).string());
  for (const std::string& argument : arguments) script += " " + quoted(argument);
  script += "\n";
  script += "code=$?\n";
  script += "stty -g > " + quoted((control_ / "modes_after").string()) + "\n";
  // Written after modes_after, so that a complete exit code means the modes are complete too.
  script += "echo $code > " + quoted((control_ / "exit_code").string()) + "\n";
  script += "exec sleep 3600\n";
  write_file(control_ / "run.sh", script);
  // With /dev/null as its configuration, the server does not pick up the user's tmux settings.
  tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " sh " +
       quoted((control_ / "run.sh").string()));
}

// The server goes first, since its socket lies in the directory removed next.
TmuxSession::~TmuxSession() {
  tmux("kill-server");
  std::error_code ignored;
  fs::remove_all(control_, ignored);
}

std::string TmuxSession::tmux(const std::string& arguments) {
  // Error messages of tmux are merged into the result, so a failed command returns its message as
  // if it were output.
  return run_command("tmux -S " + quoted(socket_.string()) + " " + arguments + " 2>&1");
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  std::string arguments = "send-keys";
  for (const std::string& key : keys) arguments += " " + quoted(key);
  tmux(arguments);
}

void TmuxSession::send_literal(const std::string& text) { tmux("send-keys -l -- " + quoted(text)); }

void TmuxSession::paste(const std::string& text) {
  tmux("set-buffer -- " + quoted(text));
  // -d deletes the buffer once it is pasted, so pastes do not pile up in the server.
  tmux("paste-buffer -p -d");
}

void TmuxSession::type_line(const std::string& text) {
  send_literal(text);
  send_keys({"Enter"});
}

void TmuxSession::resize(int columns, int rows) {
  tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TmuxSession::signal_program(int signal) { kill(program_pid(), signal); }

void TmuxSession::hang_up() { tmux("kill-server"); }

std::string TmuxSession::capture(bool with_escapes) {
  return tmux(std::string("capture-pane -p") + (with_escapes ? " -e" : ""));
}

bool TmuxSession::shows(const std::string& text) { return capture().find(text) != std::string::npos; }

std::string TmuxSession::failure_screen() { return "screen:\n" + capture(); }

// The time is checked before the screen, so a timeout of 0 gives false without looking.
bool TmuxSession::wait_for(const std::string& text, double timeout_seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (capture().find(text) != std::string::npos) return true;
    pause_briefly();
  }
  return false;
}

std::optional<int> TmuxSession::wait_exit(double timeout_seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (fs::exists(control_ / "exit_code")) {
      const std::string code = read_file(control_ / "exit_code");
      // The shell creates the file before echo fills it, so a poll may find it empty. The final
      // newline shows that the whole number is there.
      if (!code.empty() && code.back() == '\n') return std::stoi(code);
    }
    pause_briefly();
  }
  return std::nullopt;
}

std::string TmuxSession::display(const std::string& format) {
  std::string value = tmux("display-message -p " + quoted(format));
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// Waits up to 10 s for the pid file, so a signal may be sent right after construction; it throws
// if none appears.
int TmuxSession::program_pid() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    const std::string pid = fs::exists(control_ / "pid") ? read_file(control_ / "pid") : "";
    if (!pid.empty() && pid.back() == '\n') return std::stoi(pid);
    pause_briefly();
  }
  throw std::runtime_error("the program did not start");
}

void TmuxSession::record_output(const fs::path& file) {
  // Quoted twice: the inner quotes are for the shell that tmux starts for cat, the outer ones for
  // the shell that runs tmux.
  tmux("pipe-pane -O " + quoted("cat >> " + quoted(file.string())));
}

std::string TmuxSession::modes_before() { return read_file(control_ / "modes_before"); }
std::string TmuxSession::modes_after() { return read_file(control_ / "modes_after"); }
