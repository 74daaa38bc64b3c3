// Windows console: allocated on request for the windowless executable.
#include <windows.h>

#include <cstdio>
#include <string>

#include "watcher/console.h"

namespace trimlet::watcher {

namespace {
bool g_output = false;
bool g_input = false;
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

bool _has_console_input() noexcept { return g_input; }

}  // namespace trimlet::watcher
