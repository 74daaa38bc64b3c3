#include <windows.h>

#include "watcher/interrupt.h"

namespace trimlet::watcher {

namespace {
BOOL WINAPI _on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        request_stop();
        return TRUE;
    }
    return FALSE;  // closing the console or logging off ends the process as usual
}
}  // namespace

void install_interrupt_handler() noexcept { SetConsoleCtrlHandler(_on_console_event, TRUE); }

}  // namespace trimlet::watcher
