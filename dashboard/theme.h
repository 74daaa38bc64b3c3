// The window's palette, fonts and flat looks, and the small building blocks shared by its
// parts (the white card, the section caption, the colour blend). GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace trimlet::dashboard {

// Palette: #rrggbb, lower-case digits.
inline constexpr const char* NAVY_DARK = "#132942";
inline constexpr const char* NAVY = "#1e3a5f";
inline constexpr const char* NAVY_LIGHT = "#2c5282";
inline constexpr const char* ORANGE = "#e67e22";
inline constexpr const char* ORANGE_DK = "#d35400";
inline constexpr const char* LIME = "#c8f060";
inline constexpr const char* BG = "#f8fafc";
inline constexpr const char* CARD = "#ffffff";
inline constexpr const char* LINE = "#e2e8f0";
inline constexpr const char* LINE_DK = "#cbd5e1";
inline constexpr const char* INK = "#1e293b";
inline constexpr const char* INK_2 = "#475569";
inline constexpr const char* INK_3 = "#94a3b8";
inline constexpr const char* GREEN = "#16a34a";
inline constexpr const char* RED = "#dc2626";

// Colours used in one place each.
inline constexpr const char* WHITE = "#ffffff";
inline constexpr const char* MUTED_FILL = "#f1f5f9";  // secondary hover, every disabled button
inline constexpr const char* GHOST_HOVER = "#e9eef5";
inline constexpr const char* DANGER_HOVER = "#fef2f2";
inline constexpr const char* DANGER_BORDER = "#fecaca";
inline constexpr const char* TAGLINE_INK = "#a9bcd4";
inline constexpr const char* DOT_RUNNING = "#4ade80";
inline constexpr const char* DOT_STOPPED = "#94a3b8";

// Font families. Where a family is not installed the toolkit substitutes one of the same
// kind (sans-serif, monospace); sizes and weights stay.
inline constexpr const char* SANS = "Segoe UI";
const char* mono_family() noexcept;  // "Cascadia Mono" on Windows, "Consolas" elsewhere

QFont sans(int points, bool bold = false);
QFont mono(int points);

// Blend of two #rrggbb colours: t = 0 gives c1, t = 1 gives c2; every channel is cut down
// to its whole part (not rounded). Throws std::invalid_argument for a text that is not
// #rrggbb.
std::string _mix(std::string_view c1, std::string_view c2, double t);

inline QColor colour(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// The style sheet of the toolkit's own controls: flat entry fields, spin boxes, combo boxes,
// check boxes on a card (property surface=card) and on the page (surface=page), the list.
QString _styles();

// The arrow of a spin box or combo box: a small NAVY triangle centred in box, the same in
// every state (also at the end of a spin box's range). (The style sheet leaves these arrows
// out; the controls paint them.)
void paint_arrow(QPainter& p, const QRectF& box, bool up);

// A new white panel with a 1-pixel LINE border, the same whether or not a child has focus.
QFrame* card(QWidget* parent);

// A new label: text in fg on its parent's background, SANS 9.
QLabel* text_label(QWidget* parent, const QString& text, const char* fg);

// A new caption label: text in upper case, left-aligned, INK_3 on bg, MONO 8.
QLabel* section_label(QWidget* parent, const QString& text, const char* bg = BG);

}  // namespace trimlet::dashboard
