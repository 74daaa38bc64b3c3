// A read-only combo box in the flat look: the style sheet draws the field, and the box paints
// its own NAVY arrow. GUI thread only.
#pragma once

#include <QComboBox>

namespace trimlet::dashboard {

class FlatComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit FlatComboBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace trimlet::dashboard
