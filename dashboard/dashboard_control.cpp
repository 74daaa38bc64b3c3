// The watcher control panel: start, stop, the status refresh and the activity log.
#include <system_error>

#include <QCheckBox>
#include <QDir>
#include <QTimer>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/header.h"
#include "dashboard/launch.h"
#include "dashboard/round_button.h"
#include "dashboard/texts.h"
#include "watcher/lock.h"
#include "watcher/paths.h"

namespace trimlet::dashboard {

namespace {
QString _t(const char* text) { return QString::fromUtf8(text); }
}  // namespace

void Dashboard::start_watcher() {
    if (!save()) return;
    if (watcher::running_pid()) {
        dialogs_.information(_t(texts::TITLE_WATCHER), _t(texts::ALREADY_RUNNING));
        _refresh_watch_state();
        return;
    }
    const bool hidden = hide_console->isChecked();
    const QStringList arguments = {QStringLiteral("--watch"),
                                   hidden ? QStringLiteral("--hidden") : QStringLiteral("--show")};
    try {
        // Replaces the earlier one, which keeps running.
        proc = launch_detached(seams_.program, arguments, here_, hidden);
    } catch (const std::exception& e) {
        dialogs_.error(_t(texts::TITLE_START_FAILED), QString::fromUtf8(e.what()));
        return;
    }
    // One extra refresh; the cycle keeps its own times.
    QTimer::singleShot(seams_.launch_refresh_ms, context_.get(),
                       [this] { _guarded([this] { _refresh_watch_state(); }); });
    set_status(_t(texts::STARTED).arg(hidden ? _t(texts::IN_BACKGROUND) : QString()));
}

void Dashboard::stop_watcher() {
    bool stopped = watcher::stop_running();
    // No live holder of the lock: end the watcher this window launched, if it still runs
    // (it may not have taken the lock yet, or may have lost its lock file) and is still a
    // watcher of this program, not a process that has since been given its identifier.
    if (!stopped && proc && watcher::watcher_alive(proc->pid())) stopped = proc->end();
    proc.reset();
    _refresh_watch_state();
    set_status(_t(stopped ? texts::STOPPED : texts::NOT_RUNNING), stopped);
}

void Dashboard::_refresh_watch_state() {
    ++refreshes_;
    _running_pid = watcher::running_pid();
    const bool running = _running_pid.has_value();
    // Buttons redraw only when their state changes; a refresh repaints the pill alone.
    if (start_btn->is_enabled() == running) start_btn->set_enabled(!running);
    if (stop_btn->is_enabled() != running) stop_btn->set_enabled(running);
    _paint_status_pill();
}

void Dashboard::open_log() {
    const std::filesystem::path log = watcher::script_dir() / watcher::LOG_NAME;
    std::error_code ec;
    if (!std::filesystem::exists(log, ec)) {
        const QString shown = QDir::toNativeSeparators(QString::fromStdU16String(log.u16string()));
        dialogs_.information(_t(texts::TITLE_LOG), _t(texts::NO_LOG).arg(shown));
        return;
    }
    const std::string failure = seams_.open_file(log);
    if (!failure.empty())
        dialogs_.error(_t(texts::TITLE_LOG_FAILED), QString::fromStdString(failure));
}

}  // namespace trimlet::dashboard
