// Status refresh of the settings window, measured side by side in one run:
//  - one refresh (lock file read, liveness check, pill repaint) with no lock file, a garbled
//    one, a stale one, and a live watcher (the real trimlet binary) holding the lock;
//  - the pill's repaint alone, and a full header repaint (60 bands, dots, texts, pill) for scale.
// The window is shown on the offscreen platform; repaints are synchronous (QWidget::repaint).
// Usage: trimlet_dashboard_bench [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/header.h"
#include "watcher/lock.h"

namespace d = trimlet::dashboard;
using Clock = std::chrono::steady_clock;

namespace {

class SilentDialogs final : public d::Dialogs {
public:
    void information(const QString&, const QString&) override {}
    void warning(const QString&, const QString&) override {}
    void error(const QString&, const QString&) override {}
    bool question(const QString&, const QString&) override { return false; }
    std::optional<QString> choose_folder(const QString&, const QString&) override { return {}; }
};

struct Figures {
    double median_us, p95_us;
};

Figures measure(int runs, const std::function<void()>& op) {
    for (int i = 0; i < 20; ++i) op();  // warm caches and the backing store
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        op();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 95 / 100]};
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 2000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(10, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp;
    qputenv("LOCALAPPDATA", tmp.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QString data = tmp.filePath("Ostrel/Trimlet");
    QDir().mkpath(data);
    const QString lock = data + "/trimlet.lock";
    const QString exe = QStringLiteral(TRIMLET_EXE);

    SilentDialogs dialogs;
    d::DashboardSeams seams;
    seams.program = exe;
    seams.refresh_ms = 1 << 30;  // the cycle stays out of the way; refreshes are called here
    d::Dashboard dash(dialogs, seams);
    dash.root->show();
    if (!QTest::qWaitForWindowExposed(dash.root)) {
        std::fprintf(stderr, "window not exposed\n");
        return 1;
    }
    d::StatusPill* pill = dash.head->pill();
    auto refresh = [&] {
        dash._refresh_watch_state();
        pill->repaint();
    };

    std::printf("one status refresh (lock read, liveness, pill repaint); %d runs each\n", runs);
    std::printf("%-34s %12s %12s\n", "case", "median us", "p95 us");
    auto row = [&](const char* name, const Figures& f) {
        std::printf("%-34s %12.1f %12.1f\n", name, f.median_us, f.p95_us);
    };

    QFile::remove(lock);
    const Figures none = measure(runs, refresh);
    row("refresh, no lock file", none);

    write(lock, "not a number");
    row("refresh, garbled lock", measure(runs, refresh));

    QProcess ended;
    ended.start("/bin/true");
    ended.waitForFinished();
    write(lock, QByteArray::number(ended.processId()));
    const Figures stale = measure(runs, refresh);
    row("refresh, stale lock", stale);

    // A real watcher on an empty folder holds the lock.
    const QString inbox = tmp.filePath("inbox");
    QDir().mkpath(inbox);
    QFile::remove(lock);
    write(data + "/config.json",
          QStringLiteral(R"({"poll_seconds": 60, "watch": [{"name": "b", "folder": "%1"}]})")
              .arg(inbox)
              .toUtf8());
    QProcess watcher;
    watcher.start(exe, {"--watch", "--hidden"});
    watcher.waitForStarted();
    for (int i = 0; i < 200 && !trimlet::watcher::running_pid(); ++i) QTest::qWait(10);
    if (!trimlet::watcher::running_pid()) {
        std::fprintf(stderr, "the watcher did not take the lock\n");
        return 1;
    }
    const Figures live = measure(runs, refresh);
    row("refresh, live watcher", live);
    if (dash.head->pill()->text().startsWith("Watcher stopped")) {
        std::fprintf(stderr, "the refresh did not see the watcher\n");
        return 1;
    }
    trimlet::watcher::stop_running();
    watcher.waitForFinished(3000);

    const Figures pill_only = measure(runs, [&] { pill->repaint(); });
    row("pill repaint alone", pill_only);
    const Figures header = measure(runs / 4, [&] {
        dash.head->_paint_header();
        dash.head->repaint();
    });
    row("full header repaint", header);

    const double worst = std::max({none.median_us, stale.median_us, live.median_us});
    std::printf(
        "\nslowest refresh median %.3f ms (limit 2 ms); full header / pill repaint = %.1fx\n",
        worst / 1000.0, header.median_us / pill_only.median_us);
    return worst < 2000.0 ? 0 : 1;
}
