/*
 * StatusLine replaces QLabel's painting: paintEvent draws shown_text, which is the label's text
 * cut with a right ellipsis to the width of contentsRect, in the label's font and foreground
 * colour.
 */
#include "dashboard/status_line.h"

#include <QPainter>

#include "dashboard/theme.h"

namespace trimlet::dashboard {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setFont(sans(9));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                      .arg(QString::fromLatin1(INK_3)));
    // Takes the width the footer can spare, however long the message; never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString StatusLine::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    // TextSingleLine keeps line breaks in a message from adding lines.
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown_text());
}

}  // namespace trimlet::dashboard
