// The window frame: header, body rows, options row, footer row, status line and closing.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/header.h"
#include "dashboard/round_button.h"
#include "dashboard/status_line.h"
#include "dashboard/text_spin_box.h"
#include "dashboard/texts.h"
#include "dashboard/theme.h"
#include "watcher/desktop.h"
#include "watcher/lock.h"
#include "watcher/paths.h"

namespace trimlet::dashboard {

namespace {

// The main window: tells the dashboard when the user closes it.
class Window : public QWidget {
public:
    // Called from closeEvent before the close is accepted; when it is empty, the close goes on
    // with nothing else done.
    std::function<void()> on_close;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (on_close) on_close();
        e->accept();
    }
};

QString _t(const char* text) { return QString::fromUtf8(text); }

// A panel painted in one colour of the palette, through the style sheet.
QWidget* _panel(QWidget* parent, const char* name) {
    // The object name lets the style sheet pick this panel, and WA_StyledBackground is needed for
    // a plain QWidget to paint the background the sheet gives it.
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setAttribute(Qt::WA_StyledBackground);
    return w;
}

}  // namespace

// Fills the seams left empty (program path from the running executable, file opener from the
// watcher) and derives the program folder and the config path. It then builds the window and its
// rows, loads the settings, reads the watch state once and starts the refresh timer.
Dashboard::Dashboard(Dialogs& dialogs, Seams seams)
    : dialogs_(dialogs), seams_(std::move(seams)), context_(std::make_unique<QObject>()) {
    if (seams_.program.isEmpty()) seams_.program = QCoreApplication::applicationFilePath();
    if (!seams_.open_file) seams_.open_file = watcher::open_with_default_app;
    here_ = QFileInfo(seams_.program).absolutePath();
    // Watchers of the program this window launches are the ones the lock file may name.
    watcher::set_watcher_executable(std::filesystem::path(seams_.program.toStdU16String()));
    config_ = watcher::script_dir() / watcher::CONFIG_NAME;

    auto* window = new Window;
    // window_ owns the window; root is a plain pointer to the same widget, used by the rest of the
    // code.
    window_.reset(window);
    root = window;
    root->setObjectName(QStringLiteral("root"));
    root->setAttribute(Qt::WA_StyledBackground);
    root->setWindowTitle(_t(texts::WINDOW_TITLE));
    root->resize(940, 660);
    root->setMinimumSize(880, 620);
    root->setFont(sans(9));
    // Set before any control is made, so that every control is polished with it.
    root->setStyleSheet(_styles() + QStringLiteral("QWidget#root, QWidget#page { background: %1; }")
                                        .arg(QString::fromLatin1(BG)));
    window->on_close = [this] { on_close(); };

    // A margin-free column that must exist first, since the header, body and footer helpers each
    // append to root's layout, in the order called below.
    auto* rows = new QVBoxLayout(root);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    _header(root);
    _body(root);
    _footer(root);

    load();
    _refresh_watch_state();
    cycle = new QTimer(root);
    cycle->setObjectName(QStringLiteral("refresh_cycle"));
    cycle->setInterval(seams_.refresh_ms);
    // context_ is the receiver, so resetting it in the destructor cuts this handler before the
    // window and timer go. Each tick runs through _guarded, so an exception shows an error box
    // rather than escaping the event loop.
    QObject::connect(cycle, &QTimer::timeout, context_.get(),
                     [this] { _guarded([this] { _refresh_watch_state(); }); });
    cycle->start();
}

Dashboard::~Dashboard() {
    context_.reset();  // no handler of ours runs while the window goes
    window_.reset();
}

// Turns any std::exception from the action into an error box that carries its message; exceptions
// of other types are not caught here.
void Dashboard::_guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        dialogs_.error(_t(texts::TITLE_UNEXPECTED),
                       _t(texts::UNEXPECTED).arg(QString::fromUtf8(e.what())));
    }
}

void Dashboard::_header(QWidget* page) {
    head = new Header(page);
    page->layout()->addWidget(head);
}

void Dashboard::_footer(QWidget* page) {
    auto* footer = _panel(page, "page");
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(0);
    // Every button wraps its action in _guarded and gets a fixed width, a height of 34 and the BG
    // backdrop; the buttons are laid out in the order they are made.
    auto button = [&](const char* text, const char* kind, int width, std::function<void()> op) {
        auto* b = new RoundButton(
            footer, _t(text), [this, op] { _guarded(op); }, kind, width, 34, BG);
        row->addWidget(b);
        return b;
    };
    start_btn = button(texts::BTN_START, "primary", 168, [this] { start_watcher(); });
    row->addSpacing(8);
    stop_btn = button(texts::BTN_STOP, "secondary", 118, [this] { stop_watcher(); });
    row->addSpacing(8);
    save_btn = button(texts::BTN_SAVE, "secondary", 118, [this] { save(); });
    row->addSpacing(8);
    log_btn = button(texts::BTN_LOG, "ghost", 92, [this] { open_log(); });
    row->addSpacing(8);
    status = new StatusLine(footer);
    status->setObjectName(QStringLiteral("status"));
    // Stretch factor 1 gives the status line whatever the row has left after the fixed-width
    // buttons and spacings.
    row->addWidget(status, 1);
    page->layout()->addWidget(footer);
}

// Each call sets a new style sheet, green for ok and red otherwise, replacing the previous colour.
void Dashboard::set_status(const QString& message, bool ok) {
    status->setText(message);
    status->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(QString::fromLatin1(ok ? GREEN : RED)));
}

void Dashboard::_paint_status_pill(int width) { head->pill()->show_state(_running_pid, width); }

void Dashboard::on_close() {
    // Closing never touches the watcher: it keeps running, whoever started it.
    if (cycle) cycle->stop();
}

}  // namespace trimlet::dashboard
