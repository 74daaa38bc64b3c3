// Grabs the settings window into a PNG, offscreen, for the README and for looking at it.
// Usage: trimlet_screenshot <out.png> [<executable to launch as the watcher>]
// The data folder comes from LOCALAPPDATA as usual; every dialog is answered "no".
#include <cstdio>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "dashboard/dashboard.h"
#include "recording_dialogs.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [watcher executable]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    trimlet::dashboard::testing::RecordingDialogs dialogs;
    trimlet::dashboard::DashboardSeams seams;
    if (argc > 2) seams.program = QString::fromLocal8Bit(argv[2]);
    trimlet::dashboard::Dashboard dashboard(dialogs, seams);
    dashboard.root->show();
    QApplication::processEvents();
    for (const auto& call : dialogs.calls)
        std::fprintf(stderr, "%s: %s: %s\n", qPrintable(call.kind), qPrintable(call.title),
                     qPrintable(call.text));
    if (!dashboard.root->grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
