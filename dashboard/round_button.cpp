/*
 * RoundButton paints the shape from _round_rect in colours that current_look picks from the kind's
 * palette and the hover and enabled flags. Enter, leave and set_enabled change those flags and
 * call _draw, which refreshes the cursor and schedules a repaint. A left press followed by a left
 * release inside the button runs the command through _on_click.
 */
#include "dashboard/round_button.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <QMouseEvent>
#include <QPainter>

#include "dashboard/theme.h"

namespace trimlet::dashboard {

namespace {

QWidget* _checked(std::string_view kind, QWidget* parent) {
    // Called in the base-class initialiser, so an unknown kind throws before the QWidget is built.
    if (kind != "primary" && kind != "secondary" && kind != "ghost" && kind != "danger")
        throw std::invalid_argument("unknown button kind: " + std::string(kind));
    return parent;
}

RoundButton::Palette _palette_for(std::string_view kind, const QColor& bg) {
    if (kind == "primary") return {colour(ORANGE), colour(ORANGE_DK), colour(WHITE), QColor()};
    if (kind == "ghost") return {bg, colour(GHOST_HOVER), colour(INK_2), QColor()};
    if (kind == "danger")
        return {colour(CARD), colour(DANGER_HOVER), colour(RED), colour(DANGER_BORDER)};
    // Only the secondary kind reaches here, since _checked has already refused every other kind.
    return {colour(CARD), colour(MUTED_FILL), colour(NAVY), colour(LINE_DK)};
}

}  // namespace

QPainterPath RoundButton::_round_rect(qreal x1, qreal y1, qreal x2, qreal y2, qreal r) {
    const std::array<QPointF, 12> pts = {{
        {x1 + r, y1},
        {x2 - r, y1},
        {x2, y1},
        {x2, y1 + r},
        {x2, y2 - r},
        {x2, y2},
        {x2 - r, y2},
        {x1 + r, y2},
        {x1, y2},
        {x1, y2 - r},
        {x1, y1 + r},
        {x1, y1},
    }};
    const auto mid = [](QPointF a, QPointF b) { return (a + b) / 2.0; };
    const std::size_t n = pts.size();
    QPainterPath path;
    // The path starts at the midpoint between the top-left corner point and the point after it,
    // (x1 + r/2, y1), and each curve ends on the next midpoint. For r = 8 at (1, 1), the corner
    // curve runs from (1, 5) through control (1, 1) to (5, 1).
    path.moveTo(mid(pts[n - 1], pts[0]));
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF& q = pts[i];
        const QPointF& next = pts[(i + 1) % n];
        path.quadTo(q, mid(q, next));
    }
    path.closeSubpath();
    return path;
}

RoundButton::RoundButton(QWidget* parent, const QString& text, std::function<void()> command,
                         std::string_view kind, int width, int height, const char* bg)
    : QWidget(_checked(kind, parent)),
      kind(QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size()))),
      command(std::move(command)),
      text_(text),
      bg_(colour(bg ? bg : BG)) {
    palette_ = _palette_for(kind, bg_);
    font_ = sans(9, kind == "primary");
    // "Save settings" has 13 characters: 8 x 13 + 30 = 134 pixels. "Delete" gives 78, so it gets
    // 96.
    if (width <= 0) width = std::max<int>(96, 8 * static_cast<int>(text.size()) + 30);
    setFixedSize(width, height);
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rectangle with bg_ first, so nothing beneath needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover, false);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
}

RoundButton::Palette RoundButton::current_look() const {
    // A disabled button ignores hover and draws in muted colours.
    if (!_enabled) return {colour(MUTED_FILL), colour(MUTED_FILL), colour(INK_3), colour(LINE)};
    const QColor fill = _hover ? palette_.hover : palette_.fill;
    return {fill, palette_.hover, palette_.text,
            palette_.border.isValid() ? palette_.border : fill};
}

void RoundButton::_draw() {
    setCursor(_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void RoundButton::paintEvent(QPaintEvent*) {
    const Palette look = current_look();
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.fillRect(rect(), bg_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(look.border, 1));
    p.setBrush(look.fill);
    // Half a pixel in, so that the 1-pixel outline covers whole pixels 1 and w - 2.
    p.translate(0.5, 0.5);
    p.drawPath(_round_rect(1, 1, w - 2, h - 2, 8));
    p.translate(-0.5, -0.5);
    p.setPen(look.text);
    p.setFont(font_);
    // Centred on (w / 2, h / 2 + 1).
    p.drawText(QRectF(0, 1, w, h), Qt::AlignCenter, text_);
}

void RoundButton::enterEvent(QEnterEvent*) { _on_enter(); }
void RoundButton::leaveEvent(QEvent*) { _on_leave(); }

void RoundButton::_on_enter() {
    _hover = true;
    _draw();
}

void RoundButton::_on_leave() {
    _hover = false;
    _draw();
}

void RoundButton::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void RoundButton::mouseReleaseEvent(QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) pressed_ = false;
    e->accept();
    if (click) _on_click();
}

void RoundButton::_on_click() {
    // A disabled button still accepts the mouse events but runs nothing.
    if (_enabled && command) command();
}

void RoundButton::set_enabled(bool enabled) {
    _enabled = enabled;
    _draw();
}

}  // namespace trimlet::dashboard
