/*
 * Implements the dialogs with the toolkit's modal boxes and folder chooser; all the boxes go
 * through one helper that forces plain text and a default button. Each call blocks until it is
 * answered and is centred on parent_ while that widget still exists.
 */
#include "dashboard/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace trimlet::dashboard {

namespace {

// A modal box whose text shows as written: names, paths and the system's messages may hold
// characters such as < and & that the toolkit would otherwise take for markup.
QMessageBox::StandardButton _box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton default_button) {
    // parent_ is a QPointer, so a destroyed parent reads as null and the box has no owner.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtDialogs::information(const QString& title, const QString& text) {
    _box(parent_, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(const QString& title, const QString& text) {
    _box(parent_, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(const QString& title, const QString& text) {
    _box(parent_, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(const QString& title, const QString& text) {
    // No is the default button, so pressing Enter answers false.
    return _box(parent_, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::choose_folder(const QString& title, const QString& start) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, title, start);
    // The chooser reports a cancel as an empty string.
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

}  // namespace trimlet::dashboard
