// Runs every window test class in one process, on the offscreen platform.
#include <QApplication>
#include <QTest>

#include "test_classes.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    int failures = 0;
    for (QObject* suite : trimlet::dashboard::testing::make_suites()) {
        failures += QTest::qExec(suite, argc, argv);
        delete suite;
    }
    return failures == 0 ? 0 : 1;
}
