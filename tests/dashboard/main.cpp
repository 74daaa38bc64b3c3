// Runs the window test classes in one process, on the offscreen platform.
// Usage: trimlet_dashboard_tests [ClassName] [Qt Test options and function names]
// With a class name (LookTests, WindowTests, EditorTests, ControlTests) only that class runs.
#include <cstring>
#include <memory>
#include <vector>

#include <QApplication>
#include <QTest>

#include "test_classes.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    std::vector<std::unique_ptr<QObject>> suites;
    for (QObject* s : trimlet::dashboard::testing::make_suites()) suites.emplace_back(s);

    const char* only = nullptr;
    for (const auto& s : suites) {
        const char* name = std::strrchr(s->metaObject()->className(), ':');
        name = name ? name + 1 : s->metaObject()->className();
        if (argc > 1 && std::strcmp(argv[1], name) == 0) only = name;
    }
    std::vector<char*> args(argv, argv + argc);
    if (only) args.erase(args.begin() + 1);

    int failures = 0;
    for (const auto& s : suites) {
        const char* name = std::strrchr(s->metaObject()->className(), ':');
        name = name ? name + 1 : s->metaObject()->className();
        if (only && std::strcmp(name, only) != 0) continue;
        failures += QTest::qExec(s.get(), static_cast<int>(args.size()), args.data());
    }
    return failures == 0 ? 0 : 1;
}
