// Starting the watcher as a process of its own that outlives the window, and ending it.
#pragma once

#include <stdexcept>
#include <utility>

#include <QString>
#include <QStringList>

namespace trimlet::dashboard {

class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A process started by launch_detached. On Windows it holds a handle to that process, so that
// end() reaches that very process and never another one that the system has since given the
// same identifier; elsewhere it holds the identifier. Destroying it leaves the process running.
class LaunchedProcess {
public:
    explicit LaunchedProcess(long pid, void* handle = nullptr) noexcept
        : pid_(pid), handle_(handle) {}
    ~LaunchedProcess();
    LaunchedProcess(LaunchedProcess&& other) noexcept
        : pid_(other.pid_), handle_(std::exchange(other.handle_, nullptr)) {}
    LaunchedProcess& operator=(LaunchedProcess&& other) noexcept;
    LaunchedProcess(const LaunchedProcess&) = delete;
    LaunchedProcess& operator=(const LaunchedProcess&) = delete;

    long pid() const noexcept { return pid_; }

    // Orders the process to end when it still runs (SIGTERM; TerminateProcess on Windows);
    // true when the order was given. Never throws.
    bool end() noexcept;

private:
    long pid_;
    void* handle_;  // the Windows process handle; unused elsewhere
};

// Starts program with arguments in workdir, detached: the window keeps no pipe to it and
// does not wait for it, and it keeps running when the window closes. Its standard input is
// the null device. With hidden, Windows creates it without a console window
// (CREATE_NO_WINDOW); otherwise with no creation flags. Throws LaunchError with the failure's
// description when it cannot be started.
LaunchedProcess launch_detached(const QString& program, const QStringList& arguments,
                                const QString& workdir, bool hidden);

}  // namespace trimlet::dashboard
