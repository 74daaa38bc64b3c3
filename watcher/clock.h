// Time for the watcher's loop and scan pass, behind an interface so that tests can drive
// retries, cool-downs and ages pass by pass without waiting.
#pragma once

namespace trimlet::watcher {

class Clock {
public:
    virtual ~Clock() = default;
    // Real seconds since the Unix epoch, on the scale of file modification times.
    virtual double now() = 0;
    // Pauses for seconds. Throws Interrupted when a stop is requested before or during the
    // pause, and std::invalid_argument for a negative length.
    virtual void sleep(double seconds) = 0;
};

// The wall clock, with pauses that give way to Ctrl+C within a few milliseconds.
class SystemClock final : public Clock {
public:
    double now() override;
    void sleep(double seconds) override;
};

}  // namespace trimlet::watcher
