// The hand-drawn parts: colour blend, rounded outline, RoundButton, header bands, dots, pill.
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <QEnterEvent>
#include <QImage>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

#include "dashboard/header.h"
#include "dashboard/round_button.h"
#include "dashboard/theme.h"
#include "test_classes.h"

namespace trimlet::dashboard::testing {

namespace {

// Tests the dashboard's hand-painted widgets by rendering them with grab() and reading pixel
// colours back, as well as checking their sizes, states and callbacks. Free helpers turn pixels
// into hex text, measure how far a colour is blended from a fill toward an ink, send enter and
// leave events, and count paint events. In LookTests, each slot ending in _data fills a table, and
// QTest runs the slot of the same name once per row. The checks cover the _mix blend,
// RoundButton's outline, size, per-kind colours, hover and clicks, and the Header's sixty bands,
// dots and texts. They also cover the StatusPill's text, width and repaints, and make_look_tests
// hands a new LookTests to its caller.
QColor pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
// QColor::name with HexRgb gives lower-case "#rrggbb" without alpha, so every expected colour
// compared with it below must be written in lower case.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// How much of ink laid over fill the colour c shows (0: fill, 1: ink), read from the channel in
// which the two differ most; -1 when c is no such blend (a channel more than 2 away from it).
double coverage(const QColor& c, const QColor& fill, const QColor& ink) {
    const int f[3] = {fill.red(), fill.green(), fill.blue()};
    const int k[3] = {ink.red(), ink.green(), ink.blue()};
    const int v[3] = {c.red(), c.green(), c.blue()};
    // The channel where ink and fill differ most gives the finest step for t; on a tie the earlier
    // channel is kept, so white fill with black ink reads from red.
    int widest = 0;
    for (int i = 1; i < 3; ++i)
        if (std::abs(k[i] - f[i]) > std::abs(k[widest] - f[widest])) widest = i;
    // Ink and fill equal in their widest channel means they are the same colour, where no fraction
    // is defined, so nothing counts as a blend of them.
    if (k[widest] == f[widest]) return -1;
    // Example: fill #ffffff, ink #000000 and c #808080 give t = (128 − 255) / (0 − 255) ≈ 0.498; t
    // is not clamped, so a colour past the ink gives more than 1.
    const double t = double(v[widest] - f[widest]) / (k[widest] - f[widest]);
    for (int i = 0; i < 3; ++i)
        if (std::abs(v[i] - (f[i] + t * (k[i] - f[i]))) > 2) return -1;
    return t;
}

// Delivered at once by sendEvent at local point (5, 5), so the widget's hover state has already
// changed when this returns; no real pointer moves.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w, &e);
}
// The matching leave event, also handled before this returns.
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The test sets this back to zero after setup, so only paints caused by the steps under test
    // are counted.
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // Returning false passes every event on to the widget, so counting does not change what
        // gets drawn.
        return false;
    }
};

}  // namespace

class LookTests : public QObject {
    Q_OBJECT
private slots:
    void mix_data() {
        QTest::addColumn<QString>("c1");
        QTest::addColumn<QString>("c2");
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start") << NAVY_DARK << NAVY_LIGHT << 0.0 << NAVY_DARK;
        QTest::newRow("end") << NAVY_DARK << NAVY_LIGHT << 1.0 << NAVY_LIGHT;
        // _mix cuts each channel down instead of rounding, as the rows with plain numbers below
        // show.
        QTest::newRow("half is cut, not rounded") << NAVY_DARK << NAVY_LIGHT << 0.5 << "#1f3d62";
        // 255 − 0.5·255 = 127.5 is cut to 127 (#7f): a falling channel is cut downward too, not
        // toward the start colour.
        QTest::newRow("falling channels cut down") << "#ffffff"
                                                   << "#000000" << 0.5 << "#7f7f7f";
        // Upper-case digits are accepted: 255 − 0.25·255 = 191.25 becomes 191 (#bf), and the
        // result comes back in lower case.
        QTest::newRow("upper-case input") << "#FFFFFF"
                                          << "#000000" << 0.25 << "#bfbfbf";
        // 1/59 is the step between neighbouring header bands, so this row pins the second band's
        // colour.
        QTest::newRow("first band step") << NAVY_DARK << NAVY_LIGHT << 1.0 / 59 << "#132943";
        // Per channel: red 0 + 25.5 → 25 (#19), green 255 − 25.5 = 229.5 → 229 (#e5), blue 16 +
        // 1.6 = 17.6 → 17 (#11).
        QTest::newRow("mixed directions") << "#00ff10"
                                          << "#ff0020" << 0.1 << "#19e511";
    }
    void mix() {
        QFETCH(QString, c1);
        QFETCH(QString, c2);
        QFETCH(double, t);
        QFETCH(QString, expected);
        // _mix takes and returns std::string, so the Qt strings are converted both ways around the
        // call.
        QCOMPARE(QString::fromStdString(_mix(c1.toStdString(), c2.toStdString(), t)), expected);
    }
    void mix_refuses_other_texts_data() {
        QTest::addColumn<QString>("c1");
        // Each row breaks the "#" plus six hex digits form in one way: no hash, five digits, or a
        // digit outside hex.
        QTest::newRow("no hash") << "1e3a5f0";
        QTest::newRow("short") << "#1e3a5";
        QTest::newRow("not hex") << "#1e3a5g";
    }
    void mix_refuses_other_texts() {
        QFETCH(QString, c1);
        // Only the first colour is malformed; the second is a theme colour, so the exception must
        // come from checking c1.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, _mix(c1.toStdString(), NAVY, 0.5));
    }

    void outline_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("r");
        QTest::newRow("button") << QRectF(QPointF(1, 1), QPointF(166, 32)) << 8.0;
        QTest::newRow("pill") << QRectF(QPointF(700, 32), QPointF(850, 60)) << 14.0;
        QTest::newRow("square") << QRectF(QPointF(0, 0), QPointF(40, 40)) << 10.0;
    }
    void outline() {
        QFETCH(QRectF, box);
        QFETCH(qreal, r);
        // _round_rect takes the four edge coordinates rather than a QRectF; for these rows right()
        // and bottom() equal the second corner point.
        const QPainterPath path =
            RoundButton::_round_rect(box.left(), box.top(), box.right(), box.bottom(), r);
        // Starts half a corner size after the top-left corner, on the top side.
        QCOMPARE(QPointF(path.elementAt(0)), QPointF(box.left() + r / 2, box.top()));
        // Touches every side of the box and never leaves it.
        QCOMPARE(path.boundingRect(), box);
        // Sides stay straight from r/2 after one corner to r/2 before the next ...
        const qreal e = 0.01;
        // Each probe sits 0.01 inside a side and half a pixel past where the straight part should
        // begin, so it fails if a corner curve reaches more than r/2 along the side.
        QVERIFY(path.contains(QPointF(box.left() + r / 2 + 0.5, box.top() + e)));
        QVERIFY(path.contains(QPointF(box.right() - r / 2 - 0.5, box.top() + e)));
        QVERIFY(path.contains(QPointF(box.right() - e, box.top() + r / 2 + 0.5)));
        QVERIFY(path.contains(QPointF(box.left() + e, box.bottom() - r / 2 - 0.5)));
        // ... and every corner is cut: the curve passes r/8 in from the corner on both axes.
        const QPointF corners[] = {box.topLeft(), box.topRight(), box.bottomRight(),
                                   box.bottomLeft()};
        for (const QPointF& c : corners) {
            // inward is (1, 1) at top-left, (−1, 1) at top-right, (−1, −1) at bottom-right and (1,
            // −1) at bottom-left: along the diagonal into the box.
            const QPointF inward((c.x() == box.left() ? 1 : -1), (c.y() == box.top() ? 1 : -1));
            // For the button row (r = 8) at top-left, (1.8, 1.8) must be outside and (2.2, 2.2)
            // inside, so the curve crosses the diagonal at 1 + r/8 = 2 on both axes.
            QVERIFY(!path.contains(c + inward * (r / 8 - 0.2)));
            QVERIFY(path.contains(c + inward * (r / 8 + 0.2)));
        }
    }

    void button_width_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        // With width 0 the button sizes itself from its text: the rows fit max(96, 8·n + 30) for n
        // characters, so 8 characters give 94, raised to 96, 9 give 102 and 12 give 126.
        QTest::newRow("empty") << "" << 0 << 96;
        QTest::newRow("8 characters") << "Save all" << 0 << 96;
        QTest::newRow("9 characters") << "Save all!" << 0 << 102;
        QTest::newRow("12 characters") << "Save to disk" << 0 << 126;
        // A non-zero width is used as given, even with a longer text than any other row.
        QTest::newRow("given width wins") << "Save & start watcher" << 168 << 168;
    }
    void button_width() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, expected);
        QWidget parent;
        RoundButton b(&parent, text, {}, "secondary", width);
        QCOMPARE(b.width(), expected);
        // Height stays 34 whatever the text, and NoFocus keeps the button out of keyboard focus.
        QCOMPARE(b.height(), 34);
        QCOMPARE(b.focusPolicy(), Qt::NoFocus);
    }

    void unknown_kind_is_refused() {
        QWidget parent;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, RoundButton(&parent, "x", {}, "warning"));
        // The throw must happen before the button attaches itself to parent, so a failed
        // construction leaves no child behind.
        QVERIFY(parent.children().isEmpty());
    }

    void button_looks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("border");
        QTest::addColumn<int>("cursor");
        const int hand = Qt::PointingHandCursor;
        const int arrow = Qt::ArrowCursor;
        QTest::newRow("primary") << "primary" << true << false << ORANGE << ORANGE << hand;
        QTest::newRow("primary hover")
            << "primary" << true << true << ORANGE_DK << ORANGE_DK << hand;
        QTest::newRow("secondary") << "secondary" << true << false << CARD << LINE_DK << hand;
        QTest::newRow("secondary hover")
            << "secondary" << true << true << "#f1f5f9" << LINE_DK << hand;
        // The ghost kind paints fill and border in the background colour passed to the
        // constructor, so at rest its shape cannot be told from its surroundings.
        QTest::newRow("ghost shows the background") << "ghost" << true << false << "#fafbfc"
                                                    << "#fafbfc" << hand;
        QTest::newRow("ghost hover") << "ghost" << true << true << "#e9eef5"
                                     << "#e9eef5" << hand;
        QTest::newRow("danger") << "danger" << true << false << CARD << "#fecaca" << hand;
        QTest::newRow("danger hover") << "danger" << true << true << "#fef2f2"
                                      << "#fecaca" << hand;
        // Disabled buttons share one look whatever their kind or hover state, and show the arrow
        // cursor instead of the pointing hand.
        QTest::newRow("disabled") << "primary" << false << false << "#f1f5f9" << LINE << arrow;
        QTest::newRow("disabled under the pointer")
            << "danger" << false << true << "#f1f5f9" << LINE << arrow;
    }
    void button_looks() {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, hover);
        QFETCH(QString, fill);
        QFETCH(QString, border);
        QFETCH(int, cursor);
        QWidget parent;
        // The sample points suit this 120×34 size: column 0 and the corner pixel lie outside the
        // rounded shape, columns 1 and 118 on its border at mid-height, (6, 17) and (60, 4) in the
        // fill clear of the caption "Go".
        RoundButton b(&parent, "Go", {}, kind.toStdString(), 120, 34, "#fafbfc");
        // The state is set before the enter event, so the "disabled under the pointer" row has the
        // pointer arrive on a button that is already disabled.
        b.set_enabled(enabled);
        if (hover) enter(&b);
        const QImage img = b.grab().toImage();
        const int mid = 17;
        QCOMPARE(hex(pixel(img, 0, mid)), QStringLiteral("#fafbfc"));  // around the shape: bg
        QCOMPARE(hex(pixel(img, 0, 0)), QStringLiteral("#fafbfc"));
        QCOMPARE(hex(pixel(img, 1, mid)), border);
        QCOMPARE(hex(pixel(img, 118, mid)), border);
        QCOMPARE(hex(pixel(img, 6, mid)), fill);
        QCOMPARE(hex(pixel(img, 60, 4)), fill);
        QCOMPARE(int(b.cursor().shape()), cursor);
    }

    void caption_colour_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("ink");
        QTest::newRow("primary") << "primary" << true << "#ffffff";
        QTest::newRow("secondary") << "secondary" << true << NAVY;
        QTest::newRow("ghost") << "ghost" << true << INK_2;
        QTest::newRow("danger") << "danger" << true << RED;
        QTest::newRow("disabled") << "primary" << false << INK_3;
    }
    void caption_colour() {
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        QFETCH(QString, ink);
        QWidget parent;
        // Eight wide letters fill much of the scanned box, so some stroke pixel is likely to be
        // covered almost fully by ink.
        RoundButton b(&parent, "MMMMMMMM", {}, kind.toStdString(), 160, 34);
        b.set_enabled(enabled);
        const QImage img = b.grab().toImage();
        // The caption's strokes: the pixel farthest from the fill within the text's box is the
        // ink, or nearly so where the font's stems cover no pixel whole (FreeType without the
        // system's hinting, as for the Windows build's offscreen tests).
        const QColor fill = b.current_look().fill;
        auto distance = [](const QColor& a, const QColor& c) {
            return std::abs(a.red() - c.red()) + std::abs(a.green() - c.green()) +
                   std::abs(a.blue() - c.blue());
        };
        // Starting from the fill means a box with no caption pixels leaves far at the fill, whose
        // coverage of 0 fails the check.
        QColor far = fill;
        for (int y = 10; y < 26; ++y)
            for (int x = 30; x < 130; ++x)
                if (distance(pixel(img, x, y), fill) > distance(far, fill)) far = pixel(img, x, y);
        // Accepts a stroke pixel nine tenths or more of the way from fill to ink; a colour off
        // that line gives -1 and fails as well.
        const double t = coverage(far, fill, QColor(ink));
        QVERIFY2(t >= 0.9 && t <= 1.0, qPrintable(hex(far) + " for " + ink));
    }

    void hover_follows_the_pointer() {
        QWidget parent;
        RoundButton b(&parent, "Go", {}, "primary", 100);
        enter(&b);
        QVERIFY(b.hovered());
        b.set_enabled(false);
        // Disabled wins over hover: the disabled fill shows although the pointer is still on the
        // button.
        QCOMPARE(hex(b.grab().toImage().pixelColor(6, 17)), QStringLiteral("#f1f5f9"));
        // Re-enabling uses the hover flag kept from the earlier enter event, without a new enter
        // event.
        b.set_enabled(true);  // still under the pointer: the hover fill at once
        QCOMPARE(hex(b.grab().toImage().pixelColor(6, 17)), QString::fromLatin1(ORANGE_DK));
        leave(&b);
        QVERIFY(!b.hovered());
        // After leave, the resting primary fill returns.
        QCOMPARE(hex(b.grab().toImage().pixelColor(6, 17)), QString::fromLatin1(ORANGE));
    }

    void click_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("button");
        QTest::addColumn<QPoint>("release_at");
        QTest::addColumn<int>("runs");
        QTest::newRow("left click") << true << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        QTest::newRow("disabled") << false << int(Qt::LeftButton) << QPoint(10, 10) << 0;
        QTest::newRow("right button") << true << int(Qt::RightButton) << QPoint(10, 10) << 0;
        QTest::newRow("released outside") << true << int(Qt::LeftButton) << QPoint(200, 10) << 0;
    }
    void click() {
        QFETCH(bool, enabled);
        QFETCH(int, button);
        QFETCH(QPoint, release_at);
        QFETCH(int, runs);
        QWidget parent;
        int count = 0;
        RoundButton b(
            &parent, "Go", [&count] { ++count; }, "secondary", 100);
        b.set_enabled(enabled);
        const auto mb = static_cast<Qt::MouseButton>(button);
        QTest::mousePress(&b, mb, {}, QPoint(10, 10));
        QCOMPARE(count, 0);  // nothing happens on the press
        // (10, 10) lies inside the 100×34 button and (200, 10) outside it.
        QTest::mouseRelease(&b, mb, {}, release_at);
        // Only a left press and release both inside an enabled button run the callback, and then
        // once.
        QCOMPARE(count, runs);
    }

    void keys_do_not_activate() {
        QWidget parent;
        int count = 0;
        RoundButton b(
            &parent, "Go", [&count] { ++count; }, "primary", 100);
        // Space and Return are sent to a button that never takes focus; neither runs the callback.
        QTest::keyClick(&b, Qt::Key_Space);
        QTest::keyClick(&b, Qt::Key_Return);
        QCOMPARE(count, 0);
        QCOMPARE(b.focusPolicy(), Qt::NoFocus);
    }

    void header_bands_data() {
        QTest::addColumn<int>("width");
        // 940, 1001 and 1333 are not multiples of 60, so band edges fall between pixels and must
        // be floored.
        for (int w : {880, 940, 1001, 1333, 2560})
            QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    void header_bands() {
        QFETCH(int, width);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // Without margins the header fills the window's width, which the check on its width
        // confirms.
        layout->setContentsMargins(0, 0, 0, 0);
        Header* head = new Header(&window);
        layout->addWidget(head);
        window.resize(width, HEADER_HEIGHT);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(head->width(), width);
        const QImage img = head->grab().toImage();
        QCOMPARE(img.height(), 92);
        // Row 2 lies above every dot and text: only bands. Band i covers x from
        // floor(w * i / 60), and the next band starts where it ends.
        int band = 0;
        for (int x = 0; x < width; ++x) {
            while (band < 59 && x >= static_cast<long long>(width) * (band + 1) / 60) ++band;
            const QString expected =
                QString::fromStdString(_mix(NAVY_DARK, NAVY_LIGHT, band / 59.0));
            // QFAIL names the first wrong x, its colour and the expected band, instead of running
            // thousands of comparisons.
            if (hex(pixel(img, x, 2)) != expected)
                QFAIL(qPrintable(QStringLiteral("x=%1: %2, band %3 is %4")
                                     .arg(x)
                                     .arg(hex(pixel(img, x, 2)))
                                     .arg(band)
                                     .arg(expected)));
            QCOMPARE(hex(pixel(img, x, 91)), hex(pixel(img, x, 2)));  // full height
        }
        QCOMPARE(hex(pixel(img, 0, 2)), QString::fromLatin1(NAVY_DARK));
        QCOMPARE(hex(pixel(img, width - 1, 2)), QString::fromLatin1(NAVY_LIGHT));
        // The dots keep their place from the left edge at every width.
        for (QPoint dot : {QPoint(20, 34), QPoint(34, 26), QPoint(34, 42), QPoint(48, 34),
                           QPoint(20, 58), QPoint(34, 58), QPoint(48, 50), QPoint(48, 66)})
            QCOMPARE(hex(pixel(img, dot.x(), dot.y())), QString::fromLatin1(LIME));
        // Between the dots: the band again.
        QCOMPARE(hex(pixel(img, 27, 50)), hex(pixel(img, 27, 2)));
        // The pill follows the right edge, 20 pixels in.
        StatusPill* pill = head->pill();
        // pill_rect's right() is width − 20 at every tested width, so the pill moves with the
        // right edge.
        QCOMPARE(pill->pill_rect().right(), width - 20);
        // Four pixels left of the right border at y = 46 is white pill body; two pixels right of
        // it the column matches row 2, so only the band is there.
        QCOMPARE(hex(pixel(img, width - 24, 46)), QStringLiteral("#ffffff"));
        QCOMPARE(hex(pixel(img, width - 18, 46)), hex(pixel(img, width - 18, 2)));
    }

    void header_texts_keep_their_place() {
        // The brand word, product line and tagline are drawn from fixed left edges: the
        // left part of the header is the same picture at every width.
        auto left_part = [](int width) {
            // Each call builds, shows and destroys its own window; only the copied image is
            // returned.
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            Header* head = new Header(&window);
            layout->addWidget(head);
            window.resize(width, HEADER_HEIGHT);
            window.show();
            // A window that is never exposed yields a null image, which the check on the narrow
            // copy reports.
            if (!QTest::qWaitForWindowExposed(&window)) return QImage();
            // The copy covers header x 60 to 539 and y 10 to 79, where the brand word, product
            // line and tagline are drawn.
            return head->grab().toImage().copy(60, 10, 480, 70);
        };
        const QImage narrow = left_part(880);
        const QImage wide = left_part(1600);
        QVERIFY(!narrow.isNull());
        // The bands under the texts stretch with the width; the texts do not move. Compare
        // where the texts are: pixels that differ from the row-2 band colour above them.
        auto ink = [](const QImage& img) {
            // Bit 1 marks a pixel whose colour differs from the copy's top row in the same column;
            // the masks ignore band colours, which differ between the two widths.
            QImage mask(img.size(), QImage::Format_Mono);
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    mask.setPixel(x, y, img.pixelColor(x, y) != img.pixelColor(x, 0) ? 1 : 0);
            return mask;
        };
        QCOMPARE(ink(narrow), ink(wide));
        // Text is there: white strokes of the brand word and product line.
        int white = 0;
        for (int y = 0; y < narrow.height(); ++y)
            for (int x = 0; x < 60; ++x) white += hex(narrow.pixelColor(x, y)) == "#ffffff";
        QVERIFY(white > 20);
        // The brand word reads as one word in two colours: the orange run starts where the
        // white run ends, whatever font stands in for Segoe UI. (Rows 0..40 of the copy hold
        // the brand word; columns are header x - 60.)
        int white_right = -1, orange_left = -1;
        for (int x = 0; x < narrow.width(); ++x)
            for (int y = 0; y < 40; ++y) {
                const QColor c = narrow.pixelColor(x, y);
                // Later columns overwrite earlier ones, so white_right ends as the rightmost
                // column holding a near-white pixel.
                if (c.red() > 200 && c.green() > 200 && c.blue() > 200) white_right = x;
                // orange_left keeps the first column, scanning from the left, with a pixel in the
                // orange range; the loose bounds also take antialiased edges.
                if (orange_left < 0 && c.red() > 180 && c.green() > 90 && c.green() < 150 &&
                    c.blue() < 90)
                    orange_left = x;
            }
        QVERIFY(white_right > 12);  // the white run starts at x = 72
        QVERIFY(orange_left > white_right);
        // At most 5 columns between the end of the white run and the start of the orange run.
        QVERIFY2(orange_left - white_right <= 5,
                 qPrintable(QStringLiteral("gap %1").arg(orange_left - white_right)));
    }

    void pill_data() {
        QTest::addColumn<qlonglong>("pid");  // 0: stopped
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("dot");
        // Running rows fit 190 + 6 per pid digit (196, 220, 232); the stopped text gives 150.
        QTest::newRow("stopped") << 0LL << "Watcher stopped" << 150 << "#94a3b8";
        QTest::newRow("five digits")
            << 12345LL << QString::fromUtf8("Watcher running  \u00b7  pid 12345") << 220
            << "#4ade80";
        QTest::newRow("one digit")
            << 7LL << QString::fromUtf8("Watcher running  \u00b7  pid 7") << 196 << "#4ade80";
        QTest::newRow("seven digits")
            << 4194303LL << QString::fromUtf8("Watcher running  \u00b7  pid 4194303") << 232
            << "#4ade80";
    }
    void pill() {
        QFETCH(qlonglong, pid);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, dot);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        Header* head = new Header(&window);
        layout->addWidget(head);
        window.resize(1000, HEADER_HEIGHT);
        window.show();
        StatusPill* pill = head->pill();
        // Zero becomes std::nullopt, any other pid a long.
        pill->show_state(pid ? std::optional<long>(pid) : std::nullopt);
        QCOMPARE(pill->text(), text);
        QCOMPARE(pill->pill_width(), width);
        const QImage img = head->grab().toImage();
        // The pill ends at x 980, 20 pixels from the right of the 1000-pixel header, so x1 = 1000
        // − 20 − width, e.g. 760 for the five-digit row.
        const int x1 = 1000 - 20 - width;
        QCOMPARE(pill->pill_rect(), QRect(QPoint(x1, 32), QPoint(980, 60)));
        // The status dot sits 18 pixels into the pill at y 46, its mid-height, and its colour is
        // what tells the two states apart.
        QCOMPARE(hex(pixel(img, x1 + 18, 46)), dot);
        QCOMPARE(hex(pixel(img, x1 + 8, 46)), QStringLiteral("#ffffff"));
        QCOMPARE(hex(pixel(img, x1 + width / 2, 34)), QStringLiteral("#ffffff"));
        // Two pixels left of the pill is no longer pill body.
        QVERIFY(hex(pixel(img, x1 - 2, 46)) != QStringLiteral("#ffffff"));
        QVERIFY(hex(pixel(img, x1 + 1, 33)) != QStringLiteral("#ffffff"));  // rounded corner
        // The text is NAVY on white, from x1 + 30.
        int navy = 0;
        for (int y = 38; y < 56; ++y)
            for (int x = x1 + 30; x < x1 + 60; ++x) navy += hex(pixel(img, x, y)) == NAVY;
        QVERIFY(navy > 0);
    }

    void refresh_repaints_the_pill_alone() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        Header* head = new Header(&window);
        layout->addWidget(head);
        window.resize(1000, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCounter header_paints, pill_paints;
        head->installEventFilter(&header_paints);
        head->pill()->installEventFilter(&pill_paints);
        // Paints left over from showing the window are handled before the counts are reset.
        QCoreApplication::processEvents();
        header_paints.count = pill_paints.count = 0;

        head->pill()->show_state(4242);
        // show_state only schedules the pill's paint, so QTRY_VERIFY keeps handling events until
        // it arrives or times out.
        QTRY_VERIFY(pill_paints.count > 0);
        head->pill()->show_state(std::nullopt);
        // 20 ms of event handling lets any paint scheduled by the second change arrive before the
        // header count is read.
        QTest::qWait(20);
        // Pill state changes repaint the pill widget only; the header behind it is not redrawn.
        QCOMPARE(header_paints.count, 0);

        window.resize(1200, 200);  // a size change repaints the whole header
        QTRY_VERIFY(header_paints.count > 0);
        // After the resize the pill follows the right edge: 1200 − 20.
        QCOMPARE(head->pill()->pill_rect().right(), 1180);
    }
};

// Returns a new LookTests without a parent, so the caller owns it and must delete it.
QObject* make_look_tests() { return new LookTests; }

}  // namespace trimlet::dashboard::testing

#include "test_look.moc"
