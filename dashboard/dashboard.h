// Dashboard: the controller of the settings window. It builds the window (header, project
// list and form, options row, footer row), edits the projects in memory, reads and writes
// config.json in the data folder, and starts, stops and shows the background watcher
// through the lock file. Everything runs on the GUI thread; slots catch their own failures.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QIcon>
#include <QString>

#include "dashboard/editor_settings.h"
#include "dashboard/launch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QObject;
class QTimer;
class QWidget;

namespace trimlet::dashboard {

class Dialogs;
class Header;
class RoundButton;
class StatusLine;
class TextSpinBox;

inline constexpr int REFRESH_MS = 3000;        // the status refresh cycle
inline constexpr int LAUNCH_REFRESH_MS = 900;  // the extra refresh after a launch

// The window icon: appicon.ico in folder, or a null icon when it is missing or unusable (the
// window then keeps the toolkit's default).
QIcon load_app_icon(const QString& folder);

// What the dashboard reaches outside the window; the defaults are the real things.
struct DashboardSeams {
    QString program;  // executable launched as the watcher; empty: this program
    std::function<std::string(const std::filesystem::path&)> open_file;  // "" on success
    int refresh_ms = REFRESH_MS;
    int launch_refresh_ms = LAUNCH_REFRESH_MS;
};

class Dashboard {
public:
    using Seams = DashboardSeams;

    // Builds the window (not yet shown), reads the settings and runs the first status
    // refresh. dialogs must outlive the dashboard.
    explicit Dashboard(Dialogs& dialogs, Seams seams = {});
    ~Dashboard();
    Dashboard(const Dashboard&) = delete;
    Dashboard& operator=(const Dashboard&) = delete;

    // Status line: the message in GREEN when ok, else RED.
    void set_status(const QString& message, bool ok = true);

    // Editor.
    void load();
    bool save();
    void _update_fmm();
    void _refresh_list();
    std::optional<Project> _form_to_dict() const;  // no value while the margin holds no number
    void _load_into_form(const Project& p);
    void _on_select();
    void _browse();
    bool _validate(Project& p);
    void _add();
    void _update();
    void _delete();

    // Watcher control.
    void start_watcher();
    void stop_watcher();
    void _refresh_watch_state();
    void open_log();
    void _paint_status_pill(int width = 0);
    void on_close();

    // State, read by tests and the entry.
    QWidget* root = nullptr;
    Header* head = nullptr;
    StatusLine* status = nullptr;
    std::optional<long> _running_pid;
    std::vector<Project> projects;
    std::optional<std::size_t> selected;
    QListWidget* listbox = nullptr;
    QLabel* empty_hint = nullptr;
    QLineEdit* f_name = nullptr;
    QLineEdit* f_folder = nullptr;
    TextSpinBox* f_margin = nullptr;
    QLabel* fmm = nullptr;
    QComboBox* f_output = nullptr;
    QCheckBox* f_open = nullptr;
    QCheckBox* hide_console = nullptr;
    TextSpinBox* poll = nullptr;
    long long dmargin = 14;
    std::optional<LaunchedProcess> proc;  // the watcher this window launched last
    RoundButton* start_btn = nullptr;
    RoundButton* stop_btn = nullptr;
    RoundButton* save_btn = nullptr;
    RoundButton* log_btn = nullptr;
    RoundButton* browse_btn = nullptr;
    RoundButton* add_btn = nullptr;
    RoundButton* update_btn = nullptr;
    RoundButton* delete_btn = nullptr;
    QTimer* cycle = nullptr;

    std::filesystem::path config_path() const { return config_; }
    QString HERE() const { return here_; }
    // How many status refreshes have run since the window was made.
    long refresh_count() const noexcept { return refreshes_; }

private:
    void _header(QWidget* page);
    void _body(QWidget* page);
    void _footer(QWidget* page);
    void _guarded(const std::function<void()>& action);  // runs action; a failure goes to a box

    Dialogs& dialogs_;
    Seams seams_;
    std::filesystem::path config_;
    QString here_;
    long refreshes_ = 0;
    std::unique_ptr<QObject> context_;  // owns every connection to this object
    std::unique_ptr<QWidget> window_;
};

}  // namespace trimlet::dashboard
