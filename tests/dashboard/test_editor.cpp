// The project editor against a temporary data folder: loading (lenient, with its warnings),
// the list, the form, add / update / delete, the folder chooser, and byte-exact saving.
#include <map>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "dashboard/dashboard.h"
#include "dashboard/round_button.h"
#include "dashboard/status_line.h"
#include "dashboard/text_spin_box.h"
#include "dashboard/theme.h"
#include "fixture.h"
#include "recording_dialogs.h"
#include "test_classes.h"

namespace trimlet::dashboard::testing {

namespace {

// Renders each project as name|folder|margin|open-or-keep and joins the projects with ';'. An
// empty list gives "". For example, name A, folder C:/a, margin 9, output same and open_after true
// become "A|C:/a|9|same|open". Output is the stored text, so case and blanks in modes show exactly
// as held.
QString describe(const std::vector<Project>& projects) {
    QStringList out;
    for (const Project& p : projects)
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(QString::fromStdString(p.name), QString::fromStdString(p.folder))
                   .arg(p.margin_pt)
                   .arg(QString::fromStdString(p.output), p.open_after ? "open" : "keep");
    return out.join(';');
}

// Keeps the rows' exact texts in order, including the two leading blanks and any "(folder not
// found)" suffix, so whole lists can be compared at once.
QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Polishing first makes the style take effect before the palette is read. The colour comes back as
// a #rrggbb name, which the tests compare with the theme's constants.
QString ink(QWidget* w) {
    w->ensurePolished();
    return w->palette().color(QPalette::WindowText).name();
}

// The press lands at (5,5), which is inside any button at least six pixels wide and high.
void click(RoundButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5)); }

// A click on a row of the list, as the user makes it.
void click_row(QListWidget* list, int row) {
    // Goes through the viewport's mouse handling rather than setCurrentRow. A click on the row
    // that is already current then still reaches the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// The colour of a spin box's arrow: the colour that most of the strongly inked pixels in the
// upper (or lower) half of its button column have, or "" when it has none.
QString arrow_colour(QWidget* box, bool upper) {
    // Looks at the 17 pixel columns from width-18 to width-2 and skips the one-pixel outer edge at
    // the top and bottom. Pixels with lightness below 150 count as inked, so the light box
    // background is ignored.
    const QImage img = box->grab().toImage();
    const int h = img.height();
    std::map<QString, int> counts;
    for (int y = upper ? 1 : h / 2; y < (upper ? h / 2 : h - 1); ++y)
        for (int x = img.width() - 18; x < img.width() - 1; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.lightness() < 150) ++counts[c.name()];
        }
    // When counts tie, the strict > keeps the name that std::map visits first, the lowest in sort
    // order. If no pixel is inked, most stays 0 and "" is returned.
    QString best;
    int most = 0;
    for (const auto& [name, n] : counts)
        if (n > most) {
            best = name;
            most = n;
        }
    return best;
}

}  // namespace

// Each test function, and each row of a data-driven one, gets a fresh temporary data folder and
// fresh recorded dialogs from init(). open() then builds the dashboard, which reads the settings
// file straight away. Tests put scripted answers and folders into dialogs before the click that
// needs them, then inspect dialogs.calls and the dashboard's public widgets.
class EditorTests : public QObject {
    Q_OBJECT

    std::unique_ptr<TempData> data;
    // Holds the list of recorded calls, each with kind, title and text. It also holds the scripted
    // answers, used in order by questions, and the folders returned by the folder chooser. Leaving
    // folders empty makes the chooser act as cancelled.
    RecordingDialogs dialogs;
    std::unique_ptr<Dashboard> dash;

    Dashboard& open() {
        DashboardSeams seams;
        // Relative project folders are looked up from this program directory, which is why
        // list_rows creates bin/relative and expects that row to be found.
        seams.program = data->root() + QStringLiteral("/bin/trimlet");  // HERE: <tmp>/bin
        // Assigning to dash destroys any earlier dashboard only after the new one is built. For
        // this reason save_writes_the_exact_document resets dash first.
        dash = std::make_unique<Dashboard>(dialogs, seams);
        return *dash;
    }

    // Fills the form as a user would.
    void fill(const QString& name, const QString& folder, const QString& margin = "14",
              int output = 0, bool open_after = true) {
        // The form's widgets are set directly. The defaults "14", index 0 and a checked box match
        // the state a newly opened form has, as load checks.
        dash->f_name->setText(name);
        dash->f_folder->setText(folder);
        dash->f_margin->set_text_value(margin);
        // Combo indices map to modes as the add rows show: 0 is suffix, 1 is subfolder and 2 is
        // same.
        dash->f_output->setCurrentIndex(output);
        dash->f_open->setChecked(open_after);
    }

private slots:
    // The bin folder must exist because open() places the program there and relative folders are
    // resolved against it.
    void init() {
        data = std::make_unique<TempData>();
        QDir(data->root()).mkpath("bin");
        // Assigning a new object clears the calls, answers and folders left by the previous row.
        dialogs = RecordingDialogs();
    }
    void cleanup() {
        // The dashboard is destroyed before its temporary data folder.
        dash.reset();
        data.reset();
    }

    // Each row gives the raw bytes of the settings file and what the editor must show afterwards.
    // "poll" is the poll box's text exactly as loaded, and dmargin is the default margin as a
    // whole number. "warning" is either the list of problem lines or "read", which stands for a
    // file that could not be parsed at all.
    void load_data() {
        QTest::addColumn<QByteArray>("file");  // "<none>": no settings file
        QTest::addColumn<QString>("poll");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<int>("dmargin");
        QTest::addColumn<QString>("projects");
        QTest::addColumn<QString>("warning");  // the text of the one "Settings" warning, or ""

        QTest::newRow("no file") << QByteArray("<none>") << "2" << true << 14 << ""
                                 << "";
        QTest::newRow("first-run document")
            << QByteArray(R"({"_comment": "x", "poll_seconds": 2, "defaults": {"margin_pt": 14,
               "output": "suffix", "open_after": true}, "watch": []})")
            << "2" << true << 14 << ""
            << "";
        QTest::newRow("every member")
            << QByteArray(R"({"poll_seconds": 5, "hide_console": false,
               "defaults": {"margin_pt": 20, "output": "Subfolder", "open_after": false},
               "watch": [{"name": "A", "folder": "C:/a", "margin_pt": 9, "output": "same", "open_after": true},
                         {"name": "B", "folder": "C:/b"}]})")
            << "5" << false << 20 << "A|C:/a|9|same|open;B|C:/b|20|subfolder|keep"
            << "";
        // The poll value keeps the text it had in the file: 2.5 is shown as "2.5" and is not cut.
        QTest::newRow("fraction shown as written")
            << QByteArray(R"({"poll_seconds": 2.5})") << "2.5" << true << 14 << ""
            << "";
        // Quoted numbers are parsed. The margin "7.9" becomes 7, while the poll box keeps " 3 "
        // with its blanks.
        QTest::newRow("numbers spelled as text")
            << QByteArray(R"({"poll_seconds": " 3 ", "defaults": {"margin_pt": "10"},
               "watch": [{"folder": "f", "margin_pt": "7.9"}]})")
            << " 3 " << true << 10 << "|f|7|suffix|open"
            << "";
        // The margin is cut toward zero and not floored: 14.6 gives 14 and -2.7 gives -2, not -3.
        // Loading does not clamp to the form's range, so -2 survives.
        QTest::newRow("fractions cut toward zero")
            << QByteArray(
                   R"({"defaults": {"margin_pt": 14.6}, "watch": [{"folder": "f", "margin_pt": -2.7}]})")
            << "2" << true << 14 << "|f|-2|suffix|open"
            << "";
        // Modes are lower-cased but otherwise kept, trailing blank included. An unknown mode is
        // stored as written instead of being replaced.
        QTest::newRow("modes in capitals and outside the table")
            << QByteArray(
                   R"({"watch": [{"folder": "a", "output": "SAME"}, {"folder": "b", "output": "Weird "}]})")
            << "2" << true << 14 << "|a|14|same|open;|b|14|weird |open"
            << "";
        // A non-empty string counts as true, even "false", and so does a non-empty object. The
        // number 0, an empty list and null count as false. hide_console "false" therefore stays
        // true.
        QTest::newRow("truth values")
            << QByteArray(
                   R"({"hide_console": "false", "watch": [{"folder": "a", "open_after": "false"},
               {"folder": "b", "open_after": 0}, {"folder": "c", "open_after": []},
               {"folder": "d", "open_after": null}, {"folder": "e", "open_after": {"k": 1}}]})")
            << "2" << true << 14
            << "|a|14|suffix|open;|b|14|suffix|keep;|c|14|suffix|keep;|d|14|suffix|keep;|e|14|"
               "suffix|open"
            << "";
        QTest::newRow("hide_console zero")
            << QByteArray(R"({"hide_console": 0})") << "2" << false << 14 << ""
            << "";
        // Entries with an empty or blank folder, or with no members at all, are loaded as records
        // with empty fields. They are not dropped.
        QTest::newRow("entries without folder or name stay")
            << QByteArray(R"({"watch": [{"name": "only a name"}, {"folder": "   "}, {}]})") << "2"
            << true << 14 << "only a name||14|suffix|open;|   |14|suffix|open;||14|suffix|open"
            << "";
        // A UTF-8 byte-order mark before the object does not stop parsing.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"poll_seconds\": 4}") << "4" << true << 14 << ""
            << "";
        // Truncated JSON, bytes that are not valid UTF-8 and an empty file all give the single
        // "could not read" warning and an empty list.
        QTest::newRow("not JSON") << QByteArray("{\"watch\": [") << "2" << true << 14 << ""
                                  << "read";
        QTest::newRow("not UTF-8")
            << QByteArray("{\"watch\": [{\"name\": \"\xff\xfe\"}]}") << "2" << true << 14 << ""
            << "read";
        QTest::newRow("empty file") << QByteArray("") << "2" << true << 14 << ""
                                    << "read";
        QTest::newRow("top level not an object")
            << QByteArray("[1, 2]") << "2" << true << 14 << ""
            << "- the file does not hold a settings object - nothing read";
        // Each bad value is reported by its path in document order along with the fallback used. A
        // numeric name becomes the text "12" and the output false becomes "false" without a
        // warning. A non-object list entry is skipped, so the next entry is still reported as
        // watch[2].
        QTest::newRow("values of the wrong kind")
            << QByteArray(
                   R"({"poll_seconds": "often", "defaults": {"margin_pt": null, "output": [1]},
               "watch": [{"name": 12, "folder": {"x": 1}, "margin_pt": "wide"}, 5,
                         {"name": null, "folder": "ok", "output": false}]})")
            << "2" << true << 14 << "12||14|suffix|open;|ok|14|false|open"
            << "- poll_seconds is not a number - 2 used\n"
               "- defaults.margin_pt is not a number - 14 used\n"
               "- defaults.output is not a text - suffix used\n"
               "- watch[0].folder is not a text - left empty\n"
               "- watch[0].margin_pt is not a number - 14 used\n"
               "- watch[1] is not a project object - skipped\n"
               "- watch[2].name is not a text - left empty";
        QTest::newRow("defaults and watch of the wrong kind")
            << QByteArray(R"({"defaults": 3, "watch": {"folder": "x"}})") << "2" << true << 14 << ""
            << "- defaults is not an object - ignored\n- watch is not a list - no projects read";
        // A margin far too large to hold as a whole number is reported like a non-number and falls
        // back to 14.
        QTest::newRow("huge margin")
            << QByteArray(R"({"watch": [{"folder": "x", "margin_pt": 1e300}]})") << "2" << true
            << 14 << "|x|14|suffix|open"
            << "- watch[0].margin_pt is not a number - 14 used";
    }
    void load() {
        QFETCH(QByteArray, file);
        QFETCH(QString, poll);
        QFETCH(bool, hide);
        QFETCH(int, dmargin);
        QFETCH(QString, projects);
        QFETCH(QString, warning);
        // The write is checked so that a failed write fails the row instead of silently testing
        // the defaults.
        if (file != "<none>") QVERIFY(data->write_config(file));
        Dashboard& d = open();
        QCOMPARE(d.poll->text_value(), poll);
        QCOMPARE(d.hide_console->isChecked(), hide);
        QCOMPARE(d.dmargin, dmargin);
        QCOMPARE(describe(d.projects), projects);
        // Loading never selects a project, even when projects were read.
        QVERIFY(!d.selected);
        if (warning.isEmpty()) {
            QCOMPARE(dialogs.calls.size(), 0u);
        } else {
            QCOMPARE(dialogs.calls.size(), 1u);
            QCOMPARE(dialogs.calls[0].kind, QStringLiteral("warning"));
            QCOMPARE(dialogs.calls[0].title, QStringLiteral("Settings"));
            if (warning == "read") {
                QVERIFY2(dialogs.calls[0].text.startsWith("Could not read the settings file:\n"),
                         qPrintable(dialogs.calls[0].text));
                QVERIFY(dialogs.calls[0].text.endsWith("\n\nStarting with an empty list."));
                // The fixed prefix is 34 characters and the suffix is 30, 64 in all. More than 70
                // therefore means at least seven characters of the parser's own description sit
                // between them.
                QVERIFY(dialogs.calls[0].text.size() > 70);  // the reader's description is there
            } else {
                QCOMPARE(dialogs.calls[0].text,
                         "Some values in the settings file could not be used:\n" + warning +
                             "\n\nThe rest was loaded. Saving writes the settings as shown.");
            }
        }
        // The status always shows the count in green, even after a warning, for example "Loaded 0
        // project(s)." for a garbled file.
        QCOMPARE(d.status->text(), QStringLiteral("Loaded %1 project(s).").arg(d.projects.size()));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        // Loading never writes: the file stays as it was (or absent).
        QCOMPARE(data->read_config(), file == "<none>" ? QByteArray("<missing>") : file);
        // The form starts empty whatever the file holds.
        QCOMPARE(d.f_name->text(), QString());
        QCOMPARE(d.f_margin->text_value(), QStringLiteral("14"));
        QCOMPARE(d.f_output->currentIndex(), 0);
        QVERIFY(d.f_open->isChecked());
    }

    // Four cases are covered: an existing absolute folder, an absolute folder that does not exist,
    // an existing folder relative to bin, and a project with no folder. A missing or empty folder
    // gets the suffix and a red foreground.
    void list_rows() {
        const QString real = data->make_folder("plots/Site A");
        data->make_folder("bin/relative");
        const QByteArray file = QStringLiteral(R"({"watch": [
            {"name": "Real", "folder": "%1"}, {"name": "", "folder": "%2/gone"},
            {"folder": "relative"}, {"name": "No folder"}]})")
                                    .arg(real, data->root())
                                    .toUtf8();
        QVERIFY(data->write_config(file));
        Dashboard& d = open();
        // An empty name is shown as "(unnamed)". The suffix is separated by three blanks.
        QCOMPARE(rows(d.listbox), QStringList({"  Real", "  (unnamed)   (folder not found)",
                                               "  (unnamed)", "  No folder   (folder not found)"}));
        // NoBrush means the row keeps the list's ordinary text colour.
        QVERIFY(d.listbox->item(0)->foreground().style() == Qt::NoBrush);
        QCOMPARE(d.listbox->item(1)->foreground().color().name(), QString::fromLatin1(RED));
        QVERIFY(d.listbox->item(2)->foreground().style() == Qt::NoBrush);
        QCOMPARE(d.listbox->item(3)->foreground().color().name(), QString::fromLatin1(RED));
        QVERIFY(d.empty_hint->isHidden());
        // The check is made at every rebuild: the folder appears, the row turns ordinary.
        data->make_folder("gone");
        // Creating the folder changes nothing until the list is rebuilt. _refresh_list re-checks
        // each folder on disk.
        d._refresh_list();
        QCOMPARE(rows(d.listbox)[1], QStringLiteral("  (unnamed)"));
        QVERIFY(d.listbox->item(1)->foreground().style() == Qt::NoBrush);
    }

    void empty_hint_follows_the_list() {
        Dashboard& d = open();
        QCOMPARE(d.empty_hint->text(),
                 QStringLiteral("No folders yet.\nFill in the form and press  + Add as new."));
        QVERIFY(!d.empty_hint->isHidden());
        fill("One", "/x");
        click(d.add_btn);
        QVERIFY(d.empty_hint->isHidden());
        // Add selected the new row, so Delete asks first, and the single true answer confirms it.
        dialogs.answers = {true};
        click(d.delete_btn);
        QVERIFY(!d.empty_hint->isHidden());
    }

    // When the name is empty or blank it is derived from the folder's last part, or becomes
    // "Project" when the folder is a drive root. Name and folder are trimmed and backslashes
    // become slashes. An out-of-range margin is clamped to 0..72 and the field is rewritten to
    // match. A fraction is cut in the record but left as typed in the field.
    void add_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<int>("output");
        QTest::addColumn<bool>("open_after");
        QTest::addColumn<QString>("expected");  // the record, or "" when refused
        QTest::addColumn<QString>("shown_margin");
        QTest::newRow("named by the folder")
            << ""
            << "C:/Plots/Site A"
            << "14" << 0 << true << "Site A|C:/Plots/Site A|14|suffix|open"
            << "14";
        QTest::newRow("drive root") << "  "
                                    << "D:/"
                                    << "14" << 1 << true << "Project|D:/|14|subfolder|open"
                                    << "14";
        QTest::newRow("blanks and backslashes")
            << " Job "
            << " C:\\Plots\\Job 12 "
            << "10" << 2 << false << "Job|C:/Plots/Job 12|10|same|keep"
            << "10";
        QTest::newRow("fraction cut") << "n"
                                      << "/p"
                                      << "2.9" << 0 << true << "n|/p|2|suffix|open"
                                      << "2.9";
        QTest::newRow("above the range") << "n"
                                         << "/p"
                                         << "100" << 0 << true << "n|/p|72|suffix|open"
                                         << "72";
        QTest::newRow("below the range") << "n"
                                         << "/p"
                                         << "-3" << 0 << true << "n|/p|0|suffix|open"
                                         << "0";
        // A margin that is empty or not a number refuses the add silently and leaves the field as
        // typed.
        QTest::newRow("margin empty") << "n"
                                      << "/p"
                                      << "" << 0 << true << ""
                                      << "";
        QTest::newRow("margin not a number") << "n"
                                             << "/p"
                                             << "wide" << 0 << true << ""
                                             << "wide";
        // The bad margin stops the add before the folder is checked, because no "Missing folder"
        // warning is recorded.
        QTest::newRow("no folder and no margin") << "n"
                                                 << ""
                                                 << "x" << 0 << true << ""
                                                 << "x";
    }
    void add() {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, margin);
        QFETCH(int, output);
        QFETCH(bool, open_after);
        QFETCH(QString, expected);
        QFETCH(QString, shown_margin);
        Dashboard& d = open();
        // A known status before the click shows whether the add touched the status line.
        d.set_status("before");
        fill(name, folder, margin, output, open_after);
        click(d.add_btn);
        QCOMPARE(describe(d.projects), expected);
        QCOMPARE(d.f_margin->text_value(), shown_margin);
        QVERIFY(dialogs.calls.empty());  // a margin without a number stops silently
        if (expected.isEmpty()) {
            QCOMPARE(d.status->text(), QStringLiteral("before"));
            QCOMPARE(d.listbox->count(), 0);
            return;
        }
        // A new record is selected and highlighted at its index, which is 0 in an empty list.
        QCOMPARE(d.selected, std::optional<std::size_t>(0));
        QCOMPARE(d.listbox->currentRow(), 0);
        QVERIFY(d.listbox->item(0)->isSelected());
        QCOMPARE(d.status->text(), QStringLiteral("Added '%1' - press Save settings to keep it.")
                                       .arg(QString::fromStdString(d.projects[0].name)));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        // The form keeps what was typed (the name is filled into the record, not the form).
        QCOMPARE(d.f_name->text(), name);
    }

    void missing_folder_is_refused() {
        Dashboard& d = open();
        d.set_status("before");
        // A folder of blanks counts as missing after trimming.
        fill("Name", "   ");
        click(d.add_btn);
        // With nothing selected, the update button takes the add path and so shows the same
        // warning.
        click(d.update_btn);
        QCOMPARE(dialogs.calls.size(), 2u);
        for (const auto& c : dialogs.calls) {
            QCOMPARE(c.kind, QStringLiteral("warning"));
            QCOMPARE(c.title, QStringLiteral("Missing folder"));
            QCOMPARE(c.text, QString::fromUtf8("Choose the folder to watch (Browse\u2026)."));
        }
        QVERIFY(d.projects.empty());
        QCOMPARE(d.status->text(), QStringLiteral("before"));
    }

    // Row 0 holds "SAME" with margin 14.6, row 1 an unknown mode, and row 2 subfolder. The combo
    // label shows the mode that was matched, and an unknown mode selects the suffix entry.
    void select_loads_the_form_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::newRow("same in capitals") << 0 << "Overwrite the original file";
        QTest::newRow("mode outside the table") << 1 << "Add _cropped suffix  (keeps the original)";
        QTest::newRow("subfolder") << 2 << "Into a Cropped\\ sub-folder";
    }
    void select_loads_the_form() {
        QFETCH(int, row);
        QFETCH(QString, label);
        QVERIFY(data->write_config(R"({"watch": [
            {"name": "A", "folder": "/a", "margin_pt": 14.6, "output": "SAME", "open_after": false},
            {"name": "B", "folder": "/b", "margin_pt": 3, "output": "odd"},
            {"name": "C", "folder": "/c", "margin_pt": 72, "output": "subfolder"}]})"));
        Dashboard& d = open();
        // Changing the current row programmatically is enough to select the project and fill the
        // form.
        d.listbox->setCurrentRow(row);
        QCOMPARE(d.selected, std::optional<std::size_t>(row));
        const Project& p = d.projects[row];
        QCOMPARE(d.f_name->text(), QString::fromStdString(p.name));
        QCOMPARE(d.f_folder->text(), QString::fromStdString(p.folder));
        // The form shows the loaded whole number, so 14.6 appears as "14".
        QCOMPARE(d.f_margin->text_value(), QString::number(p.margin_pt));
        QCOMPARE(d.f_output->currentText(), label);
        QCOMPARE(d.f_open->isChecked(), p.open_after);
        // A rebuild removes the highlight but keeps the selection and the form.
        d._refresh_list();
        QVERIFY(d.listbox->selectedItems().isEmpty());
        QCOMPARE(d.selected, std::optional<std::size_t>(row));
        QCOMPARE(d.f_name->text(), QString::fromStdString(p.name));
    }

    void update_replaces_the_selected_record() {
        QVERIFY(data->write_config(
            R"({"watch": [{"name": "A", "folder": "/a"}, {"name": "B", "folder": "/b"}]})"));
        Dashboard& d = open();
        d.listbox->setCurrentRow(1);
        // With the name left empty, the record is named after the last part of the folder,
        // "place".
        fill("", "/new/place", "30", 1, false);
        click(d.update_btn);
        QCOMPARE(describe(d.projects),
                 QStringLiteral("A|/a|14|suffix|open;place|/new/place|30|subfolder|keep"));
        // The updated record stays at index 1, selected and highlighted.
        QCOMPARE(d.selected, std::optional<std::size_t>(1));
        QVERIFY(d.listbox->item(1)->isSelected());
        QCOMPARE(d.status->text(),
                 QStringLiteral("Updated 'place' - press Save settings to keep it."));
    }

    void update_without_selection_adds() {
        QVERIFY(data->write_config(R"({"watch": [{"name": "A", "folder": "/a"}]})"));
        Dashboard& d = open();
        fill("New", "/n");
        // With no selection, the update appends the form as a new record and selects it at index
        // 1.
        click(d.update_btn);
        QCOMPARE(describe(d.projects), QStringLiteral("A|/a|14|suffix|open;New|/n|14|suffix|open"));
        QCOMPARE(d.selected, std::optional<std::size_t>(1));
        QCOMPARE(d.status->text(), QStringLiteral("Added 'New' - press Save settings to keep it."));
    }

    void delete_asks_first_data() {
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("left");
        QTest::newRow("nothing selected: nothing asked")
            << false << true << "A|/a|14|suffix|open;B|/b|14|suffix|open";
        QTest::newRow("no") << true << false << "A|/a|14|suffix|open;B|/b|14|suffix|open";
        QTest::newRow("yes") << true << true << "A|/a|14|suffix|open";
    }
    void delete_asks_first() {
        QFETCH(bool, select);
        QFETCH(bool, answer);
        QFETCH(QString, left);
        QVERIFY(data->write_config(
            R"({"watch": [{"name": "A", "folder": "/a"}, {"name": "B", "folder": "/b"}]})"));
        Dashboard& d = open();
        // Row 1 is B, the record a confirmed delete removes.
        if (select) d.listbox->setCurrentRow(1);
        d.set_status("before");
        dialogs.answers = {answer};
        click(d.delete_btn);
        QCOMPARE(describe(d.projects), left);
        // With nothing selected, Delete neither asks nor removes, and the scripted answer is left
        // unused.
        if (!select) {
            QVERIFY(dialogs.calls.empty());
            return;
        }
        QCOMPARE(dialogs.calls.size(), 1u);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("question"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("Delete"));
        QCOMPARE(dialogs.calls[0].text, QStringLiteral("Remove project 'B'?"));
        QCOMPARE(d.status->text(),
                 answer ? QStringLiteral("Deleted 'B'.") : QStringLiteral("before"));
        // The selection is cleared only when the record was actually removed.
        QCOMPARE(d.selected.has_value(), !answer);
        QCOMPARE(d.f_name->text(), QStringLiteral("B"));  // the form keeps the values
        if (answer) {
            // Nothing selected now: "Save to selected" adds the form as a new project.
            click(d.update_btn);
            QCOMPARE(describe(d.projects),
                     QStringLiteral("A|/a|14|suffix|open;B|/b|14|suffix|open"));
        }
    }

    // "<cancel>" leaves the chooser with no folder to return. "<home>" means the chooser must
    // start at the home directory, which happens when the folder field is empty. Otherwise it
    // starts at the field's text, even text that is no real path.
    void browse_data() {
        QTest::addColumn<QString>("typed_name");
        QTest::addColumn<QString>("typed_folder");
        QTest::addColumn<QString>("chosen");  // "<cancel>"
        QTest::addColumn<QString>("start");   // "<home>"
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::newRow("fills an empty name") << ""
                                             << ""
                                             << "C:\\Plots\\Site B"
                                             << "<home>"
                                             << "Site B"
                                             << "C:/Plots/Site B";
        QTest::newRow("keeps a name") << "Mine"
                                      << "/old"
                                      << "/plots/x"
                                      << "/old"
                                      << "Mine"
                                      << "/plots/x";
        QTest::newRow("blank name counts as empty") << "  "
                                                    << "typed here"
                                                    << "/plots/y"
                                                    << "typed here"
                                                    << "y"
                                                    << "/plots/y";
        QTest::newRow("cancel changes nothing") << ""
                                                << "/old"
                                                << "<cancel>"
                                                << "/old"
                                                << ""
                                                << "/old";
    }
    void browse() {
        QFETCH(QString, typed_name);
        QFETCH(QString, typed_folder);
        QFETCH(QString, chosen);
        QFETCH(QString, start);
        QFETCH(QString, name);
        QFETCH(QString, folder);
        Dashboard& d = open();
        d.f_name->setText(typed_name);
        d.f_folder->setText(typed_folder);
        // One scripted folder is consumed by the single chooser call; the list is left empty to
        // cancel.
        if (chosen != "<cancel>") dialogs.folders = {chosen};
        click(d.browse_btn);
        QCOMPARE(dialogs.calls.size(), 1u);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("choose_folder"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("Choose the folder your plots go to"));
        // The recorded text of a choose_folder call is the folder the chooser starts in.
        QCOMPARE(dialogs.calls[0].text, start == "<home>" ? QDir::homePath() : start);
        QCOMPARE(d.f_name->text(), name);
        QCOMPARE(d.f_folder->text(), folder);
        QVERIFY(d.projects.empty());  // the chooser fills the form only
    }

    // The hint is the margin in millimetres, pt × 25.4 / 72, with one decimal. For example, 14
    // gives 4.94, shown as 4.9, and 36.9 is first cut to 36, giving 12.7. A value that is not a
    // number leaves the last text, the 4.9 from the starting 14.
    void margin_hint_data() {
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QString>("mm");
        QTest::newRow("14") << "14"
                            << "4.9";
        QTest::newRow("72") << "72"
                            << "25.4";
        QTest::newRow("0") << "0"
                           << "0.0";
        QTest::newRow("fraction cut") << "36.9"
                                      << "12.7";
        QTest::newRow("no number keeps the last text") << "abc"
                                                       << "4.9";
        QTest::newRow("empty keeps the last text") << ""
                                                   << "4.9";
    }
    void margin_hint() {
        QFETCH(QString, margin);
        QFETCH(QString, mm);
        Dashboard& d = open();
        QCOMPARE(d.fmm->text(), QStringLiteral("pt  (~4.9 mm) of white space around the drawing"));
        d.f_margin->set_text_value(margin);
        QCOMPARE(d.fmm->text(),
                 QStringLiteral("pt  (~%1 mm) of white space around the drawing").arg(mm));
    }

    // Margin steps stay within 0..72 and poll steps within 1..60. A fraction steps from its whole
    // part, so 2.5 goes up to 3. A start above the range lands on the maximum after a step down,
    // not on 499. Text with no number lands on the minimum.
    void spin_arrows_stay_in_range_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("margin");
        QTest::addColumn<QString>("poll");
        QTest::newRow("up") << "5" << 1 << "6"
                            << "6";
        QTest::newRow("down") << "5" << -1 << "4"
                              << "4";
        QTest::newRow("fraction steps from its whole part") << "2.5" << 1 << "3"
                                                            << "3";
        QTest::newRow("top") << "72" << 5 << "72"
                             << "60";
        QTest::newRow("bottom") << "1" << -5 << "0"
                                << "1";
        QTest::newRow("from above the range") << "500" << -1 << "72"
                                              << "60";
        QTest::newRow("from no number") << "abc" << 1 << "0"
                                        << "1";
    }
    void spin_arrows_stay_in_range() {
        QFETCH(QString, start);
        QFETCH(int, steps);
        QFETCH(QString, margin);
        QFETCH(QString, poll);
        Dashboard& d = open();
        // The window must be exposed so that grab() paints the styled arrows.
        d.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.root));
        d.f_margin->set_text_value(start);
        d.f_margin->stepBy(steps);
        QCOMPARE(d.f_margin->text_value(), margin);
        d.poll->set_text_value(start);
        d.poll->stepBy(steps);
        QCOMPARE(d.poll->text_value(), poll);
        // Both arrows stay NAVY, at the ends of the range too.
        for (TextSpinBox* box : {d.f_margin, d.poll}) {
            QCOMPARE(arrow_colour(box, true), QString::fromLatin1(NAVY));
            QCOMPARE(arrow_colour(box, false), QString::fromLatin1(NAVY));
        }
    }

    void choosing_the_highlighted_row_again_shows_its_record() {
        QVERIFY(data->write_config(
            R"({"watch": [{"name": "A", "folder": "/a"}, {"name": "B", "folder": "/b"}]})"));
        Dashboard& d = open();
        d.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.root));
        // A real click selects B and fills the form with B's record.
        click_row(d.listbox, 1);
        QCOMPARE(d.f_name->text(), QStringLiteral("B"));
        fill("edited", "/elsewhere", "30");
        // Clicking the row that is already current again throws away the edits in the form and
        // reloads the stored record.
        click_row(d.listbox, 1);
        QCOMPARE(d.selected, std::optional<std::size_t>(1));
        QCOMPARE(d.f_name->text(), QStringLiteral("B"));
        QCOMPARE(d.f_folder->text(), QStringLiteral("/b"));
        QCOMPARE(d.f_margin->text_value(), QStringLiteral("14"));
    }

    void the_highlight_stays_on_the_row_the_buttons_act_on() {
        QVERIFY(data->write_config(
            R"({"watch": [{"name": "A", "folder": "/a"}, {"name": "B", "folder": "/b"}]})"));
        Dashboard& d = open();
        d.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.root));
        // Row 0 is selected and the form is then edited without saving, so the test can check that
        // the highlight and the form survive.
        click_row(d.listbox, 0);
        fill("edited", "/elsewhere");
        // A click below the last row: the list would drop its highlight.
        const QRect last = d.listbox->visualItemRect(d.listbox->item(1));
        const QPoint below(last.center().x(), last.bottom() + 40);
        // The point must lie inside the viewport, or the click would miss the list altogether.
        QVERIFY(below.y() < d.listbox->viewport()->height());
        QTest::mouseClick(d.listbox->viewport(), Qt::LeftButton, {}, below);
        QCOMPARE(d.selected, std::optional<std::size_t>(0));
        QVERIFY(d.listbox->item(0)->isSelected());
        QCOMPARE(d.listbox->selectedItems().size(), 1);
        QCOMPARE(d.f_name->text(), QStringLiteral("edited"));  // the form stays
        // The update acts on row 0, the row still highlighted, and it stays highlighted
        // afterwards.
        click(d.update_btn);
        QCOMPARE(describe(d.projects),
                 QStringLiteral("edited|/elsewhere|14|suffix|open;B|/b|14|suffix|open"));
        QVERIFY(d.listbox->item(0)->isSelected());
    }

    void save_writes_the_exact_document() {
        // The file holds unknown members, fractions, a mode in capitals, the text "false" as a
        // truth value, and escaped non-ASCII text. The second project leaves its fields to the
        // file's defaults.
        QVERIFY(data->write_config(R"({"_comment": "old", "extra": 1, "poll_seconds": 2.5,
            "defaults": {"margin_pt": 20.7, "output": "same", "open_after": false, "x": 2},
            "watch": [{"name": "Caf\u00e9 \ud83d\ude00", "folder": "C:/Plots/Caf\u00e9", "margin_pt": 14.6,
                       "output": "ODD", "open_after": "false", "colour": "red"},
                      {"folder": "/b"}]})"));
        Dashboard& d = open();
        QCOMPARE(d.poll->text_value(), QStringLiteral("2.5"));
        d.hide_console->setChecked(false);
        click(d.save_btn);
        const QByteArray expected = lines({
            "{",
            R"(  "_comment": "Ostrel Trimlet settings. Edited by the dashboard.",)",
            R"(  "poll_seconds": 2,)",
            R"(  "hide_console": false,)",
            R"(  "defaults": {)",
            R"(    "margin_pt": 20,)",
            R"(    "output": "suffix",)",
            R"(    "open_after": true)",
            R"(  },)",
            R"(  "watch": [)",
            R"(    {)",
            R"(      "name": "Caf\u00e9 \ud83d\ude00",)",
            R"(      "folder": "C:/Plots/Caf\u00e9",)",
            R"(      "margin_pt": 14,)",
            R"(      "output": "odd",)",
            R"(      "open_after": true)",
            R"(    },)",
            R"(    {)",
            R"(      "name": "",)",
            R"(      "folder": "/b",)",
            R"(      "margin_pt": 20,)",
            R"(      "output": "same",)",
            R"(      "open_after": false)",
            R"(    })",
            R"(  ])",
            "}",
        });
        QCOMPARE(data->read_config(), expected);
        QCOMPARE(d.status->text(), QStringLiteral("Saved - 2 project(s)."));
        QCOMPARE(ink(d.status), QString::fromLatin1(GREEN));
        QVERIFY(dialogs.calls.empty());
        // What was written reads back as what the editor shows.
        const auto before = describe(d.projects);
        // The first dashboard is destroyed before a second one reads the saved file. Saving again
        // must reproduce the same bytes.
        dash.reset();
        Dashboard& again = open();
        QCOMPARE(describe(again.projects), before);
        click(again.save_btn);
        QCOMPARE(data->read_config(), expected);
    }

    // Empty or blank poll text saves the default 2. Fractions are cut, then clamped to 1..60: 0.5
    // becomes 0 and then 1. An exponent is accepted, so 1e1 gives 10. Text that is not a number
    // stops the save silently.
    void save_poll_field_data() {
        QTest::addColumn<QString>("poll");
        QTest::addColumn<QString>("written");  // "" when nothing is written
        QTest::newRow("whole") << "5"
                               << "5";
        QTest::newRow("fraction cut") << "2.9"
                                      << "2";
        QTest::newRow("empty") << ""
                               << "2";
        QTest::newRow("blanks") << "  "
                                << "2";
        QTest::newRow("below the range") << "0.5"
                                         << "1";
        QTest::newRow("above the range") << "600"
                                         << "60";
        QTest::newRow("exponent") << "1e1"
                                  << "10";
        QTest::newRow("not a number") << "soon"
                                      << "";
    }
    void save_poll_field() {
        QFETCH(QString, poll);
        QFETCH(QString, written);
        Dashboard& d = open();
        fill("A", "/a");
        // One project is added so that the save does not stop at the empty-list question.
        click(d.add_btn);
        d.set_status("before");
        d.poll->set_text_value(poll);
        // save() is called directly so that its boolean result can be checked.
        const bool saved = d.save();
        QCOMPARE(saved, !written.isEmpty());
        QVERIFY(dialogs.calls.empty());
        if (written.isEmpty()) {
            QCOMPARE(data->read_config(), QByteArray("<missing>"));
            QCOMPARE(d.status->text(), QStringLiteral("before"));
            return;
        }
        // The poll line must appear whole: two-space indent, value, comma and EOL line endings on
        // both sides.
        QVERIFY(data->read_config().contains(EOL + "  \"poll_seconds\": " + written.toUtf8() + "," +
                                             EOL));
    }

    void saving_an_empty_list_asks_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no writes nothing") << false;
        QTest::newRow("yes writes an empty list") << true;
    }
    void saving_an_empty_list_asks() {
        QFETCH(bool, answer);
        QVERIFY(data->write_config(R"({"watch": [{"name": "A", "folder": "/a"}]})"));
        Dashboard& d = open();
        d.listbox->setCurrentRow(0);
        // The first answer confirms the delete and the second answers the "No projects" question
        // that save asks.
        dialogs.answers = {true, answer};
        click(d.delete_btn);
        QCOMPARE(d.save(), answer);
        QCOMPARE(dialogs.calls.size(), 2u);
        QCOMPARE(dialogs.calls[1].kind, QStringLiteral("question"));
        QCOMPARE(dialogs.calls[1].title, QStringLiteral("No projects"));
        QCOMPARE(dialogs.calls[1].text, QStringLiteral("No folders are configured. Save anyway?"));
        if (!answer) {
            // When the answer is no, the file stays byte for byte as written before.
            QCOMPARE(data->read_config(),
                     QByteArray(R"({"watch": [{"name": "A", "folder": "/a"}]})"));
            return;
        }
        // An empty list is written as "[]" on the watch line, right after the closing of the
        // defaults block.
        QVERIFY(data->read_config().endsWith(lines({R"(  },)", R"(  "watch": [])", "}"})));
        QCOMPARE(d.status->text(), QStringLiteral("Saved - 0 project(s)."));
    }

    void form_reaches_the_file_only_through_the_list() {
        Dashboard& d = open();
        fill("A", "/a");
        click(d.add_btn);
        // Text typed into the form but never added to the list is not saved.
        fill("B", "/b");  // typed, never added
        click(d.save_btn);
        const QByteArray file = data->read_config();
        QVERIFY(file.contains("\"/a\""));
        QVERIFY(!file.contains("\"/b\""));
    }

    void failed_save_keeps_everything() {
        Dashboard& d = open();
        fill("A", "/a");
        click(d.add_btn);
        // A folder where the settings file should be: the write cannot succeed.
        QVERIFY(QDir().mkpath(data->config()));
        d.set_status("before");
        // A failed write shows one error dialog and leaves the projects and the status line as
        // they were.
        QVERIFY(!d.save());
        QCOMPARE(dialogs.calls.size(), 1u);
        QCOMPARE(dialogs.calls[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("Save failed"));
        QVERIFY(!dialogs.calls[0].text.isEmpty());
        QCOMPARE(describe(d.projects), QStringLiteral("A|/a|14|suffix|open"));
        QCOMPARE(d.status->text(), QStringLiteral("before"));
        // Once the obstacle is gone the same projects save.
        QVERIFY(QDir(data->config()).removeRecursively());
        QVERIFY(d.save());
        QVERIFY(data->read_config().contains("\"/a\""));
    }

    void unreadable_file_is_kept_until_saved() {
        const QByteArray garbled = "{ not json";
        QVERIFY(data->write_config(garbled));
        Dashboard& d = open();
        QCOMPARE(d.status->text(), QStringLiteral("Loaded 0 project(s)."));
        fill("A", "/a");
        click(d.add_btn);
        // Neither loading nor adding a project replaces the unreadable file; only an explicit save
        // does.
        QCOMPARE(data->read_config(), garbled);
        QVERIFY(d.save());
        QVERIFY(data->read_config().startsWith("{" + EOL + "  \"_comment\""));
    }
};

// Creates a new instance on the heap each call. Nothing here deletes it, so the caller owns it.
QObject* make_editor_tests() { return new EditorTests; }

}  // namespace trimlet::dashboard::testing

#include "test_editor.moc"
