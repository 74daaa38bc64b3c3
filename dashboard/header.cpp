#include "dashboard/header.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include "dashboard/round_button.h"
#include "dashboard/texts.h"
#include "dashboard/theme.h"

namespace trimlet::dashboard {

namespace {

struct Dot {
    int x, y, r;
};
constexpr Dot DOTS[] = {{20, 34, 5}, {34, 26, 3}, {34, 42, 4}, {48, 34, 3},
                        {20, 58, 3}, {34, 58, 5}, {48, 50, 4}, {48, 66, 3}};

constexpr int PILL_TOP = 32;
constexpr int PILL_BOTTOM = 60;
constexpr int PILL_RIGHT_GAP = 20;
// The pill widget always covers this much of the header, left of the pill's right edge, so
// that a change of the pill's width never moves the widget (which would make the header
// paint what the widget uncovers). Wider than any pill: 6 x 59 characters + 46.
constexpr int PILL_AREA = 400;

// Text with its left edge at x, vertically centred on y.
void _text_at(QPainter& p, int x, int y, const QString& text, const QFont& font, const QColor& c) {
    p.setFont(font);
    p.setPen(c);
    p.drawText(QRectF(x, y - 50, 2000, 100), Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace

int band_left(int w, int i) noexcept {
    return static_cast<int>(static_cast<long long>(w) * i / HEADER_BANDS);
}

int band_right(int w, int i) noexcept { return band_left(w, i + 1) + 1; }

// ---- StatusPill -------------------------------------------------------------------------

StatusPill::StatusPill(Header* header) : QWidget(header), header_(header) {
    // Opaque: the pill paints the header's picture behind its rounded ends itself, so that
    // repainting it never asks the header to paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    show_state(std::nullopt);
}

int StatusPill::width_for(const QString& text) noexcept {
    return std::max(150, 6 * static_cast<int>(text.size()) + 46);
}

void StatusPill::show_state(std::optional<long> running_pid, int w) {
    pid_ = running_pid;
    if (pid_) {
        text_ = QString::fromUtf8(texts::PILL_RUNNING).arg(*pid_);
        dot_ = colour(DOT_RUNNING);
    } else {
        text_ = QString::fromUtf8(texts::PILL_STOPPED);
        dot_ = colour(DOT_STOPPED);
    }
    place(w);
}

void StatusPill::place(int w) {
    if (w <= 0) w = header_->width() > 0 ? header_->width() : DEFAULT_WIDTH;
    pill_width_ = width_for(text_);
    const int x2 = w - PILL_RIGHT_GAP;
    const QRect spot(x2 - PILL_AREA, PILL_TOP, PILL_AREA + 1, PILL_BOTTOM - PILL_TOP + 1);
    if (geometry() != spot) setGeometry(spot);
    update();
}

QRect StatusPill::pill_rect() const {
    const int x2 = x() + PILL_AREA;
    return QRect(QPoint(x2 - pill_width_, PILL_TOP), QPoint(x2, PILL_BOTTOM));
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& bg = header_->background();
    if (!bg.isNull()) {
        const qreal dpr = bg.devicePixelRatio();
        const QRect source(QPointF(pos() * dpr).toPoint(), QSizeF(size() * dpr).toSize());
        p.drawPixmap(rect(), bg, source);
    } else {
        p.fillRect(rect(), colour(NAVY_LIGHT));
    }
    // From here on, coordinates relative to the pill's box.
    p.translate(PILL_AREA - pill_width_, 0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour(WHITE));
    p.drawPath(RoundButton::_round_rect(0, 0, pill_width_, PILL_BOTTOM - PILL_TOP, 14));
    p.setBrush(dot_);
    p.drawEllipse(QRectF(14, 42 - PILL_TOP, 8, 8));
    _text_at(p, 30, 46 - PILL_TOP, text_, sans(9), colour(NAVY));
}

// ---- Header -----------------------------------------------------------------------------

Header::Header(QWidget* parent) : QWidget(parent) {
    setFixedHeight(HEADER_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    pill_ = new StatusPill(this);
}

void Header::_paint_header() {
    const int w = width() > 0 ? width() : DEFAULT_WIDTH;
    const int h = HEADER_HEIGHT;
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(QSize(w, h) * dpr);
    pm.setDevicePixelRatio(dpr);
    {
        QPainter p(&pm);
        for (int i = 0; i < HEADER_BANDS; ++i) {
            const QColor c = colour(
                _mix(NAVY_DARK, NAVY_LIGHT, static_cast<double>(i) / (HEADER_BANDS - 1)).c_str());
            p.fillRect(QRect(band_left(w, i), 0, band_right(w, i) - band_left(w, i), h), c);
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(LIME));
        for (const Dot& d : DOTS) p.drawEllipse(QPointF(d.x, d.y), d.r, d.r);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QString brand = QString::fromUtf8(texts::BRAND_WORD);
        // The second run starts where the first ends (x = 124 in Segoe UI), so that the two
        // runs read as one word whatever font stands in for it.
        const QString first = brand.left(texts::BRAND_SPLIT);
        const int second_x = 72 + QFontMetrics(sans(19), &pm).horizontalAdvance(first);
        _text_at(p, 72, 34, first, sans(19), colour(WHITE));
        _text_at(p, second_x, 34, brand.mid(texts::BRAND_SPLIT), sans(19), colour(ORANGE));
        _text_at(p, 72, 62, QString::fromUtf8(texts::PRODUCT_LINE), mono(9), colour(WHITE));
        _text_at(p, 194, 62, QString::fromUtf8(texts::TAGLINE), sans(9), colour(TAGLINE_INK));
    }
    background_ = pm;
    update();
}

void Header::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    _paint_header();
    pill_->place(width());
}

void Header::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (background_.isNull()) _paint_header();
    p.drawPixmap(e->rect(), background_,
                 QRectF(QPointF(e->rect().topLeft()) * background_.devicePixelRatio(),
                        QSizeF(e->rect().size()) * background_.devicePixelRatio()));
}

}  // namespace trimlet::dashboard
