// Starting the watcher as a process of its own that outlives the window, and ending it.
#pragma once

#include <stdexcept>

#include <QString>
#include <QStringList>

namespace trimlet::dashboard {

class LaunchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts program with arguments in workdir, detached: the window keeps no pipe to it and
// does not wait for it, and it keeps running when the window closes. Its standard input is
// the null device. With hidden, Windows creates it without a console window
// (CREATE_NO_WINDOW). Gives its process identifier; throws LaunchError with the failure's
// description when it cannot be started.
long launch_detached(const QString& program, const QStringList& arguments, const QString& workdir,
                     bool hidden);

// Orders the process to end (SIGTERM; TerminateProcess on Windows); true when the order was
// given. Never throws.
bool end_process(long pid) noexcept;

}  // namespace trimlet::dashboard
