// Console lines and the pause for Enter, over whatever console the platform side has set up.
#include "watcher/console.h"

#include <cstdio>
#include <string>

namespace trimlet::watcher {

namespace {
void _write(std::FILE* stream, std::string_view text) noexcept {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

void say(std::string_view msg) noexcept {
    if (!has_console()) return;
    try {
        std::string line(msg);
        line += '\n';
        _write(stdout, line);
    } catch (...) {
    }
}

void say_error(std::string_view text) noexcept {
    if (has_console()) _write(stderr, text);
}

void wait_key() noexcept {
    if (!has_console() || !_has_console_input()) return;
    _write(stdout, "\nPress Enter to close...");
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace trimlet::watcher
