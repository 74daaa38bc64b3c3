// A temporary data folder for one test: LOCALAPPDATA points into a fresh temporary folder
// for the fixture's lifetime (restored afterwards), and the settings file can be written and
// read byte for byte.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "watcher/fs.h"

namespace trimlet::dashboard::testing {

class TempData {
public:
    TempData() : old_(qgetenv("LOCALAPPDATA")), had_(qEnvironmentVariableIsSet("LOCALAPPDATA")) {
        // In the platform's own form, as the system sets it (backslashes on Windows).
        qputenv("LOCALAPPDATA", QDir::toNativeSeparators(dir_.path()).toLocal8Bit());
        QDir(dir_.path()).mkpath(QStringLiteral("Ostrel/Trimlet"));
    }
    ~TempData() {
        if (had_)
            qputenv("LOCALAPPDATA", old_);
        else
            qunsetenv("LOCALAPPDATA");
    }
    TempData(const TempData&) = delete;
    TempData& operator=(const TempData&) = delete;

    QString root() const { return dir_.path(); }
    QString data() const { return dir_.filePath(QStringLiteral("Ostrel/Trimlet")); }
    QString config() const { return data() + QStringLiteral("/config.json"); }
    QString lock() const { return data() + QStringLiteral("/trimlet.lock"); }
    QString log() const { return data() + QStringLiteral("/trimlet.log"); }

    // A new folder below the temporary folder; its absolute path.
    QString make_folder(const QString& name) const {
        QDir(dir_.path()).mkpath(name);
        return dir_.filePath(name);
    }

    static bool write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
        return f.readAll();
    }
    bool write_config(const QByteArray& bytes) const { return write(config(), bytes); }
    QByteArray read_config() const { return read(config()); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool had_;
};

// The platform's line end, as the settings writer uses it.
inline const QByteArray EOL(watcher::LINE_END);

// Lines joined with the platform's line end, none after the last.
inline QByteArray lines(std::initializer_list<const char*> parts) {
    QByteArray out;
    bool first = true;
    for (const char* p : parts) {
        if (!first) out += EOL;
        out += p;
        first = false;
    }
    return out;
}

}  // namespace trimlet::dashboard::testing
