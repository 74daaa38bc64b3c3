// A spin box that holds free text: it shows what it is given (a file's 2.5 stays 2.5, an
// empty field stays empty) while its arrows step whole numbers within [minimum, maximum].
// A number typed outside the range is brought into it when editing ends. GUI thread only.
#pragma once

#include <optional>

#include <QAbstractSpinBox>
#include <QLineEdit>

namespace trimlet::dashboard {

// A decimal number spelled by text (white space around it ignored; an optional sign, a
// fraction and an exponent allowed), else no value.
std::optional<double> parse_number(const QString& text);

class TextSpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    // chars: how many digits the field is wide.
    TextSpinBox(QWidget* parent, int minimum, int maximum, int chars);

    QString text_value() const { return lineEdit()->text(); }
    void set_text_value(const QString& text);
    QLineEdit* editor() const { return lineEdit(); }

    // The field's number cut toward zero and brought into the range; no value while the
    // field holds no number.
    std::optional<long long> whole() const;

    // A number outside the range is replaced by the nearest bound; other text stays.
    void bring_into_range();

    int minimum() const noexcept { return min_; }
    int maximum() const noexcept { return max_; }

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StepEnabled stepEnabled() const override;
    void paintEvent(QPaintEvent* e) override;

private:
    long long _clamp(double v) const;

    int min_, max_, chars_;
};

}  // namespace trimlet::dashboard
