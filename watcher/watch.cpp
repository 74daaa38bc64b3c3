/*
 * Runs the watcher from start to end. It loads the settings and reports each failure kind with
 * status 1, or shows help when no projects are set. Otherwise it takes the single-instance lock,
 * prints a banner, records a baseline for every project and then polls forever. Each round calls
 * scan_folder per project and sleeps poll seconds. Projects naming the same folder string share
 * one FolderState. _watch ends only by an exception: Interrupted gives the stop texts and any
 * other failure a report. Both are caught in run_watcher, so the lock is released on either path.
 */
#include "watcher/watch.h"

#include <exception>
#include <map>
#include <string>

#include "watcher/console.h"
#include "watcher/desktop.h"
#include "watcher/fs.h"
#include "watcher/interrupt.h"
#include "watcher/lock.h"
#include "watcher/log.h"
#include "watcher/paths.h"
#include "watcher/texts.h"

namespace trimlet::watcher {

namespace {

// The failure's kind and message, ending with a line break.
std::string _report(std::exception_ptr failure) {
    try {
        // Rethrowing recovers the exception's type; typeid(e) gives its dynamic type, not
        // std::exception.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return _type_name(typeid(e)) + ": " + e.what() + "\n";
    } catch (...) {
        return "unknown failure\n";
    }
}

bool _is_dir(const std::string& folder) {
    const auto st = _stat(folder);
    return st && st->is_dir;
}

void _say_lines(const std::vector<std::string>& lines) {
    for (const auto& line : lines) say(line);
}

void _banner(double poll, const std::vector<Project>& projects) {
    say(texts::RULE_EQUALS);
    say(texts::BANNER_TITLE);
    say(texts::RULE_EQUALS);
    // Whether the folder exists is checked once, when the banner is drawn.
    for (const auto& p : projects) _say_lines(texts::banner_project(p, _is_dir(p.folder)));
    say(texts::RULE_HYPHENS);
    say(texts::polling_line(poll, LOG_NAME));
    say();
}

// Baseline, then the loop for ever; ends only by throwing.
[[noreturn]] void _watch(double poll, const std::vector<Project>& projects,
                         const ScanTools& tools) {
    // Keyed by the exact folder string, so one folder spelled two ways gets two states.
    std::map<std::string, FolderState> state;  // projects naming the same folder share one
    // Every folder gets its entry before any baseline is recorded.
    for (const auto& p : projects) state[p.folder];
    for (const auto& p : projects) {
        // Checked before each project, so a stop request is seen between folders, not only after a
        // whole round.
        check_stop();
        // The baseline is given only seen; processed and locked start empty.
        record_baseline(p, state[p.folder].seen);
    }
    for (;;) {
        for (const auto& p : projects) {
            check_stop();
            FolderState& s = state[p.folder];
            scan_folder(p, s.seen, s.processed, &s.locked, tools);
        }
        // The pause comes after a complete round over all projects.
        tools.clock.sleep(poll);
    }
}

}  // namespace

int run_watcher(Clock& clock, Cropper& cropper,
                const std::function<void(const std::string&)>& open) {
    double poll = 0;
    std::vector<Project> projects;
    try {
        std::tie(poll, projects) = load_config();
    } catch (const SettingsError& e) {
        switch (e.kind()) {
            case SettingsError::Kind::missing:
                say(texts::config_not_found(CONFIG_NAME));
                break;
            case SettingsError::Kind::malformed:
                say(texts::config_not_json(CONFIG_NAME, e.what()));
                break;
            case SettingsError::Kind::unreadable:
                say(texts::config_unreadable(CONFIG_NAME, e.what()));
                break;
        }
        return 1;
    }
    // With no projects the run ends with status 0 before any lock is taken.
    if (projects.empty()) {
        _say_lines(texts::no_folders(_from_path(script_dir() / CONFIG_NAME)));
        wait_key();
        return 0;
    }
    // Ctrl+C from here on ends the run through its stop texts, so that a lock once taken is
    // always released (an interrupt before the loop is noticed at its first pass).
    install_interrupt_handler();
    const auto lock = acquire_lock();
    // No lock means another watcher holds it; nothing was taken, so there is nothing to release.
    if (!lock) {
        _say_lines(texts::ALREADY_RUNNING);
        wait_key();
        return 0;
    }

    const long pid = _current_pid();
    // The lambda adapts log to the string_view callback that ScanTools expects.
    const ScanTools tools{clock, cropper, [](std::string_view m) { log(m); }, open};
    try {
        _banner(poll, projects);
        log(texts::started(pid, projects.size()));
        _watch(poll, projects, tools);
    } catch (const Interrupted&) {
        say();
        say(texts::STOPPED);
        log(texts::stopped(pid));
    } catch (...) {
        const std::string report = _report(std::current_exception());
        say();
        say(texts::UNEXPECTED);
        say_error(report);
        log(texts::FATAL + report);
        // Waiting for a key keeps the report readable on the console; the run still ends with
        // status 0.
        wait_key();
    }
    // Reached after either catch, since _watch never returns.
    release_lock(*lock);
    return 0;
}

// Connects the real clock, the engine and an opener that turns the UTF-8 path into a filesystem
// path.
int main() {
    SystemClock clock;
    EngineCropper cropper;
    return run_watcher(clock, cropper,
                       [](const std::string& path) { open_with_default_app(_to_path(path)); });
}

}  // namespace trimlet::watcher
