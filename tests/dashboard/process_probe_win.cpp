/*
 * Looks at a process through a handle: one that cannot be opened, or one already signalled, counts
 * as gone; ending calls TerminateProcess.
 */
#include "process_probe.h"

#include <windows.h>

namespace trimlet::dashboard::testing {

bool gone(long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    // A timeout of 0 only polls the handle.
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

void end_now(long pid) {
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
}

}  // namespace trimlet::dashboard::testing
