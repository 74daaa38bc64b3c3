// POSIX console: the standard streams serve as the console once one is chosen.
#include <unistd.h>

#include <csignal>

#include "watcher/console.h"

namespace trimlet::watcher {

namespace {
bool g_console = false;
}  // namespace

void show_console() noexcept {
    // A console that goes away (a closed pipe) must not end the watcher: writes then just fail.
    std::signal(SIGPIPE, SIG_IGN);
    g_console = true;
}

bool has_console() noexcept { return g_console; }

bool _has_console_input() noexcept { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

}  // namespace trimlet::watcher
