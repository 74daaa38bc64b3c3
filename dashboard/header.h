// The 92-pixel header: gradient bands, the eight dots, the brand word, the product line and
// the tagline, painted once per size into a cached picture; and the status pill, a child
// widget of its own, so that a status refresh repaints the pill alone. GUI thread only.
#pragma once

#include <optional>

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace trimlet::dashboard {

inline constexpr int HEADER_HEIGHT = 92;
inline constexpr int HEADER_BANDS = 60;
inline constexpr int DEFAULT_WIDTH = 940;  // width used while the header has none yet

// Left and right edges of band i (0..59) at header width w; each band overlaps the next by
// one pixel and the last reaches w.
int band_left(int w, int i) noexcept;
int band_right(int w, int i) noexcept;  // exclusive

class Header;

class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(Header* header);

    // Shows a running watcher with this identifier, or a stopped one; places the pill for a
    // header of width w (0: the header's width, else 940) and repaints the pill alone.
    void show_state(std::optional<long> running_pid, int w = 0);

    // Places the pill, showing its current state, for a header of width w (0 as above).
    void place(int w = 0);

    const QString& text() const noexcept { return text_; }
    // The pill's box (x1, y1)-(x2, y2) in header coordinates.
    QRect pill_rect() const;
    QColor dot() const { return dot_; }
    int pill_width() const noexcept { return pill_width_; }

    // Pill width for a text: max(150, 6 x characters + 46).
    static int width_for(const QString& text) noexcept;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Header* header_;
    std::optional<long> pid_;
    QString text_;
    QColor dot_;
    int pill_width_ = 0;
};

class Header : public QWidget {
    Q_OBJECT
public:
    explicit Header(QWidget* parent);

    StatusPill* pill() const noexcept { return pill_; }
    const QPixmap& background() const noexcept { return background_; }

    // Repaints the whole header (bands, dots, texts, pill) for its current size.
    void _paint_header();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPixmap background_;
    StatusPill* pill_;
};

}  // namespace trimlet::dashboard
