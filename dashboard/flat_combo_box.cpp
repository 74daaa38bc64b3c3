/*
 * A read-only combo box: the base class draws everything first, and then the box paints its own
 * arrow over the arrow area that the current style reports.
 */
#include "dashboard/flat_combo_box.h"

#include <QPainter>
#include <QStyleOptionComboBox>

#include "dashboard/theme.h"

namespace trimlet::dashboard {

FlatComboBox::FlatComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void FlatComboBox::paintEvent(QPaintEvent* e) {
    QComboBox::paintEvent(e);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QPainter p(this);
    paint_arrow(p,
                style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this),
                false);
}

}  // namespace trimlet::dashboard
