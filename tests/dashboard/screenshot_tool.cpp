// Grabs the settings window into a PNG, offscreen, for the README and for looking at it.
// Usage: trimlet_screenshot <out.png> [--program <watcher executable>] [--select <row>]
// The data folder comes from LOCALAPPDATA as usual; every question is answered "no" and
// every message is printed to the error output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QListWidget>
#include <QWidget>

#include "dashboard/dashboard.h"
#include "recording_dialogs.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [--program exe] [--select row]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    trimlet::dashboard::testing::RecordingDialogs dialogs;
    trimlet::dashboard::DashboardSeams seams;
    int select = -1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--program") == 0)
            seams.program = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--select") == 0)
            select = std::atoi(argv[i + 1]);
    }
    trimlet::dashboard::Dashboard dashboard(dialogs, seams);
    dashboard.root->show();
    if (select >= 0) dashboard.listbox->setCurrentRow(select);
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
