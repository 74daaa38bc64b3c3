/*
 * Builds the dashboard's fonts, colour blends, shared style sheet and small pre-styled widgets
 * from the #rrggbb palette strings in theme.h. _mix decodes each colour two hex digits at a time
 * through _channel, blends the channels and writes a new #rrggbb string. _styles swaps palette
 * values into the %NAME% tokens of one Qt style sheet. The factories build per-widget sheets from
 * the same constants and return a new widget made with the given parent. Nothing is kept between
 * calls.
 */
#include "dashboard/theme.h"

#include <cstdio>
#include <stdexcept>

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace trimlet::dashboard {

namespace {

// Reads the two hex digits at at and at + 1 as one value from 0 to 255, high digit first. Either
// case of letter is accepted, and any other character throws invalid_argument naming the whole
// text. Indexing is unchecked, so the caller must know at + 1 lies inside hex.
int _channel(std::string_view hex, std::size_t at) {
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a #rrggbb colour: " + std::string(hex));
    };
    // For "e6" this gives 14 * 16 + 6 = 230.
    return digit(hex[at]) * 16 + digit(hex[at + 1]);
}

}  // namespace

QFont sans(int points, bool bold) {
    QFont f(QString::fromLatin1(SANS), points, bold ? QFont::Bold : QFont::Normal);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont mono(int points) {
    QFont f(QString::fromLatin1(mono_family()), points);
    f.setStyleHint(QFont::Monospace);
    return f;
}

// Both inputs are checked for shape, 7 characters with a leading '#', before any digit is read.
// Bad digits are caught later by _channel. Channel k is read at offset 1 + 2k, so offsets 1, 3 and
// 5.
std::string _mix(std::string_view c1, std::string_view c2, double t) {
    if (c1.size() != 7 || c1[0] != '#' || c2.size() != 7 || c2[0] != '#')
        throw std::invalid_argument("not a #rrggbb colour: " + std::string(c1) + ", " +
                                    std::string(c2));
    // Seven characters plus the terminator. The array converts to the returned std::string.
    char out[8];
    int channels[3];
    for (int k = 0; k < 3; ++k) {
        const int a = _channel(c1, 1 + 2 * k);
        const int b = _channel(c2, 1 + 2 * k);
        // Blending "#000000" with "#ffffff" at t = 0.5 gives 127.5, cut to 127, so "#7f7f7f". At t
        // = 1.5 it gives 382, clamped to 255. At t = -0.1 it gives -25.5, cut to -25 and clamped
        // to 0.
        const int v = static_cast<int>(a + (b - a) * t);  // cut toward zero
        channels[k] = v < 0 ? 0 : (v > 255 ? 255 : v);    // t outside 0..1 stays a colour
    }
    // %02x writes lower-case digits, matching the palette's convention.
    std::snprintf(out, sizeof out, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
    return out;
}

// The sheet uses %NAME% tokens instead of QString::arg because the same colour appears many times.
QString _styles() {
    const QString sheet = QStringLiteral(R"(
QLineEdit {
    background: %CARD%; color: %INK%; border: 1px solid %LINE_DK%; border-radius: 0;
    padding: 6px; selection-background-color: %ORANGE%; selection-color: #ffffff;
}
QLineEdit:focus { border-color: %ORANGE%; }
QAbstractSpinBox {
    background: %CARD%; color: %INK%; border: 1px solid %LINE_DK%; border-radius: 0;
    padding: 5px; selection-background-color: %ORANGE%; selection-color: #ffffff;
}
QAbstractSpinBox:focus { border-color: %LINE_DK%; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
    background: %CARD%; border: none; width: 16px;
}
QAbstractSpinBox::up-arrow, QAbstractSpinBox::down-arrow { image: none; width: 0; height: 0; }
QComboBox {
    background: %CARD%; color: %INK%; border: 1px solid %LINE_DK%; border-radius: 0;
    padding: 5px;
}
QComboBox:focus, QComboBox:on { border-color: %ORANGE%; }
QComboBox::drop-down { background: %CARD%; border: none; width: 20px; }
QComboBox::down-arrow { image: none; width: 0; height: 0; }
QComboBox QAbstractItemView {
    background: %CARD%; color: %INK%; border: 1px solid %LINE_DK%; outline: 0;
    selection-background-color: %ORANGE%; selection-color: #ffffff;
}
QCheckBox { color: %INK_2%; spacing: 6px; }
QCheckBox[surface="card"], QCheckBox[surface="card"]:hover { background: %CARD%; }
QCheckBox[surface="page"], QCheckBox[surface="page"]:hover { background: %BG%; }
QListWidget {
    background: %CARD%; color: %INK%; border: none; outline: 0;
}
QListWidget::item { padding: 2px 0; border: none; }
QListWidget::item:selected, QListWidget::item:selected:active,
QListWidget::item:selected:!active { background: %ORANGE%; color: #ffffff; }
)");
    QString s = sheet;
    const std::pair<const char*, const char*> names[] = {
        {"%CARD%", CARD},       {"%INK%", INK},       {"%INK_2%", INK_2},
        {"%LINE_DK%", LINE_DK}, {"%ORANGE%", ORANGE}, {"%BG%", BG},
    };
    // replace changes every occurrence. The closing % keeps %INK% from matching inside %INK_2%, so
    // the order of the pairs does not matter.
    for (const auto& [key, value] : names)
        s.replace(QString::fromLatin1(key), QString::fromLatin1(value));
    return s;
}

// The triangle is 8 wide and 4 tall. With up and centre (10, 10), the base runs from (6, 12) to
// (14, 12) and the apex is at (10, 8), since y grows downward.
void paint_arrow(QPainter& p, const QRectF& box, bool up) {
    const qreal half = 4, height = 4;
    const QPointF c = box.center();
    const qreal tip = up ? -height / 2 : height / 2;
    const QPolygonF tri({QPointF(c.x() - half, c.y() - tip), QPointF(c.x() + half, c.y() - tip),
                         QPointF(c.x(), c.y() + tip)});
    // save and restore hand the caller's pen, brush and render hints back unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(NAVY));
    p.drawPolygon(tri);
    p.restore();
}

QFrame* card(QWidget* parent) {
    auto* f = new QFrame(parent);
    // The object name is what the QFrame#card selector below matches.
    f->setObjectName(QStringLiteral("card"));
    // The selector names this frame alone so that the border does not reach its children.
    f->setStyleSheet(QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; }")
                         .arg(QString::fromLatin1(CARD), QString::fromLatin1(LINE)));
    f->setAutoFillBackground(true);
    return f;
}

QLabel* text_label(QWidget* parent, const QString& text, const char* fg) {
    auto* l = new QLabel(text, parent);
    // The transparent background lets the parent's colour show, so one label works on both card
    // and page.
    l->setFont(sans(9));
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(QString::fromLatin1(fg)));
    return l;
}

QLabel* section_label(QWidget* parent, const QString& text, const char* bg) {
    // The text is upper-cased here, so callers pass it in normal case.
    auto* l = new QLabel(text.toUpper(), parent);
    l->setFont(mono(8));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }")
                         .arg(QString::fromLatin1(INK_3), QString::fromLatin1(bg)));
    return l;
}

}  // namespace trimlet::dashboard
