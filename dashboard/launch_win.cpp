#include "dashboard/launch.h"

#include <windows.h>

#include <QProcess>

namespace trimlet::dashboard {

long launch_detached(const QString& program, const QStringList& arguments, const QString& workdir,
                     bool hidden) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(workdir);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setCreateProcessArgumentsModifier([hidden](QProcess::CreateProcessArguments* args) {
        // No console window for a hidden watcher. Otherwise clear the flag, which the toolkit
        // sets by itself when the caller has no console, so that the watcher can open one.
        if (hidden)
            args->flags |= CREATE_NO_WINDOW;
        else
            args->flags &= ~static_cast<DWORD>(CREATE_NO_WINDOW);
    });
    qint64 pid = 0;
    if (!p.startDetached(&pid)) throw LaunchError(p.errorString().toStdString());
    return static_cast<long>(pid);
}

bool end_process(long pid) noexcept {
    if (pid <= 0) return false;
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!h) return false;
    const BOOL ok = TerminateProcess(h, 1);
    CloseHandle(h);
    return ok != 0;
}

}  // namespace trimlet::dashboard
