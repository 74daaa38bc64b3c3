/*
 * Looks at a process through its Linux /proc stat entry: no entry, or the state letter Z of a
 * process waiting to be reaped, counts as gone; ending sends SIGKILL.
 */
#include "process_probe.h"

#include <csignal>

#include <sys/types.h>

#include <QByteArray>
#include <QFile>

namespace trimlet::dashboard::testing {

bool gone(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray s = stat.readAll();
    // The state letter follows the last ')' and a blank.
    const auto close = s.lastIndexOf(')');
    return close > 0 && s.size() > close + 2 && s[close + 2] == 'Z';
}

void end_now(long pid) {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace trimlet::dashboard::testing
