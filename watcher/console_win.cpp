// Windows console: allocated on request for the windowless executable.
#include <windows.h>

#include <cstdio>
#include <string>

#include "watcher/console.h"

namespace trimlet::watcher {

namespace {
bool g_output = false;
bool g_input = false;

void _write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

void show_console() noexcept {
    if (GetConsoleWindow() == nullptr && !AllocConsole()) return;
    // UTF-8 both ways, so names outside ASCII show as they are.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    std::FILE* f = nullptr;
    if (freopen_s(&f, "CONOUT$", "w", stdout) == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        g_output = true;
    }
    if (freopen_s(&f, "CONOUT$", "w", stderr) == 0) std::setvbuf(stderr, nullptr, _IONBF, 0);
    g_input = freopen_s(&f, "CONIN$", "r", stdin) == 0;
    SetConsoleTitleW(L"Ostrel Trimlet - watcher");
}

bool has_console() noexcept { return g_output; }

void say(std::string_view msg) noexcept {
    if (!g_output) return;
    try {
        std::string line(msg);
        line += '\n';
        _write(stdout, line);
    } catch (...) {
    }
}

void say_error(std::string_view text) noexcept {
    if (g_output) _write(stderr, text);
}

void wait_key() noexcept {
    if (!g_output || !g_input) return;
    _write(stdout, "\nPress Enter to close...");
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

}  // namespace trimlet::watcher
