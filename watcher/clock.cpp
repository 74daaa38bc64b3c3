#include "watcher/clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "watcher/fs.h"
#include "watcher/interrupt.h"

namespace trimlet::watcher {

double SystemClock::now() { return _wall_clock(); }

void SystemClock::sleep(double seconds) {
    if (seconds < 0) throw std::invalid_argument("sleep length must be non-negative");
    using namespace std::chrono;
    seconds = std::min(seconds, 1e9);  // about 31 years; keeps the duration arithmetic in range
    const auto end =
        steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    // Short slices: a signal handler can only set a flag, so the pause looks at it often.
    constexpr auto SLICE = milliseconds(20);
    for (;;) {
        check_stop();
        const auto left = end - steady_clock::now();
        if (left <= steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(left, SLICE));
    }
}

}  // namespace trimlet::watcher
