/*
 * TextSpinBox keeps its field as typed text and parses it anew through parse_number on each use.
 * whole, stepBy, stepEnabled and bring_into_range then truncate toward zero and clamp with _clamp.
 * validate accepts anything, and text outside the range is corrected when editing finishes.
 */
#include "dashboard/text_spin_box.h"

#include "dashboard/theme.h"

#include <cmath>

#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace trimlet::dashboard {

std::optional<double> parse_number(const QString& text) {
    // Accepts "2.", ".5" and "1e3"; rejects "1e", "." and empty text.
    static const QRegularExpression re(
        QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // An exponent that overflows a double yields no value.
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

TextSpinBox::TextSpinBox(QWidget* parent, int minimum, int maximum, int chars)
    : QAbstractSpinBox(parent), min_(minimum), max_(maximum), chars_(chars) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractSpinBox::editingFinished, this, &TextSpinBox::bring_into_range);
}

void TextSpinBox::set_text_value(const QString& text) {
    lineEdit()->setText(text);
    update();
}

long long TextSpinBox::_clamp(double v) const {
    const double cut = std::trunc(v);
    // With range 0..60: 2.9 gives 2, -0.5 gives 0, and 75 gives 60.
    if (cut < min_) return min_;
    if (cut > max_) return max_;
    return static_cast<long long>(cut);
}

std::optional<long long> TextSpinBox::whole() const {
    const auto n = parse_number(text_value());
    if (!n) return std::nullopt;
    return _clamp(*n);
}

void TextSpinBox::stepBy(int steps) {
    const auto n = parse_number(text_value());
    // On a field without a number, both arrows land on the minimum: up goes from min - 1 plus one
    // step, and down goes from min less one and is clamped back to min.
    const double from = n ? std::trunc(*n) : static_cast<double>(min_) - (steps > 0 ? 1 : 0);
    const long long v = _clamp(from + steps);
    lineEdit()->setText(QString::number(v));
    update();
}

QAbstractSpinBox::StepEnabled TextSpinBox::stepEnabled() const {
    const auto n = parse_number(text_value());
    // A field without a number keeps both arrows live, so stepping can fill it.
    if (!n) return StepUpEnabled | StepDownEnabled;
    StepEnabled e = StepNone;
    if (std::trunc(*n) < max_) e |= StepUpEnabled;
    if (std::trunc(*n) > min_) e |= StepDownEnabled;
    return e;
}

QValidator::State TextSpinBox::validate(QString&, int&) const { return QValidator::Acceptable; }

void TextSpinBox::bring_into_range() {
    const auto n = parse_number(text_value());
    // Values below max + 1 truncate into the range and stay as typed. With maximum 60, 60.5 stays
    // and 61 becomes 60; with minimum 1, 0.5 becomes 1.
    if (n && (*n < min_ || *n >= max_ + 1.0)) lineEdit()->setText(QString::number(_clamp(*n)));
}

void TextSpinBox::paintEvent(QPaintEvent* e) {
    QAbstractSpinBox::paintEvent(e);
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    QPainter p(this);
    paint_arrow(p, style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxUp, this),
                true);
    paint_arrow(p, style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxDown, this),
                false);
}

QSize TextSpinBox::sizeHint() const {
    ensurePolished();
    const QFontMetrics fm(font());
    // Room for chars zero digits; the style adds the frame and the arrow buttons.
    const int text_w = fm.horizontalAdvance(QLatin1Char('0')) * chars_;
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize content(text_w + 4, fm.height());
    QSize hint = style()->sizeFromContents(QStyle::CT_SpinBox, &opt, content, this);
    return hint;
}

}  // namespace trimlet::dashboard
