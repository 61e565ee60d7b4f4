#include "terminal.h"

// Placeholder until the ncursesw back end lands.
struct TerminalBackend::State {};
TerminalBackend::TerminalBackend() : state_(std::make_unique<State>()) {}
TerminalBackend::~TerminalBackend() = default;
void TerminalBackend::present(const Screen&) {}
std::optional<InputEvent> TerminalBackend::next_event(std::optional<double>) { return std::nullopt; }
bool TerminalBackend::detect_mouse() { return false; }
double TerminalBackend::now_ms() { return steady_ms(); }
std::optional<int> TerminalBackend::stop_request() { return std::nullopt; }
void TerminalBackend::tone(double, int) {}
void TerminalBackend::bell(double) {}
void TerminalBackend::close(const Screen&) {}
void TerminalBackend::write_report(std::string_view) {}
