// The watcher run: settings, single-instance lock, banner, baseline and the polling loop.
#pragma once

#include "watcher/clock.h"
#include "watcher/scan.h"

namespace trimlet::watcher {

// Runs the watcher until Ctrl+C or an unexpected failure and gives the process's exit
// status: 1 when the settings file is missing, not JSON or holds a value of the wrong kind;
// 0 otherwise (no projects, another watcher holds the lock, stopped, failed).
// Failures of single files and folders never end it.
int main();

// The same with the clock, the engine and the opener given by the caller.
int run_watcher(Clock& clock, Cropper& cropper,
                const std::function<void(const std::string&)>& open);

}  // namespace trimlet::watcher
