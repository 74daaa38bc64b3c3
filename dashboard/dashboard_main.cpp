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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));   // flat controls on every platform
    QtDialogs dialogs;
    Dashboard dashboard(dialogs);
    dialogs.set_parent(dashboard.root);
    const QString icon_path = QDir(dashboard.here()).filePath(QString::fromUtf8(texts::ICON_NAME));
    if (QFileInfo::exists(icon_path)) {
        const QIcon icon(icon_path);
        if (!icon.isNull() && !icon.availableSizes().isEmpty()) dashboard.root->setWindowIcon(icon);
    }
    dashboard.root->show();
    return app.exec();
}

}  // namespace trimlet::dashboard
