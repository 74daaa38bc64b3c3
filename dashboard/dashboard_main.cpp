/*
 * Starts the settings window: an application in the Fusion style, the dialogs, then the dashboard,
 * whose root becomes the dialogs' parent. An icon is set only when one can be read, and the event
 * loop runs until the application quits.
 */
#include "dashboard/dashboard_main.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QWidget>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/texts.h"

namespace trimlet::dashboard {

// A null icon means there is none to set, and the caller keeps the toolkit's default.
QIcon load_app_icon(const QString& folder) {
    const QString path = QDir(folder).filePath(QString::fromUtf8(texts::ICON_NAME));
    if (!QFileInfo::exists(path)) return {};
    QIcon icon(path);
    if (icon.availableSizes().isEmpty()) return {};  // not an icon the toolkit can read
    return icon;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));  // flat controls on every platform
    QtDialogs dialogs;
    Dashboard dashboard(dialogs);
    dialogs.set_parent(dashboard.root);
    const QIcon icon = load_app_icon(dashboard.HERE());
    if (!icon.isNull()) dashboard.root->setWindowIcon(icon);
    dashboard.root->show();
    return app.exec();
}

}  // namespace trimlet::dashboard
