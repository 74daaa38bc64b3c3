#include "dashboard/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace trimlet::dashboard {

void QtDialogs::information(const QString& title, const QString& text) {
    QMessageBox::information(parent_, title, text);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent_, title, text);
}

void QtDialogs::error(const QString& title, const QString& text) {
    QMessageBox::critical(parent_, title, text);
}

bool QtDialogs::question(const QString& title, const QString& text) {
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::choose_folder(const QString& title, const QString& start) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, title, start);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

}  // namespace trimlet::dashboard
