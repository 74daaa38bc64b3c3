#include "dashboard/launch.h"

#include <csignal>

#include <sys/types.h>

#include <QProcess>

namespace trimlet::dashboard {

long launch_detached(const QString& program, const QStringList& arguments, const QString& workdir,
                     bool) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(workdir);
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!p.startDetached(&pid)) throw LaunchError(p.errorString().toStdString());
    return static_cast<long>(pid);
}

bool end_process(long pid) noexcept {
    if (pid <= 0) return false;  // 0 and -1 would signal whole process groups
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

}  // namespace trimlet::dashboard
