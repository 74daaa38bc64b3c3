#include <signal.h>

#include "watcher/interrupt.h"

namespace trimlet::watcher {

namespace {
extern "C" void _on_sigint(int) { request_stop(); }
}  // namespace

void install_interrupt_handler() noexcept {
    struct sigaction sa {};
    sa.sa_handler = _on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a pause in progress wakes up at once
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace trimlet::watcher
