// The editor's view of the settings file: the project record, the output-mode labels, the
// lenient reading of a parsed document and the document that saving writes. No widgets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "watcher/settings.h"

namespace trimlet::dashboard {

using Json = watcher::Json;

// One watched folder as the editor holds it.
struct Project {
    std::string name;
    std::string folder;
    long long margin_pt = 14;
    std::string output = "suffix";  // lower case; may name no known mode
    bool open_after = true;
    bool operator==(const Project&) const = default;
};

struct OutputLabel {
    const char* mode;
    const char* label;
};

// The three output modes with the labels the form offers, in the form's order.
extern const OutputLabel OUTPUT_LABELS[3];

// Label of a mode; the label of "suffix" for a mode the table lacks.
QString label_for_output(std::string_view mode);
// Mode of a label (LABEL_TO_OUTPUT); "suffix" for a text that is no label.
std::string output_for_label(const QString& label);

// What the editor takes from a settings document.
struct EditorSettings {
    QString poll = QStringLiteral("2");  // the poll field's text
    long long dmargin = 14;              // margin_pt of defaults, kept for saving
    bool hide_console = true;
    std::vector<Project> projects;
    std::vector<QString> skipped;  // one note per value that could not be used
};

// Reads a parsed document leniently: numbers may be texts that spell them (and true/false
// read as 1/0), every value counts as a truth value, fractions are cut toward zero. A value
// of a kind that cannot be used is left out with a note, and its fallback is taken.
// Never throws.
EditorSettings read_document(const Json& doc);

// The document that saving writes, members in their fixed order.
Json make_document(const std::vector<Project>& projects, long long poll_seconds, bool hide_console,
                   long long dmargin);

// false, null, zero, "", [] and {} are false; everything else is true.
bool truth(const Json& value) noexcept;

// White space removed at both ends, every backslash turned into a forward slash.
std::string clean_folder(std::string_view folder);

// The text after the last slash (empty for a folder ending in one).
std::string last_component(std::string_view folder);

// Lower case, as the watcher compares output modes.
std::string lower(std::string_view text);

}  // namespace trimlet::dashboard
