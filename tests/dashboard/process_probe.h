// Looking at and ending processes by identifier, for the control-panel tests.
#pragma once

namespace trimlet::dashboard::testing {

// Whether no process runs with this identifier (one that has ended and waits to be reaped
// counts as gone).
bool gone(long pid);

// Ends the process at once; for tidying up after a test.
void end_now(long pid);

}  // namespace trimlet::dashboard::testing
