// The watcher control panel: start, stop, the status refresh and "View log". The real
// trimlet executable runs as the watcher against a temporary data folder; a small program
// stands in for it where only the launch itself is under test.
#include <memory>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "dashboard/dashboard.h"
#include "dashboard/header.h"
#include "dashboard/round_button.h"
#include "dashboard/status_line.h"
#include "dashboard/text_spin_box.h"
#include "dashboard/theme.h"
#include "fixture.h"
#include "process_probe.h"
#include "recording_dialogs.h"
#include "test_classes.h"
#include "watcher/lock.h"

namespace trimlet::dashboard::testing {

namespace {

const QString TRIMLET = QStringLiteral(TRIMLET_EXE);
const QString FAKE = QStringLiteral(TRIMLET_FAKE_EXE);

// The text colour of a label as #rrggbb; ensurePolished applies the style first, so the palette
// read is the one the label is drawn with.
QString ink(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText).name();
}

void click(RoundButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5)); }

// The identifier of the watcher the window launched last, if any.
std::optional<long> launched_pid(const Dashboard& d) {
    // proc is the process this window started; the tests find it null after a stop and after a
    // refused or failed start.
    return d.proc ? std::optional<long>(d.proc->pid()) : std::nullopt;
}

// The identifier of a trimlet that has run and ended (read while it runs: Qt gives 0 after).
long ended_pid() {
    // The process is waited for to its end, so the identifier read while it ran now names no
    // running trimlet.
    QProcess ended;
    ended.start(TRIMLET, {QStringLiteral("--version")});
    if (!ended.waitForStarted()) return 0;
    const long pid = static_cast<long>(ended.processId());
    ended.waitForFinished();
    return pid;
}

QString running_text(long pid) {
    // The middle dot stands between two blanks on each side, as the pill shows it.
    return QString::fromUtf8("Watcher running  \u00b7  pid %1").arg(pid);
}

}  // namespace

// Each test gets a fresh data folder from init; cleanup ends every process a test recorded in
// launched, so no watcher outlives its folder.
class ControlTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TempData> data;
    RecordingDialogs dialogs;
    std::unique_ptr<Dashboard> dash;
    std::vector<long> launched;

    // Each call replaces the previous window. Files the window asks to open are recorded in opened
    // and answered with open_answer, so View log starts no real viewer; the view_log cases read an
    // empty answer as success.
    Dashboard& open(const QString& program, int launch_refresh_ms = LAUNCH_REFRESH_MS,
                    int refresh_ms = REFRESH_MS) {
        DashboardSeams seams;
        seams.program = program;
        seams.launch_refresh_ms = launch_refresh_ms;
        seams.refresh_ms = refresh_ms;
        seams.open_file = [this](const std::filesystem::path& p) {
            opened.push_back(QString::fromStdU16String(p.u16string()));
            return open_answer;
        };
        dash = std::make_unique<Dashboard>(dialogs, seams);
        return *dash;
    }

    // One project on an existing folder, in the form and in the list.
    void add_project(Dashboard& d) {
        d.f_name->setText("Plots");
        d.f_folder->setText(data->make_folder("plots"));
        click(d.add_btn);
    }

    // The stand-in program in a folder of its own: it records its working folder, its
    // process identifier and its arguments, then ends (or, with linger, stays until ended).
    QString fake(const QString& name, bool linger) {
        // A copy in a folder of its own keeps its launched.txt and linger file beside it; an empty
        // path means the copy failed.
        const QString dir = data->make_folder(name);
        const QString path = dir + "/" + QFileInfo(FAKE).fileName();
        if (!QFile::copy(FAKE, path)) return QString();
        if (linger) TempData::write(dir + "/linger", "");
        return path;
    }
    static QStringList launched_record(const QString& program) {
        const QByteArray text = TempData::read(QFileInfo(program).absolutePath() + "/launched.txt");
        if (text == "<missing>") return {};
        return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    }

public:
    std::vector<QString> opened;
    std::string open_answer;

private slots:
    void init() {
        // A new TempData points LOCALAPPDATA at a new folder before any window reads its settings
        // there.
        data = std::make_unique<TempData>();
        dialogs = RecordingDialogs();
        opened.clear();
        open_answer.clear();
    }
    void cleanup() {
        // The window's own launch counts too, since a test may not have recorded it.
        if (dash && dash->proc) launched.push_back(dash->proc->pid());
        dash.reset();
        // The real program is set again before stop_running, so the stop looks for its watchers
        // whatever a test set.
        watcher::set_watcher_executable(TRIMLET.toStdString());
        watcher::stop_running();
        for (long pid : launched) {
            if (gone(pid)) continue;
            end_now(pid);
            QTRY_VERIFY(gone(pid));  // before its folder goes
        }
        launched.clear();
        // The folder goes last, after every process that could still use it has ended.
        data.reset();
    }

    void start_and_stop_the_real_watcher() {
        Dashboard& d = open(TRIMLET);
        QCOMPARE(d.head->pill()->text(), QStringLiteral("Watcher stopped"));
        add_project(d);
        QVERIFY(d.hide_console->isChecked());
        // With the box ticked by default, the start saves the settings, launches the real program
        // in the background and reports at once.
        click(d.start_btn);
        QCOMPARE(d.status->text(), QStringLiteral("Watcher started in the background."));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        QVERIFY(d.proc);
        launched.push_back(d.proc->pid());
        QVERIFY(data->read_config().contains("\"Plots\""));  // saved before the launch
        // The refresh 900 ms after the launch (or the next one of the cycle) sees it.
        QTRY_COMPARE_WITH_TIMEOUT(d._running_pid, launched_pid(d), 4000);
        QCOMPARE(d.head->pill()->text(), running_text(d.proc->pid()));
        QCOMPARE(d.head->pill()->dot().name(), QStringLiteral("#4ade80"));
        QVERIFY(!d.start_btn->is_enabled());
        QVERIFY(d.stop_btn->is_enabled());
        // The lock file holds the watcher's identifier as decimal text and nothing else.
        QCOMPARE(TempData::read(data->lock()), QByteArray::number(qlonglong(d.proc->pid())));

        const long pid = d.proc->pid();
        // The stop reports at once, clears proc and leaves no lock file; the process itself may
        // take longer to end, hence the wait at the end.
        click(d.stop_btn);
        QCOMPARE(d.status->text(), QStringLiteral("Watcher stopped."));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        QVERIFY(!d.proc);
        QCOMPARE(d.head->pill()->text(), QStringLiteral("Watcher stopped"));
        QVERIFY(d.start_btn->is_enabled());
        QVERIFY(!d.stop_btn->is_enabled());
        QVERIFY(!QFile::exists(data->lock()));
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 3000);
    }

    void watcher_outlives_the_window() {
        {
            Dashboard& d = open(TRIMLET);
            add_project(d);
            click(d.start_btn);
            QVERIFY(d.proc);
            launched.push_back(d.proc->pid());
            QTRY_COMPARE_WITH_TIMEOUT(d._running_pid, launched_pid(d), 4000);
            // Closing the window must not end the watcher; its identifier stays in launched for
            // cleanup.
            d.root->close();
        }
        const long pid = launched.back();
        dash.reset();
        // A short wait gives a watcher that would end with the window time to do so.
        QTest::qWait(100);
        QVERIFY(!gone(pid));
        // A window opened later finds it at its first refresh and can stop it.
        Dashboard& again = open(TRIMLET);
        // Only the refresh made on opening has run, and it already finds the watcher, which this
        // window did not launch.
        QCOMPARE(again.refresh_count(), 1);
        QCOMPARE(again._running_pid, std::optional<long>(pid));
        QCOMPARE(again.head->pill()->text(), running_text(pid));
        QVERIFY(!again.proc);
        click(again.stop_btn);
        QCOMPARE(again.status->text(), QStringLiteral("Watcher stopped."));
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 3000);
    }

    void lock_files_that_name_no_watcher_data() {
        // Lock contents that must all count as no watcher: an ended process, text that is no
        // number, empty, zero, blanks, a value too large for a long, bytes that are no UTF-8, and
        // this test's own live process.
        QTest::addColumn<QByteArray>("content");
        const long ended = ended_pid();
        QVERIFY(ended > 0);
        QTest::newRow("ended process") << QByteArray::number(qlonglong(ended));
        QTest::newRow("letters") << QByteArray("abc");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("zero") << QByteArray("0");
        QTest::newRow("blanks") << QByteArray("  \n");
        QTest::newRow("too long") << QByteArray("99999999999999999999999");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe");
        QTest::newRow("a live process that is no watcher")
            << QByteArray::number(QCoreApplication::applicationPid());
    }
    void lock_files_that_name_no_watcher() {
        QFETCH(QByteArray, content);
        QVERIFY(TempData::write(data->lock(), content));
        Dashboard& d = open(TRIMLET);
        // The refresh on opening treats the lock as naming no watcher.
        QVERIFY(!d._running_pid);
        QCOMPARE(d.head->pill()->text(), QStringLiteral("Watcher stopped"));
        QVERIFY(d.start_btn->is_enabled());
        QVERIFY(!d.stop_btn->is_enabled());
        // A stop with nothing running reports in red and shows no dialog.
        d.stop_watcher();
        QCOMPARE(d.status->text(), QStringLiteral("No watcher was running."));
        QCOMPARE(ink(d.status), QString::fromLatin1(RED));
        QCOMPARE(TempData::read(data->lock()), content);  // a stale file stays
        QVERIFY(dialogs.calls.empty());
    }

    void stale_lock_is_taken_over_by_a_new_watcher() {
        // The lock names a process that has ended; the new watcher must start anyway and be seen
        // by the refresh as running.
        const long ended = ended_pid();
        QVERIFY(ended > 0);
        QVERIFY(TempData::write(data->lock(), QByteArray::number(qlonglong(ended))));
        Dashboard& d = open(TRIMLET);
        add_project(d);
        click(d.start_btn);
        QVERIFY(d.proc);
        launched.push_back(d.proc->pid());
        QTRY_COMPARE_WITH_TIMEOUT(d._running_pid, launched_pid(d), 4000);
    }

    void start_is_refused_while_a_watcher_runs() {
        Dashboard& d = open(TRIMLET);
        add_project(d);
        // Saving first gives the other watcher a project, so it does not end at once as a watcher
        // without projects does.
        QVERIFY(d.save());
        // A watcher started elsewhere since the last refresh.
        QProcess other;
        other.start(TRIMLET, {"--watch", "--hidden"});
        QVERIFY(other.waitForStarted());
        // Wait until the other watcher is known as running, so the refused start cannot race its
        // start-up.
        QTRY_VERIFY_WITH_TIMEOUT(watcher::running_pid().has_value(), 4000);
        QVERIFY(d.start_btn->is_enabled());  // no refresh has seen it yet
        const long before = d.refresh_count();
        // The click saves, refreshes once, finds the other watcher and shows an information dialog
        // instead of launching; the status keeps the save message.
        click(d.start_btn);
        QCOMPARE(dialogs.calls.size(), 1u);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("information"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("Watcher"));
        QCOMPARE(dialogs.calls[0].text, QStringLiteral("The watcher is already running."));
        QVERIFY(!d.proc);  // nothing launched
        QCOMPARE(d.refresh_count(), before + 1);
        QCOMPARE(d._running_pid, std::optional<long>(other.processId()));
        QCOMPARE(d.status->text(), QStringLiteral("Saved - 1 project(s)."));
        // The window can stop a watcher it did not launch.
        click(d.stop_btn);
        QCOMPARE(d.status->text(), QStringLiteral("Watcher stopped."));
        QVERIFY(other.waitForFinished(3000));
    }

    void launch_arguments_data() {
        // The hide_console box picks --hidden or --show, and with it the status message.
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("status");
        QTest::newRow("in the background") << true << "--watch --hidden"
                                           << "Watcher started in the background.";
        QTest::newRow("with a console") << false << "--watch --show"
                                        << "Watcher started.";
    }
    void launch_arguments() {
        QFETCH(bool, hidden);
        QFETCH(QString, arguments);
        QFETCH(QString, status);
        const QString program = fake("bin", false);
        // A refresh 30 ms after the launch, so the extra refresh is seen soon.
        Dashboard& d = open(program, 30);
        add_project(d);
        d.hide_console->setChecked(hidden);
        const long before = d.refresh_count();
        click(d.start_btn);
        QCOMPARE(d.status->text(), status);
        QVERIFY(d.proc);
        QCOMPARE(d.refresh_count(), before);  // the extra refresh comes later
        QTRY_COMPARE(launched_record(program).size(), 3);
        const QStringList record = launched_record(program);
        QCOMPARE(QFileInfo(record[0]), QFileInfo(QFileInfo(program).absolutePath()));  // HERE
        QCOMPARE(record[1], QString::number(d.proc->pid()));
        QCOMPARE(record[2], arguments);
        QTRY_COMPARE(d.refresh_count(), before + 1);
        QTest::qWait(100);
        QCOMPARE(d.refresh_count(), before + 1);  // one extra refresh, no second cycle
        // The settings were saved with the option as ticked.
        QVERIFY(data->read_config().contains(hidden ? "\"hide_console\": true"
                                                    : "\"hide_console\": false"));
    }

    void failed_launch_changes_nothing() {
        // The path points at a program that does not exist, so the launch fails.
        Dashboard& d = open(data->root() + "/missing/trimlet", 20);
        add_project(d);
        const long before = d.refresh_count();
        click(d.start_btn);
        QCOMPARE(dialogs.calls.size(), 1u);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("Could not start the watcher"));
        QVERIFY(!dialogs.calls[0].text.isEmpty());
        QVERIFY(!d.proc);
        QCOMPARE(d.status->text(), QStringLiteral("Saved - 1 project(s)."));
        QTest::qWait(100);
        // No launch, so no extra refresh follows within 100 ms.
        QCOMPARE(d.refresh_count(), before);
    }

    void refused_save_launches_nothing_data() {
        QTest::addColumn<bool>("with_project");
        QTest::addColumn<QString>("poll");
        QTest::addColumn<int>("questions");
        // A poll field that is no number refuses the save without a dialog; an empty list asks one
        // question, and with no answer queued the reply is no.
        QTest::newRow("poll field without a number") << true << "soon" << 0;
        QTest::newRow("empty list, answered no") << false << "2" << 1;
    }
    void refused_save_launches_nothing() {
        QFETCH(bool, with_project);
        QFETCH(QString, poll);
        QFETCH(int, questions);
        const QString program = fake("bin", false);
        Dashboard& d = open(program, 20);
        if (with_project) add_project(d);
        d.poll->set_text_value(poll);
        d.set_status("before");
        click(d.start_btn);
        QCOMPARE(int(dialogs.calls.size()), questions);
        QVERIFY(!d.proc);
        QTest::qWait(100);
        QVERIFY(launched_record(program).isEmpty());
        QCOMPARE(d.status->text(), QStringLiteral("before"));
        // Nothing was saved: the settings file was never written.
        QCOMPARE(data->read_config(), QByteArray("<missing>"));
    }

    void empty_list_answered_yes_starts_a_watcher_that_ends() {
        Dashboard& d = open(TRIMLET, 50);
        // Yes to the question about the empty list.
        dialogs.answers = {true};
        click(d.start_btn);
        QCOMPARE(dialogs.calls.size(), 1u);
        QVERIFY(d.proc);
        launched.push_back(d.proc->pid());
        QCOMPARE(d.status->text(), QStringLiteral("Watcher started in the background."));
        // The watcher finds no projects and ends; the pill stays stopped.
        QTRY_VERIFY_WITH_TIMEOUT(gone(d.proc->pid()), 4000);
        // The refresh on opening and the one 50 ms after the launch.
        QTRY_VERIFY(d.refresh_count() >= 2);
        QCOMPARE(d.head->pill()->text(), QStringLiteral("Watcher stopped"));
    }

    void stop_ends_the_launched_watcher_when_no_lock_names_it() {
        Dashboard& d = open(TRIMLET);
        add_project(d);
        click(d.start_btn);
        QVERIFY(d.proc);
        const long pid = d.proc->pid();
        launched.push_back(pid);
        QTRY_COMPARE_WITH_TIMEOUT(d._running_pid, launched_pid(d), 4000);
        // The watcher loses its lock file: no lock names it any more, yet the stop still ends
        // the watcher this window launched.
        QVERIFY(QFile::remove(data->lock()));
        // With no lock, the stop ends the process this window launched.
        d.stop_watcher();
        QCOMPARE(d.status->text(), QStringLiteral("Watcher stopped."));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        QVERIFY(!d.proc);
        QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 3000);
        // Nothing left to stop.
        d.stop_watcher();
        // proc is null now, so a second stop finds nothing and reports in red.
        QCOMPARE(d.status->text(), QStringLiteral("No watcher was running."));
        QCOMPARE(ink(d.status), QString::fromLatin1(RED));
    }

    void stop_leaves_a_launched_process_that_is_no_watcher() {
        // What the launch left behind is no watcher of this program (as when its identifier
        // has been given to another process): the stop ends nothing. Here the watchers of this
        // program are the real trimlet's, and the launched stand-in runs another executable.
        const QString program = fake("bin", true);
        Dashboard& d = open(program, 20);
        add_project(d);
        click(d.start_btn);
        QVERIFY(d.proc);
        const long pid = d.proc->pid();
        launched.push_back(pid);
        QTRY_COMPARE(launched_record(program).size(), 3);
        watcher::set_watcher_executable(TRIMLET.toStdString());
        d.stop_watcher();
        QCOMPARE(d.status->text(), QStringLiteral("No watcher was running."));
        QCOMPARE(ink(d.status), QString::fromLatin1(RED));
        QVERIFY(!d.proc);
        QTest::qWait(200);
        QVERIFY(!gone(pid));
    }

    void extra_refreshes_start_no_second_cycle() {
        const QString program = fake("bin", false);
        // A 10 ms launch refresh and a 60-second cycle, so no cycle refresh falls within the test.
        Dashboard& d = open(program, 10, 60000);
        add_project(d);
        QCOMPARE(d.refresh_count(), 1);
        // Taken before the loop, to show that the refreshes below do not restart the cycle timer.
        const int remaining = d.cycle->remainingTime();
        for (int i = 0; i < 5; ++i) {
            click(d.start_btn);
            QVERIFY(d.proc);
            const long pid = d.proc->pid();
            launched.push_back(pid);
            d.stop_watcher();
        }
        // Five stops refreshed at once; five launches once each, a little later.
        QTRY_COMPARE(d.refresh_count(), 1 + 5 + 5);
        QTest::qWait(50);
        QCOMPARE(d.refresh_count(), 1 + 5 + 5);
        int cycles = 0;
        // Exactly one active repeating timer under the window means the extra refreshes started no
        // second cycle.
        for (QTimer* t : d.root->findChildren<QTimer*>())
            cycles += t->isActive() && !t->isSingleShot();
        QCOMPARE(cycles, 1);
        QVERIFY(d.cycle->remainingTime() <= remaining);  // the cycle kept its times
    }

    void refresh_cycle_runs_every_period() {
        // A 40 ms cycle gives four refreshes well within the default QTRY wait of five seconds.
        Dashboard& d = open(TRIMLET, 10, 40);
        QTRY_VERIFY(d.refresh_count() >= 4);
    }

    void view_log_data() {
        QTest::addColumn<bool>("log_exists");
        QTest::addColumn<QString>("open_failure");
        QTest::addColumn<QString>("kind");  // the dialog shown, or ""
        QTest::newRow("no log yet") << false << ""
                                    << "information";
        QTest::newRow("opened") << true << ""
                                << "";
        QTest::newRow("cannot be opened") << true << "no application for text files"
                                          << "error";
    }
    void view_log() {
        QFETCH(bool, log_exists);
        QFETCH(QString, open_failure);
        QFETCH(QString, kind);
        if (log_exists)
            QVERIFY(TempData::write(data->log(), "2024-01-01 10:00:00  watcher started\n"));
        // open_answer is what the stubbed opener returns; an empty text means it opened the file.
        open_answer = open_failure.toStdString();
        Dashboard& d = open(TRIMLET);
        click(d.log_btn);
        // The path as shown to the user and passed to the opener uses the platform's separators.
        const QString path = QDir::toNativeSeparators(data->log());
        if (kind.isEmpty()) {
            QVERIFY(dialogs.calls.empty());
        } else {
            QCOMPARE(dialogs.calls.size(), 1u);
            QCOMPARE(dialogs.calls[0].kind, kind);
        }
        if (!log_exists) {
            // With no log, only the information dialog appears and nothing is opened.
            QCOMPARE(dialogs.calls[0].title, QStringLiteral("Activity log"));
            QCOMPARE(dialogs.calls[0].text,
                     "There is no log yet - it appears once the watcher has run.\n\n" + path);
            QVERIFY(opened.empty());
            return;
        }
        QCOMPARE(opened, std::vector<QString>({path}));
        // The opener's failure text becomes the error dialog's message unchanged.
        if (!open_failure.isEmpty()) {
            QCOMPARE(dialogs.calls[0].title, QStringLiteral("Could not open the log"));
            QCOMPARE(dialogs.calls[0].text, open_failure);
        }
    }
};

// The caller owns the object; main keeps each suite in a unique_ptr.
QObject* make_control_tests() { return new ControlTests; }

}  // namespace trimlet::dashboard::testing

#include "test_control.moc"
