// The project editor: the body of the window, the list, the form, and loading and saving
// the settings file.
#include <system_error>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStringList>
#include <QVBoxLayout>

#include "dashboard/dashboard.h"
#include "dashboard/dialogs.h"
#include "dashboard/flat_combo_box.h"
#include "dashboard/round_button.h"
#include "dashboard/text_spin_box.h"
#include "dashboard/texts.h"
#include "dashboard/theme.h"
#include "watcher/settings.h"

namespace trimlet::dashboard {

namespace fs = std::filesystem;

namespace {

QString _t(const char* text) { return QString::fromUtf8(text); }
QString _q(const std::string& s) { return QString::fromStdString(s); }

// Builds the path from the bytes as UTF-8 through std::u8string, so a folder name with non-ASCII
// letters is not read in the platform's narrow encoding.
fs::path _path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether folder names an existing folder. A relative folder is looked up where the watcher
// runs: the program's own folder.
bool _folder_exists(const std::string& folder, const QString& here) {
    // An empty folder must fail here: joined to the program's folder below, it would name that
    // folder and be found.
    if (folder.empty()) return false;
    fs::path p = _path(folder);
    // The program's folder is joined through its UTF-16 form, which keeps non-ASCII letters in it
    // intact.
    if (p.is_relative()) p = fs::path(here.toStdU16String()) / p;
    // With an error_code, a path that cannot be examined counts as missing instead of throwing out
    // of the list refresh.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The "surface" property records whether the box sits on a card or on the page ("card" or "page"
// below).
QCheckBox* _check(QWidget* parent, const char* text, const char* surface) {
    auto* c = new QCheckBox(_t(text), parent);
    c->setFont(sans(9));
    c->setProperty("surface", QString::fromLatin1(surface));
    return c;
}

// A strip of the card's colour that holds a row of controls.
QWidget* _strip(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("background: %1;").arg(QString::fromLatin1(CARD)));
    return w;
}

// Grid rows separated by fixed gaps (the space above and below each control).
class FormGrid {
public:
    // Each gap and each row takes the next row index of the grid, so rows are laid out in the
    // order they are asked for.
    explicit FormGrid(QGridLayout* grid) : grid_(grid) {}
    void gap(int pixels) {
        // A zero-width spacer of fixed height in column 0 holds the gap open whatever the other
        // rows do.
        grid_->addItem(new QSpacerItem(0, pixels, QSizePolicy::Minimum, QSizePolicy::Fixed), row_++,
                       0);
    }
    int row() { return row_++; }

private:
    QGridLayout* grid_;
    int row_ = 0;
};

}  // namespace

void Dashboard::_body(QWidget* page) {
    auto* body = new QWidget(page);
    body->setObjectName(QStringLiteral("page"));
    body->setAttribute(Qt::WA_StyledBackground);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(18, 16, 18, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setColumnMinimumWidth(0, 300);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    // Row 1, which holds both cards, takes all spare height; the captions in row 0 keep their
    // natural height.
    grid->setRowStretch(1, 1);
    grid->addWidget(section_label(body, _t(texts::CAPTION_PROJECTS)), 0, 0, Qt::AlignLeft);
    grid->addWidget(section_label(body, _t(texts::CAPTION_SETTINGS)), 0, 1, Qt::AlignLeft);

    // Left card: the list, with the empty-list hint over it.
    QFrame* left = card(body);
    auto* left_grid = new QGridLayout(left);
    left_grid->setContentsMargins(8, 8, 8, 8);
    listbox = new QListWidget(left);
    listbox->setFont(sans(10));
    listbox->setFrameShape(QFrame::NoFrame);
    listbox->setSelectionMode(QAbstractItemView::SingleSelection);
    listbox->setFocusPolicy(Qt::NoFocus);
    listbox->setUniformItemSizes(true);
    left_grid->addWidget(listbox, 0, 0);
    empty_hint = text_label(left, _t(texts::EMPTY_HINT), INK_3);
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; }")
                                  .arg(QString::fromLatin1(INK_3), QString::fromLatin1(CARD)));
    // The hint shares cell (0, 0) with the list, drawn over it, so it needs the card's background
    // to hide the list beneath it.
    left_grid->addWidget(empty_hint, 0, 0, Qt::AlignCenter);
    grid->addWidget(left, 1, 0);
    // Every selection change reloads the form through _on_select; the list's rebuilds and
    // programmatic highlights block this signal.
    QObject::connect(listbox, &QListWidget::itemSelectionChanged, context_.get(),
                     [this] { _guarded([this] { _on_select(); }); });
    // Choosing the row that is already highlighted changes no selection, yet it is a choice:
    // it shows the row's record again, dropping edits that were not put into the list.
    QObject::connect(listbox, &QListWidget::itemClicked, context_.get(),
                     [this] { _guarded([this] { _on_select(); }); });

    // Right card: the form.
    QFrame* right = card(body);
    auto* form = new QGridLayout(right);
    form->setContentsMargins(16, 0, 16, 0);
    form->setHorizontalSpacing(0);
    form->setVerticalSpacing(0);
    form->setColumnStretch(1, 1);
    // Column 2 is the 8-pixel gap between the folder field (column 1) and Browse (column 3); the
    // other fields span columns 1 to 3.
    form->setColumnMinimumWidth(2, 8);
    FormGrid rows(form);
    auto form_label = [&](const char* text, int row) {
        QLabel* l = text_label(right, _t(text), INK);
        l->setContentsMargins(0, 0, 10, 0);
        form->addWidget(l, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    };

    // The form's rows, in index order: gap, name, gap, folder, gap, margin, gap, output, gap, the
    // open box, gap, rule, gap, buttons, gap and a last stretching row.
    rows.gap(9);
    int r = rows.row();
    form_label(texts::LABEL_NAME, r);
    f_name = new QLineEdit(right);
    form->addWidget(f_name, r, 1, 1, 3);
    rows.gap(18);

    r = rows.row();
    form_label(texts::LABEL_FOLDER, r);
    f_folder = new QLineEdit(right);
    form->addWidget(f_folder, r, 1);
    browse_btn = new RoundButton(
        right, _t(texts::BTN_BROWSE), [this] { _guarded([this] { _browse(); }); }, "secondary", 92,
        34, CARD);
    form->addWidget(browse_btn, r, 3, Qt::AlignLeft);
    rows.gap(18);

    r = rows.row();
    form_label(texts::LABEL_MARGIN, r);
    QWidget* margin_strip = _strip(right);
    auto* margin_row = new QHBoxLayout(margin_strip);
    margin_row->setContentsMargins(0, 0, 0, 0);
    margin_row->setSpacing(0);
    f_margin = new TextSpinBox(margin_strip, 0, 72, 6);
    f_margin->set_text_value(QStringLiteral("14"));
    margin_row->addWidget(f_margin);
    margin_row->addSpacing(10);
    fmm = text_label(margin_strip, QString(), INK_3);
    margin_row->addWidget(fmm);
    margin_row->addSpacing(10);
    margin_row->addStretch(1);
    form->addWidget(margin_strip, r, 1, 1, 3);
    // Each keystroke in the margin field recomputes the millimetre hint, including text set by
    // _load_into_form.
    QObject::connect(f_margin->editor(), &QLineEdit::textChanged, context_.get(),
                     [this] { _guarded([this] { _update_fmm(); }); });
    rows.gap(18);

    r = rows.row();
    form_label(texts::LABEL_OUTPUT, r);
    f_output = new FlatComboBox(right);
    f_output->setEditable(false);
    for (const auto& o : OUTPUT_LABELS) f_output->addItem(_t(o.label));
    form->addWidget(f_output, r, 1, 1, 3);
    rows.gap(9 + 4);

    r = rows.row();
    f_open = _check(right, texts::OPEN_AFTER, "card");
    f_open->setChecked(true);
    form->addWidget(f_open, r, 1, 1, 3, Qt::AlignLeft);
    rows.gap(10);

    r = rows.row();
    auto* rule = new QFrame(right);
    rule->setFixedHeight(1);
    rule->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(QString::fromLatin1(LINE)));
    form->addWidget(rule, r, 0, 1, 4);
    rows.gap(14);

    r = rows.row();
    QWidget* buttons = _strip(right);
    auto* button_row = new QHBoxLayout(buttons);
    button_row->setContentsMargins(0, 0, 0, 0);
    button_row->setSpacing(0);
    add_btn = new RoundButton(
        buttons, _t(texts::BTN_ADD), [this] { _guarded([this] { _add(); }); }, "primary", 126, 34,
        CARD);
    update_btn = new RoundButton(
        buttons, _t(texts::BTN_UPDATE), [this] { _guarded([this] { _update(); }); }, "secondary",
        138, 34, CARD);
    delete_btn = new RoundButton(
        buttons, _t(texts::BTN_DELETE), [this] { _guarded([this] { _delete(); }); }, "danger", 84,
        34, CARD);
    button_row->addWidget(add_btn);
    button_row->addSpacing(8);
    button_row->addWidget(update_btn);
    button_row->addSpacing(8);
    button_row->addWidget(delete_btn);
    button_row->addStretch(1);
    form->addWidget(buttons, r, 0, 1, 4);
    rows.gap(14);
    // The empty last row takes the card's spare height, so the rows above stay packed at the top.
    form->setRowStretch(rows.row(), 1);
    grid->addWidget(right, 1, 1);
    // page must already carry a QBoxLayout for this cast to hold; the body gets stretch 1, so it
    // takes the window's spare height and the options row keeps its own.
    static_cast<QBoxLayout*>(page->layout())->addWidget(body, 1);

    // Options row.
    QWidget* options = new QWidget(page);
    options->setObjectName(QStringLiteral("page"));
    options->setAttribute(Qt::WA_StyledBackground);
    auto* opt = new QHBoxLayout(options);
    opt->setContentsMargins(18, 14, 18, 0);
    opt->setSpacing(0);
    hide_console = _check(options, texts::HIDE_CONSOLE, "page");
    hide_console->setChecked(true);
    opt->addWidget(hide_console);
    opt->addSpacing(24);
    opt->addWidget(text_label(options, _t(texts::POLL_BEFORE), INK_2));
    opt->addSpacing(6);
    poll = new TextSpinBox(options, 1, 60, 4);
    poll->set_text_value(QStringLiteral("2"));
    opt->addWidget(poll);
    opt->addSpacing(6);
    opt->addWidget(text_label(options, _t(texts::POLL_AFTER), INK_2));
    opt->addSpacing(6);
    opt->addStretch(1);
    page->layout()->addWidget(options);

    // The default margin until load() takes the stored one; make_document writes it back unchanged
    // on save.
    dmargin = 14;
}

void Dashboard::_update_fmm() {
    const auto margin = f_margin->whole();
    if (!margin) return;  // no number: the hint keeps its last text
    // Points to millimetres at 72 points to the inch: 14 pt is 14 / 72 * 25.4 = 4.94, shown as
    // 4.9.
    fmm->setText(_t(texts::MARGIN_HINT).arg(QString::number(*margin / 72.0 * 25.4, 'f', 1)));
}

void Dashboard::load() {
    Json doc;  // null: no file
    try {
        doc = watcher::read_settings(config_);
    } catch (const watcher::SettingsError& e) {
        // A missing settings file is the first run and is not reported; any other failure warns,
        // and both go on with a null document as if there were no file.
        if (e.kind() != watcher::SettingsError::Kind::missing)
            dialogs_.warning(_t(texts::TITLE_SETTINGS),
                             _t(texts::READ_FAILED).arg(QString::fromUtf8(e.what())));
        doc = nullptr;
    } catch (const std::exception& e) {
        dialogs_.warning(_t(texts::TITLE_SETTINGS),
                         _t(texts::READ_FAILED).arg(QString::fromUtf8(e.what())));
        doc = nullptr;
    }
    EditorSettings s = read_document(doc);
    if (!s.skipped.empty()) {
        QStringList lines;
        // Each entry skipped while reading becomes one "- " line of a single warning.
        for (const QString& note : s.skipped) lines << QStringLiteral("- ") + note;
        dialogs_.warning(_t(texts::TITLE_SETTINGS),
                         _t(texts::SKIPPED).arg(lines.join(QLatin1Char('\n'))));
    }
    poll->set_text_value(s.poll);
    dmargin = s.dmargin;
    hide_console->setChecked(s.hide_console);
    projects = std::move(s.projects);
    // An index into the old list could point at a different project or past the end of the new
    // one.
    selected.reset();
    _update_fmm();
    _refresh_list();
    set_status(_t(texts::LOADED).arg(projects.size()));
}

void Dashboard::_refresh_list() {
    // Without the blocker, clearing and refilling would fire itemSelectionChanged, and _on_select
    // would reload a row over the form.
    const QSignalBlocker quiet(listbox);  // a rebuild is no choice of the user's
    listbox->clear();
    for (const Project& p : projects) {
        QString row = QStringLiteral("  ") + (p.name.empty() ? _t(texts::ROW_UNNAMED) : _q(p.name));
        const bool found = _folder_exists(p.folder, here_);
        // A folder that cannot be found is marked in the row text and drawn in RED, checked afresh
        // on every rebuild.
        if (!found) row += _t(texts::ROW_MISSING);
        auto* item = new QListWidgetItem(row, listbox);
        if (!found) item->setForeground(colour(RED));
    }
    empty_hint->setVisible(projects.empty());
    // The hint must lie above the list in their shared cell to be seen.
    if (projects.empty()) empty_hint->raise();
}

std::optional<Project> Dashboard::_form_to_dict() const {
    // The field is brought into range before it is read; whole() then has no value only for text
    // that holds no number.
    f_margin->bring_into_range();
    const auto margin = f_margin->whole();
    if (!margin) return std::nullopt;
    Project p;
    p.name = f_name->text().trimmed().toStdString();
    // The name is trimmed and the folder passes through clean_folder, so what is stored and
    // validated is the cleaned text, not the typed one.
    p.folder = clean_folder(f_folder->text().toStdString());
    p.margin_pt = *margin;
    p.output = output_for_label(f_output->currentText());
    p.open_after = f_open->isChecked();
    return p;
}

void Dashboard::_load_into_form(const Project& p) {
    f_name->setText(_q(p.name));
    f_folder->setText(_q(p.folder));
    f_margin->set_text_value(QString::number(p.margin_pt));
    f_output->setCurrentText(label_for_output(p.output));
    f_open->setChecked(p.open_after);
}

namespace {
void _highlight(QListWidget* list, std::size_t row) {
    const QSignalBlocker quiet(list);
    // Blocked so the programmatic highlight does not run _on_select and reload the row over edits
    // not yet put into the list.
    list->setCurrentRow(static_cast<int>(row), QItemSelectionModel::ClearAndSelect);
}
}  // namespace

void Dashboard::_on_select() {
    const QModelIndexList rows = listbox->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // The list dropped its highlight (a click on its empty part): the selection and the
        // form stay, and so does the highlight, since the buttons still act on that row.
        if (selected && *selected < projects.size()) _highlight(listbox, *selected);
        return;
    }
    // The list allows a single selection, so the first selected row is the only one.
    const auto row = static_cast<std::size_t>(rows.front().row());
    // A row with no project behind it changes nothing.
    if (row >= projects.size()) return;
    selected = row;
    _load_into_form(projects[row]);
}

void Dashboard::_browse() {
    const QString typed = f_folder->text();
    const QString start = typed.isEmpty() ? QDir::homePath() : typed;
    const auto chosen = dialogs_.choose_folder(_t(texts::CHOOSE_FOLDER), start);
    if (!chosen) return;
    QString folder = *chosen;
    // Backslashes become forward slashes, e.g. C:\Plots\A is stored as C:/Plots/A.
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    f_folder->setText(folder);
    // A blank name takes the folder's last component; a typed name is kept.
    if (f_name->text().trimmed().isEmpty())
        f_name->setText(_q(last_component(folder.toStdString())));
}

// Fills a missing name in place, from the folder's last component and then DEFAULT_NAME; only a
// missing folder is refused, with a warning.
bool Dashboard::_validate(Project& p) {
    if (p.folder.empty()) {
        dialogs_.warning(_t(texts::TITLE_MISSING_FOLDER), _t(texts::MISSING_FOLDER));
        return false;
    }
    if (p.name.empty()) {
        p.name = last_component(p.folder);
        if (p.name.empty()) p.name = texts::DEFAULT_NAME;
    }
    return true;
}

void Dashboard::_add() {
    auto p = _form_to_dict();
    // A margin with no number adds nothing and says nothing; the field keeps its text.
    if (!p || !_validate(*p)) return;
    projects.push_back(*p);
    _refresh_list();
    // _refresh_list dropped the highlight, so the new last row is selected and highlighted anew,
    // and Update then edits it.
    selected = projects.size() - 1;
    _highlight(listbox, *selected);
    set_status(_t(texts::ADDED).arg(_q(p->name)));
}

void Dashboard::_update() {
    if (!selected) {
        // With no row selected, Update acts as Add rather than doing nothing.
        _add();
        return;
    }
    auto p = _form_to_dict();
    if (!p || !_validate(*p)) return;
    // The selected index stays valid: the list keeps its length and order.
    projects[*selected] = *p;
    _refresh_list();
    _highlight(listbox, *selected);
    set_status(_t(texts::UPDATED).arg(_q(p->name)));
}

void Dashboard::_delete() {
    if (!selected) return;
    const std::string name = projects[*selected].name;
    // Declining the question leaves the list and the selection unchanged.
    if (!dialogs_.question(_t(texts::TITLE_DELETE), _t(texts::ASK_DELETE).arg(_q(name)))) return;
    projects.erase(projects.begin() + static_cast<std::ptrdiff_t>(*selected));
    // The index no longer names the removed row; the form keeps its fields, so Add can put the
    // record back.
    selected.reset();
    _refresh_list();
    set_status(_t(texts::DELETED).arg(_q(name)));
}

bool Dashboard::save() {
    // Two seconds is used only when the field is empty.
    long long poll_seconds = 2;  // an empty field
    if (!poll->text_value().trimmed().isEmpty()) {
        poll->bring_into_range();
        const auto n = poll->whole();
        // start_watcher calls save first, so this silent failure also keeps the watcher from
        // starting.
        if (!n) return false;  // no number: nothing written, nothing said
        poll_seconds = *n;
    }
    // An empty project list is written only once the user confirms it.
    if (projects.empty() &&
        !dialogs_.question(_t(texts::TITLE_NO_PROJECTS), _t(texts::ASK_SAVE_EMPTY)))
        return false;
    const Json doc = make_document(projects, poll_seconds, hide_console->isChecked(), dmargin);
    try {
        watcher::write_settings(config_, doc);
    } catch (const std::exception& e) {
        dialogs_.error(_t(texts::TITLE_SAVE_FAILED), QString::fromUtf8(e.what()));
        return false;
    }
    set_status(_t(texts::SAVED).arg(projects.size()));
    return true;
}

}  // namespace trimlet::dashboard
