/*
 * Turns a parsed settings document into what the form shows, and the form's state back into a
 * document. Reading goes through a Reader that converts each member leniently, notes every member
 * of an unusable kind in skipped and takes its fallback. The defaults block is read first, so that
 * each project can inherit its margin, output and open_after. Writing produces a fixed shape.
 */
#include "dashboard/editor_settings.h"

#include <cmath>

#include "dashboard/text_spin_box.h"
#include "dashboard/texts.h"

namespace trimlet::dashboard {

// The first entry is the fallback in both directions, in label_for_output and in output_for_label.
const OutputLabel OUTPUT_LABELS[3] = {
    {"suffix", texts::LABEL_SUFFIX},
    {"subfolder", texts::LABEL_SUBFOLDER},
    {"same", texts::LABEL_SAME},
};

namespace {

// Larger whole numbers than this are no sensible margin or interval and would not survive
// the cut to a whole number.
constexpr double LARGEST_WHOLE = 1e15;

QString _q(const std::string& s) { return QString::fromStdString(s); }

// A number read leniently: a JSON number, true/false as 1/0, or a text spelling a number.
std::optional<double> _number(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_number()) {
        const double d = v.get<double>();
        if (std::isfinite(d)) return d;
        return std::nullopt;
    }
    if (v.is_string()) return parse_number(_q(v.get<std::string>()));
    return std::nullopt;
}

std::optional<long long> _whole(const Json& v) {
    const auto d = _number(v);
    // A magnitude of 1e15 or more is rejected before the cast; anything smaller is cut toward
    // zero, so 12.9 gives 12 and -3.7 gives -3.
    if (!d || std::fabs(*d) >= LARGEST_WHOLE) return std::nullopt;
    return static_cast<long long>(std::trunc(*d));
}

// A text member: texts unchanged, numbers and truth values in their JSON spelling.
std::optional<std::string> _text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::nullopt;
}

class Reader {
public:
    EditorSettings out;

    // format takes the member path as its first placeholder, and the fallback as its second only
    // when used is non-null, e.g. "watch[2].margin_pt" with "14".
    void note(const char* format, const QString& what, const QString& used = {}) {
        QString line = QString::fromUtf8(format).arg(what);
        if (!used.isNull()) line = line.arg(used);
        out.skipped.push_back(line);
    }

    // margin_pt: the member's whole number, else the fallback.
    long long margin(const Json& obj, const QString& where, long long fallback) {
        const auto it = obj.find("margin_pt");
        // A missing member is silent; only a member that is present but unusable leaves a note.
        if (it == obj.end()) return fallback;
        if (const auto w = _whole(*it)) return *w;
        note(texts::NOTE_NOT_NUMBER, where + QStringLiteral(".margin_pt"),
             QString::number(fallback));
        return fallback;
    }

    std::string output(const Json& obj, const QString& where, const std::string& fallback) {
        const auto it = obj.find("output");
        if (it == obj.end()) return fallback;
        // The text is lower-cased, so a stored "Suffix" matches "suffix"; a mode not in the table
        // is kept as it is.
        if (const auto t = _text(*it)) return lower(*t);
        note(texts::NOTE_TEXT_DEFAULT, where + QStringLiteral(".output"), _q(fallback));
        return fallback;
    }

    std::string text_or_empty(const Json& obj, const char* key, const QString& where) {
        const auto it = obj.find(key);
        if (it == obj.end()) return {};
        if (const auto t = _text(*it)) return *t;
        note(texts::NOTE_TEXT_EMPTY, where + QLatin1Char('.') + QLatin1String(key));
        return {};
    }

    // Keeps text, not a number, because it fills the poll field: true/false become "1"/"0", and a
    // finite number takes its JSON spelling. A text is kept verbatim only if parse_number accepts
    // it; any other kind keeps the default "2" with a note.
    void poll(const Json& doc) {
        const auto it = doc.find("poll_seconds");
        if (it == doc.end()) return;
        const Json& v = *it;
        if (v.is_boolean())
            out.poll = v.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
        else if (v.is_number() && std::isfinite(v.get<double>()))
            out.poll = _q(v.dump());
        else if (v.is_string() && parse_number(_q(v.get<std::string>())))
            out.poll = _q(v.get<std::string>());
        else
            note(texts::NOTE_NOT_NUMBER, QStringLiteral("poll_seconds"), out.poll);
    }
};

}  // namespace

bool truth(const Json& v) noexcept {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_unsigned()) return v.get<unsigned long long>() != 0;
    if (v.is_number_integer()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    // Text is judged by its length alone, so "false" and "0" read as true.
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::string clean_folder(std::string_view folder) {
    QString s = QString::fromUtf8(folder.data(), static_cast<qsizetype>(folder.size())).trimmed();
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s.toStdString();
}

// Either slash ends the search, so "a/b" gives "b", and a text with no slash comes back whole.
std::string last_component(std::string_view folder) {
    const auto cut = folder.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? folder : folder.substr(cut + 1));
}

QString label_for_output(std::string_view mode) {
    for (const auto& o : OUTPUT_LABELS)
        if (mode == o.mode) return QString::fromUtf8(o.label);
    return QString::fromUtf8(OUTPUT_LABELS[0].label);
}

std::string output_for_label(const QString& label) {
    for (const auto& o : OUTPUT_LABELS)
        if (label == QString::fromUtf8(o.label)) return o.mode;
    return OUTPUT_LABELS[0].mode;
}

EditorSettings read_document(const Json& doc) {
    Reader r;
    // A null document stands for a missing file and gives the defaults with no note; any other
    // non-object gives one note and the defaults.
    if (doc.is_null()) return r.out;  // no file: nothing to say
    if (!doc.is_object()) {
        r.out.skipped.push_back(QString::fromUtf8(texts::NOTE_NOT_DOCUMENT));
        return r.out;
    }
    // The static empty object lets an absent or non-object defaults block go through the same
    // reads, so that every fallback below applies.
    static const Json EMPTY = Json::object();
    const Json* d = &EMPTY;
    if (const auto it = doc.find("defaults"); it != doc.end()) {
        if (it->is_object())
            d = &*it;
        else
            r.note(texts::NOTE_NOT_OBJECT, QStringLiteral("defaults"));
    }
    r.poll(doc);
    r.out.dmargin = r.margin(*d, QStringLiteral("defaults"), 14);
    if (const auto it = doc.find("hide_console"); it != doc.end()) r.out.hide_console = truth(*it);

    const std::string default_output = r.output(*d, QStringLiteral("defaults"), "suffix");
    bool default_open = true;
    if (const auto it = d->find("open_after"); it != d->end()) default_open = truth(*it);

    const auto watch = doc.find("watch");
    if (watch == doc.end()) return r.out;
    if (!watch->is_array()) {
        r.note(texts::NOTE_NOT_LIST, QStringLiteral("watch"));
        return r.out;
    }
    for (std::size_t i = 0; i < watch->size(); ++i) {
        const Json& entry = (*watch)[i];
        const QString where = QStringLiteral("watch[%1]").arg(i);
        // A non-object entry is skipped with a note while the rest still load; the index in where
        // still counts the skipped entries.
        if (!entry.is_object()) {
            r.note(texts::NOTE_NOT_PROJECT, where);
            continue;
        }
        Project p;
        p.name = r.text_or_empty(entry, "name", where);
        p.folder = r.text_or_empty(entry, "folder", where);
        // A project without margin_pt takes dmargin, which is 14 when defaults has none either.
        p.margin_pt = r.margin(entry, where, r.out.dmargin);
        p.output = r.output(entry, where, default_output);
        const auto open = entry.find("open_after");
        p.open_after = open == entry.end() ? default_open : truth(*open);
        r.out.projects.push_back(std::move(p));
    }
    return r.out;
}

Json make_document(const std::vector<Project>& projects, long long poll_seconds, bool hide_console,
                   long long dmargin) {
    Json doc = Json::object();
    doc["_comment"] = texts::COMMENT;
    doc["poll_seconds"] = poll_seconds;
    doc["hide_console"] = hide_console;
    Json defaults = Json::object();
    defaults["margin_pt"] = dmargin;
    // Only the margin in defaults comes from the caller; output and open_after are always written
    // as "suffix" and true, while each project carries its own values.
    defaults["output"] = "suffix";
    defaults["open_after"] = true;
    doc["defaults"] = std::move(defaults);
    Json watch = Json::array();
    for (const Project& p : projects) {
        Json e = Json::object();
        e["name"] = p.name;
        e["folder"] = p.folder;
        e["margin_pt"] = p.margin_pt;
        e["output"] = p.output;
        e["open_after"] = p.open_after;
        watch.push_back(std::move(e));
    }
    doc["watch"] = std::move(watch);
    return doc;
}

}  // namespace trimlet::dashboard
