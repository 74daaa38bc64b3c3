// RoundButton: a flat rounded button that paints itself. It takes no keyboard focus and no
// key activates it; a left click (press and release on the button) runs its command while it
// is enabled. GUI thread only.
#pragma once

#include <functional>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

namespace trimlet::dashboard {

class RoundButton : public QWidget {
    Q_OBJECT
public:
    struct Palette {
        QColor fill, hover, text;
        QColor border;  // invalid: no border (outlined in the fill)
    };

    // kind: "primary", "secondary", "ghost" or "danger"; any other throws
    // std::invalid_argument before anything is made. width 0: max(96, 8 x characters + 30).
    // bg is the colour around the rounded shape (also the ghost kind's fill).
    RoundButton(QWidget* parent, const QString& text, std::function<void()> command = {},
                std::string_view kind = "secondary", int width = 0, int height = 34,
                const char* bg = nullptr);

    // The closed outline with corners of size r over the box (x1, y1)-(x2, y2): twelve control
    // points smoothed by the closed quadratic spline (one quadratic curve from each midpoint to
    // the next, with the point between as control), so sides stay straight and each corner is a
    // curve that starts r/2 before it and ends r/2 after it.
    // The pill in the header uses it too.
    static QPainterPath _round_rect(qreal x1, qreal y1, qreal x2, qreal y2, qreal r);

    void set_enabled(bool enabled);
    bool is_enabled() const noexcept { return _enabled; }
    bool hovered() const noexcept { return _hover; }
    const QString& text() const noexcept { return text_; }
    const Palette& palette_of_kind() const noexcept { return palette_; }
    void set_command(std::function<void()> command) { this->command = std::move(command); }

    // The colours the next paint uses: fill, text, outline.
    Palette current_look() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void _draw();
    void _on_enter();
    void _on_leave();
    void _on_click();

    QString kind;
    Palette palette_;
    QFont font_;
    std::function<void()> command;
    QString text_;
    QColor bg_;
    bool _enabled = true;
    bool _hover = false;
    bool pressed_ = false;
};

}  // namespace trimlet::dashboard
