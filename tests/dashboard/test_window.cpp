// The window as a whole: frame, rows, sizes, colours at chosen pixels, the flat looks.
#include <algorithm>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/header.h"
#include "dashboard/round_button.h"
#include "dashboard/status_line.h"
#include "dashboard/text_spin_box.h"
#include "dashboard/theme.h"
#include "fixture.h"
#include "recording_dialogs.h"
#include "test_classes.h"

namespace trimlet::dashboard::testing {

namespace {

// Reduces a colour to its #rrggbb text so sampled pixels compare against the theme's hex
// constants; alpha is dropped, so a translucent pixel compares by its RGB only.
QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// Polishes first so a style sheet's colour has reached the palette before it is read; otherwise a
// widget not yet polished could report its default text colour.
QString ink(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText).name();
}

// The rectangle of w in root's coordinates.
QRect place(QWidget* w, QWidget* root) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); }

}  // namespace

// Each slot opens its own Dashboard through open_shown; init makes fresh temporary data before
// every test function, and cleanup releases the dashboard before that data.
class WindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TempData> data;
    // Every Dashboard made here gets these recording dialogs, so no real message box blocks a
    // test; message_boxes_show_text_as_written makes its own QtDialogs instead.
    RecordingDialogs dialogs;
    std::unique_ptr<Dashboard> dash;

    // Replaces any earlier dashboard, shows the root window and waits until it is exposed, because
    // geometry, grabs and focus all need a mapped window; a window never exposed aborts the whole
    // run through qFatal rather than failing one test.
    Dashboard& open_shown() {
        dash = std::make_unique<Dashboard>(dialogs);
        dash->root->show();
        if (!QTest::qWaitForWindowExposed(dash->root)) qFatal("window not exposed");
        return *dash;
    }

private slots:
    void init() { data = std::make_unique<TempData>(); }
    // The dashboard is released first and the temporary data second.
    void cleanup() {
        dash.reset();
        data.reset();
    }

    // The window must open at 940x660 and keep a minimum of 880x620.
    void frame() {
        Dashboard& d = open_shown();
        QCOMPARE(d.root->windowTitle(), QStringLiteral("Ostrel Trimlet - Settings"));
        QCOMPARE(d.root->size(), QSize(940, 660));
        QCOMPARE(d.root->minimumSize(), QSize(880, 620));
        // Asking for 500x300 is clamped to the minimum, so the size becomes 880x620.
        d.root->resize(500, 300);
        QCOMPARE(d.root->size(), QSize(880, 620));
    }

    // Layout is checked at the opening size, at the minimum and well above both.
    void rows_and_sizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("opening size") << QSize(940, 660);
        QTest::newRow("smallest") << QSize(880, 620);
        QTest::newRow("large") << QSize(1400, 900);
    }
    void rows_and_sizes() {
        QFETCH(QSize, size);
        Dashboard& d = open_shown();
        d.root->resize(size);
        // QTRY waits for the resize to land, and the header's width shows that the layout has
        // caught up before any position is read.
        QTRY_COMPARE(d.root->size(), size);
        QTRY_COMPARE(d.head->width(), size.width());
        QWidget* root = d.root;
        const int w = size.width(), h = size.height();
        // The header spans the full width at the top and is 92 pixels high.
        QCOMPARE(place(d.head, root), QRect(0, 0, w, 92));
        // Footer buttons from the left, 34 high, with 8 between them; 16 below.
        const std::pair<RoundButton*, int> footer[] = {
            {d.start_btn, 168}, {d.stop_btn, 118}, {d.save_btn, 118}, {d.log_btn, 92}};
        // x starts at the 18-pixel left margin and moves on by each width plus the 8-pixel gap:
        // start at 18, stop at 194 (18+168+8), save at 320 and log at 446.
        int x = 18;
        for (const auto& [button, width] : footer) {
            const QRect r = place(button, root);
            QCOMPARE(r.width(), width);
            QCOMPARE(r.height(), 34);
            QCOMPARE(r.x(), x);
            // QRect::bottom is y+height-1, so a button ending 16 above the window's lower edge has
            // bottom h-16-1; at 660 high that is 643.
            QCOMPARE(r.bottom(), h - 16 - 1);
            x += width + 8;
        }
        QCOMPARE(d.start_btn->text(), QStringLiteral("Save & start watcher"));
        QCOMPARE(d.stop_btn->text(), QStringLiteral("Stop watcher"));
        QCOMPARE(d.save_btn->text(), QStringLiteral("Save settings"));
        QCOMPARE(d.log_btn->text(), QStringLiteral("View log"));
        // The status line ends 18 from the right edge.
        QCOMPARE(place(d.status, root).right(), w - 18 - 1);
        // Form buttons.
        QCOMPARE(d.add_btn->width(), 126);
        QCOMPARE(d.update_btn->width(), 138);
        QCOMPARE(d.delete_btn->width(), 84);
        QCOMPARE(d.browse_btn->width(), 92);
        // right()+1 is the first column past a button, so the next button begins 8 pixels after
        // it.
        QCOMPARE(place(d.update_btn, root).x(), place(d.add_btn, root).right() + 1 + 8);
        QCOMPARE(place(d.delete_btn, root).x(), place(d.update_btn, root).right() + 1 + 8);
        // The list card keeps at least 300 pixels; the form card takes about twice as much.
        const QRect list_card = place(d.listbox->parentWidget(), root);
        // Both cards are reached as the parent widgets of a widget they hold: the list box and the
        // name field.
        const QRect form_card = place(d.f_name->parentWidget(), root);
        QVERIFY(list_card.width() >= 300);
        QCOMPARE(list_card.x(), 18);
        QCOMPARE(form_card.right(), w - 18 - 1);
        // The form card begins 16 pixels after the list card ends and reaches to the 18-pixel
        // right margin.
        QCOMPARE(form_card.x(), list_card.right() + 1 + 16);
        QVERIFY(form_card.width() >= list_card.width());
        // The body takes the height: the cards grow with the window.
        QVERIFY(list_card.bottom() > h - 130);
        // Pixels: page background at the margins, white cards, LINE card border.
        const QImage img = root->grab().toImage();
        // Points 5 pixels in from the left, right and bottom edges lie within the 18-pixel margin
        // and the 16-pixel footer gap, so they show the page background.
        QCOMPARE(hex(img.pixelColor(5, 300)), QString::fromLatin1(BG));
        QCOMPARE(hex(img.pixelColor(w - 5, 300)), QString::fromLatin1(BG));
        QCOMPARE(hex(img.pixelColor(5, h - 5)), QString::fromLatin1(BG));
        // A card's outermost column is its border; 3 pixels inside it is the card fill.
        QCOMPARE(hex(img.pixelColor(list_card.x(), list_card.center().y())),
                 QString::fromLatin1(LINE));
        QCOMPARE(hex(img.pixelColor(list_card.x() + 3, list_card.y() + 3)),
                 QString::fromLatin1(CARD));
        QCOMPARE(hex(img.pixelColor(form_card.right(), form_card.center().y())),
                 QString::fromLatin1(LINE));
        QCOMPARE(hex(img.pixelColor(form_card.right() - 3, form_card.bottom() - 3)),
                 QString::fromLatin1(CARD));
        // The two top corners belong to the header, and its left and right ends carry different
        // colours.
        QCOMPARE(hex(img.pixelColor(0, 0)), QString::fromLatin1(NAVY_DARK));
        QCOMPARE(hex(img.pixelColor(w - 1, 0)), QString::fromLatin1(NAVY_LIGHT));
        // The footer's start button: ORANGE fill (the watcher is stopped: enabled).
        const QRect start = place(d.start_btn, root);
        // Sampled 5 pixels in from the left on the middle row, inside the button's shape.
        QCOMPARE(hex(img.pixelColor(start.x() + 5, start.center().y())),
                 QString::fromLatin1(ORANGE));
        // The stop button is disabled while no watcher runs.
        const QRect stop = place(d.stop_btn, root);
        // The disabled fill is given as a literal here rather than as a theme constant.
        QCOMPARE(hex(img.pixelColor(stop.x() + 5, stop.center().y())), QStringLiteral("#f1f5f9"));
    }

    // Captions are found by their look, not by a name: each label in the mono family at 8 points
    // counts and must use INK_3. Sorting makes the result independent of child order.
    void captions_and_labels() {
        Dashboard& d = open_shown();
        QStringList captions;
        for (QLabel* l : d.root->findChildren<QLabel*>())
            if (l->font().family() == QString::fromLatin1(mono_family()) &&
                l->font().pointSize() == 8) {
                captions << l->text();
                QCOMPARE(ink(l), QString::fromLatin1(INK_3));
            }
        captions.sort();
        QCOMPARE(captions, QStringList({"PROJECT SETTINGS", "WATCHED PROJECTS"}));
        // section_label upper-cases its text; the label has no parent, so the unique_ptr owns and
        // deletes it.
        std::unique_ptr<QLabel> made(section_label(nullptr, "Mixed case Text"));
        QCOMPARE(made->text(), QStringLiteral("MIXED CASE TEXT"));
        QCOMPARE(d.listbox->font().pointSize(), 10);
        QCOMPARE(d.hide_console->text(),
                 QStringLiteral("Run the watcher in the background (no console window)"));
        QCOMPARE(d.f_open->text(), QStringLiteral("Open the cropped PDF when it is done"));
        QStringList output;
        for (int i = 0; i < d.f_output->count(); ++i) output << d.f_output->itemText(i);
        // The combo box's entries must appear in this order.
        QCOMPARE(output,
                 QStringList({"Add _cropped suffix  (keeps the original)",
                              "Into a Cropped\\ sub-folder", "Overwrite the original file"}));
        // The poll spin box allows 1 to 60 and the margin 0 to 72.
        QCOMPARE(d.poll->minimum(), 1);
        QCOMPARE(d.poll->maximum(), 60);
        QCOMPARE(d.f_margin->minimum(), 0);
        QCOMPARE(d.f_margin->maximum(), 72);
    }

    void status_line() {
        Dashboard& d = open_shown();
        // A fresh dashboard with no projects reports the count it loaded.
        QCOMPARE(d.status->text(), QStringLiteral("Loaded 0 project(s)."));
        // set_status with no second argument shows GREEN ink; passing false switches it to RED.
        d.set_status("fine");
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        d.set_status("broken", false);
        QCOMPARE(d.status->text(), QStringLiteral("broken"));
        QCOMPARE(ink(d.status), QString::fromLatin1(RED));
    }

    void status_line_keeps_its_beginning_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");  // at the smallest window; "…" ends a cut message
        QTest::newRow("short") << "Saved - 3 project(s)."
                               << "Saved - 3 project(s).";
        QTest::newRow("markup in a name is text") << "Deleted 'Building <B> North & Co'."
                                                  << "Deleted 'Building <B> North & Co'.";
        QTest::newRow("too long: the end gives way")
            << "Added 'Building <B> North, east wing, level 3' - press Save settings to keep it."
            << QString::fromUtf8("Added 'Building <B> North\u2026");
    }
    void status_line_keeps_its_beginning() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Dashboard& d = open_shown();
        d.set_status(message);
        // text() keeps the full message, while shown_text() is what is actually painted after any
        // cut.
        QCOMPARE(d.status->text(), message);
        const QString painted = d.status->shown_text();
        // For a cut message only a prefix is fixed: the painted text must begin with the expected
        // part, end in the ellipsis and, without it, be a prefix of the message, so the cut point
        // can move with font metrics.
        if (shown.endsWith(QChar(0x2026))) {
            // However the stand-in font measures, the beginning is kept and the end is cut.
            QVERIFY2(painted.startsWith(shown.chopped(1)), qPrintable(painted));
            QVERIFY(painted.endsWith(QChar(0x2026)));
            QVERIFY(message.startsWith(painted.chopped(1)));
        } else {
            QCOMPARE(painted, shown);
        }
        // Whatever is painted has to fit inside the label's content width.
        QVERIFY(d.status->fontMetrics().horizontalAdvance(painted) <=
                d.status->contentsRect().width());
        // It takes the footer's free width: from beside "View log" to the right margin.
        const QRect line = place(d.status, d.root);
        // At the opening width of 940, "View log" ends at column 537 (446+92-1), so the line
        // begins at 546 and ends at 921 (940-18-1).
        QCOMPARE(line.left(), place(d.log_btn, d.root).right() + 1 + 8);
        QCOMPARE(line.right(), d.root->width() - 18 - 1);
        // The ink: right-aligned when the message fits, from the left end when it is cut.
        const QImage img = d.root->grab(line).toImage();
        // left starts past the last column and right before the first, so an image with no ink at
        // all leaves right at -1 and fails the next check.
        int left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (hex(img.pixelColor(x, y)) != QString::fromLatin1(BG)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Ink within the last 4 columns means the text reaches the right end.
        QVERIFY(right >= img.width() - 4);
        const int width = d.status->fontMetrics().horizontalAdvance(painted);
        // The ink may start no more than 3 pixels before the point where right-aligned text of
        // that advance width would begin.
        QVERIFY2(left >= img.width() - width - 3, qPrintable(QString::number(left)));
        // A cut message fills the width, so its ink begins within 16 pixels of the left end.
        if (painted != message) QVERIFY2(left <= 16, qPrintable(QString::number(left)));
    }

    void message_boxes_show_text_as_written_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("information") << "information";
        QTest::newRow("warning") << "warning";
        QTest::newRow("error") << "error";
        QTest::newRow("question") << "question";
    }
    // The text carries markup and an ampersand, so a rich-text box would render it differently
    // from how it is written.
    void message_boxes_show_text_as_written() {
        QFETCH(QString, kind);
        const QString text = QStringLiteral("Remove project 'Building <B> North & <i>Co</i>'?");
        QString title_seen, text_seen;
        int format_seen = -1;
        bool label_plain = false;
        // Answers the box once it shows: records what it shows, then presses its first
        // button (Yes for the question).
        QTimer answer;
        answer.setInterval(10);
        // The modal box runs its own event loop, so this 10 ms timer still fires while the dialogs
        // call below is blocked; it looks for the first visible QMessageBox among the top-level
        // widgets.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) continue;
                title_seen = box->windowTitle();
                text_seen = box->text();
                format_seen = box->textFormat();
                for (QLabel* l : box->findChildren<QLabel*>())
                    if (l->text() == text) label_plain = l->textFormat() == Qt::PlainText;
                // Only the question has a Yes button; the other kinds fall back to Ok.
                QAbstractButton* b = box->button(QMessageBox::Yes);
                if (!b) b = box->button(QMessageBox::Ok);
                b->click();
                answer.stop();
                return;
            }
        });
        answer.start();
        // This local QtDialogs hides the recording member, so the boxes shown here are real ones.
        QtDialogs dialogs;
        bool yes = false;
        if (kind == "information") dialogs.information("Title", text);
        if (kind == "warning") dialogs.warning("Title", text);
        if (kind == "error") dialogs.error("Title", text);
        if (kind == "question") yes = dialogs.question("Title", text);
        QCOMPARE(title_seen, QStringLiteral("Title"));
        QCOMPARE(text_seen, text);
        QCOMPARE(format_seen, int(Qt::PlainText));
        QVERIFY(label_plain);
        // question returns true because Yes was clicked; the other kinds leave yes false.
        QCOMPARE(yes, kind == "question");
    }

    // The entry and combo borders turn ORANGE on focus, while the spin box border stays LINE_DK.
    void flat_field_borders_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("idle");
        QTest::addColumn<QString>("focused");
        QTest::newRow("entry field") << "f_name" << LINE_DK << ORANGE;
        QTest::newRow("spin box") << "f_margin" << LINE_DK << LINE_DK;
        QTest::newRow("combo box") << "f_output" << LINE_DK << ORANGE;
    }
    void flat_field_borders() {
        QFETCH(QString, field);
        QFETCH(QString, idle);
        QFETCH(QString, focused);
        Dashboard& d = open_shown();
        QWidget* w = field == "f_name"     ? static_cast<QWidget*>(d.f_name)
                     : field == "f_margin" ? static_cast<QWidget*>(d.f_margin)
                                           : static_cast<QWidget*>(d.f_output);
        // The window must be active for setFocus to take effect; focus is parked on f_folder
        // first, so the field under test starts out idle.
        d.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d.root));
        d.f_folder->setFocus();
        QTRY_VERIFY(d.f_folder->hasFocus());
        // On the middle row, column 0 is the border and column 4 lies inside it on the CARD fill.
        const int mid = w->height() / 2;
        QCOMPARE(hex(w->grab().toImage().pixelColor(0, mid)), idle);
        QCOMPARE(hex(w->grab().toImage().pixelColor(4, mid)), QString::fromLatin1(CARD));
        w->setFocus();
        // The wait passes at once when w has no focus proxy; only a field with a proxy must
        // actually report focus.
        QTRY_VERIFY(w->hasFocus() || w->focusProxy() == nullptr);
        QCOMPARE(hex(w->grab().toImage().pixelColor(0, mid)), focused);
    }

    // The last column near the top lies to the right of each check box's text, so it shows the
    // box's own background: CARD for f_open on the card, BG for hide_console on the page.
    void check_box_backgrounds() {
        Dashboard& d = open_shown();
        // Right of its text, the check box shows its own background.
        const QImage on_card = d.f_open->grab().toImage();
        QCOMPARE(hex(on_card.pixelColor(on_card.width() - 1, 2)), QString::fromLatin1(CARD));
        const QImage on_page = d.hide_console->grab().toImage();
        QCOMPARE(hex(on_page.pixelColor(on_page.width() - 1, 2)), QString::fromLatin1(BG));
        QCOMPARE(ink(d.f_open), QString::fromLatin1(INK_2));
        QCOMPARE(ink(d.hide_console), QString::fromLatin1(INK_2));
    }

    void application_icon_data() {
        QTest::addColumn<QByteArray>("content");  // "<built>": the icon the build draws
        QTest::addColumn<bool>("usable");
        QTest::newRow("the built icon") << QByteArray("<built>") << true;
        QTest::newRow("missing") << QByteArray("<none>") << false;
        QTest::newRow("not an icon") << QByteArray("just text") << false;
    }
    void application_icon() {
        QFETCH(QByteArray, content);
        QFETCH(bool, usable);
        const QString folder = data->make_folder("here");
        if (content == "<built>")
            QVERIFY(QFile::copy(QStringLiteral(TRIMLET_ICON), folder + "/appicon.ico"));
        else if (content != "<none>")
            QVERIFY(TempData::write(folder + "/appicon.ico", content));
        // load_app_icon is given the folder; a missing file or bytes that are not an icon must
        // give a null icon.
        const QIcon icon = load_app_icon(folder);
        QCOMPARE(!icon.isNull(), usable);
        if (usable) {
            // A usable icon must offer all four square sizes.
            for (int size : {16, 32, 48, 256})
                QVERIFY(icon.availableSizes().contains(QSize(size, size)));
            // The tile's navy corner area and a lime dot at 256 pixels.
            const QImage big = icon.pixmap(256, 256).toImage();
            // At 256 pixels the centre is fully opaque and the corner pixel fully transparent.
            QCOMPARE(big.pixelColor(128, 128).alpha(), 255);
            QCOMPARE(big.pixelColor(1, 1).alpha(), 0);  // rounded corner: transparent
        }
    }

    // The root may own single-shot timers; only active repeating ones count, and exactly one of
    // them must exist, at 3000 ms.
    void one_refresh_cycle() {
        Dashboard& d = open_shown();
        QCOMPARE(d.refresh_count(), 1);  // the first refresh ran as the window opened
        int cycles = 0;
        for (QTimer* t : d.root->findChildren<QTimer*>())
            if (t->isActive() && !t->isSingleShot()) {
                ++cycles;
                QCOMPARE(t->interval(), 3000);
            }
        QCOMPARE(cycles, 1);
        // Closing stops it; the window's timers end with it.
        d.root->close();
        // After close, d.cycle must no longer be active.
        QVERIFY(!d.cycle->isActive());
    }
};

// Returns a new test object on the heap; the caller takes ownership.
QObject* make_window_tests() { return new WindowTests; }

}  // namespace trimlet::dashboard::testing

#include "test_window.moc"
