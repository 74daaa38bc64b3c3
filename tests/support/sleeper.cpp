// trimlet_test_sleeper <seconds>: sleeps, then ends with 0. A live process that is no watcher,
// for the lock tests on every platform.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}
