// Message boxes and the folder chooser, behind one small interface so that tests can answer
// every question, warning and error. GUI thread only.
#pragma once

#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

namespace trimlet::dashboard {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void information(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    // true for yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // The chosen folder, or no value when the user cancels.
    virtual std::optional<QString> choose_folder(const QString& title, const QString& start) = 0;
};

// The toolkit's modal boxes, centred on the parent window when one is set.
class QtDialogs final : public Dialogs {
public:
    void set_parent(QWidget* parent) { parent_ = parent; }
    void information(const QString& title, const QString& text) override;
    void warning(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;
    std::optional<QString> choose_folder(const QString& title, const QString& start) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace trimlet::dashboard
