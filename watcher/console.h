// The watcher's console: given on request only. Without one, console lines go nowhere.
// None of these throw; one thread.
#pragma once

#include <string>
#include <string_view>

namespace trimlet::watcher {

// Gives the process a console and points its output, error output and input at it.
// On Windows a console window is allocated when the process has none and titled
// "Ostrel Trimlet - watcher"; elsewhere nothing is allocated and the process's standard
// streams serve as the console.
void show_console() noexcept;

// Whether show_console has given the process a console output.
bool has_console() noexcept;

// Whether wait_key may read a line: a console input that a person can answer (on POSIX,
// standard input and output both terminals). Platform side.
bool _has_console_input() noexcept;

// One line on the console, flushed at once; nothing without a console.
void say(std::string_view msg = {}) noexcept;

// Text on the console's error stream as it is (no line end added); nothing without a console.
void say_error(std::string_view text) noexcept;

// With a console input and output (on POSIX: standard input and output both terminals),
// writes a line end and "Press Enter to close..." and reads one line; otherwise returns at once.
void wait_key() noexcept;

}  // namespace trimlet::watcher
