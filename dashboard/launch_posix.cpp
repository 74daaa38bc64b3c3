/*
 * POSIX side of the launcher: QProcess starts the watcher detached, and ending it sends SIGTERM to
 * the recorded identifier.
 */
#include "dashboard/launch.h"

#include <csignal>

#include <sys/types.h>

#include <QProcess>

namespace trimlet::dashboard {

LaunchedProcess::~LaunchedProcess() = default;

// Only the identifier moves; no handle is kept here.
LaunchedProcess& LaunchedProcess::operator=(LaunchedProcess&& other) noexcept {
    pid_ = other.pid_;
    return *this;
}

bool LaunchedProcess::end() noexcept {
    if (pid_ <= 0) return false;  // 0 and -1 would signal whole process groups
    return ::kill(static_cast<pid_t>(pid_), SIGTERM) == 0;
}

LaunchedProcess launch_detached(const QString& program, const QStringList& arguments,
                                const QString& workdir, bool) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(workdir);
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    // On failure the exception carries QProcess's description of what went wrong.
    if (!p.startDetached(&pid)) throw LaunchError(p.errorString().toStdString());
    return LaunchedProcess(static_cast<long>(pid));
}

}  // namespace trimlet::dashboard
