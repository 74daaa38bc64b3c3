#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "watcher/console.h"

namespace trimlet::watcher {

namespace {
bool g_console = false;

void _write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

void show_console() noexcept {
    // A console that goes away (a closed pipe) must not end the watcher: writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    g_console = true;
}

bool has_console() noexcept { return g_console; }

void say(std::string_view msg) noexcept {
    if (!g_console) return;
    try {
        std::string line(msg);
        line += '\n';
        _write(stdout, line);
    } catch (...) {
    }
}

void say_error(std::string_view text) noexcept {
    if (g_console) _write(stderr, text);
}

void wait_key() noexcept {
    if (!g_console || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    _write(stdout, "\nPress Enter to close...");
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace trimlet::watcher
