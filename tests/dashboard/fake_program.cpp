// Stands in for trimlet where only the launch is under test: writes its working folder, its
// process identifier and its arguments (one line each) to launched.txt beside itself, then
// ends, or stays 30 seconds when a file named "linger" lies beside it.
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList lines = {QDir::currentPath(),
                               QString::number(QCoreApplication::applicationPid()),
                               QCoreApplication::arguments().mid(1).join(' ')};
    QSaveFile record(here.filePath(QStringLiteral("launched.txt")));
    if (!record.open(QIODevice::WriteOnly)) return 1;
    record.write((lines.join('\n') + '\n').toUtf8());
    if (!record.commit()) return 1;
    if (QFile::exists(here.filePath(QStringLiteral("linger")))) QThread::sleep(30);
    return 0;
}
