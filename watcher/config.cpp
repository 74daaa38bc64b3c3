/*
 * Turns a parsed settings document into a poll interval and a list of watched projects, and
 * supplies the first-run document and single-setting lookups. ensure_config locates the file under
 * script_dir() and writes default_config() only when nothing is at that path; load_config and
 * get_setting both call it before read_settings. read_config accepts loose kinds: numbers may be
 * booleans or decimal text, output is any value turned to lower-case text, and open_after goes
 * through truthy. A wrong container kind or a value that isn't a number throws SettingsError
 * unreadable, naming the key.
 */
#include "watcher/config.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "watcher/fs.h"
#include "watcher/paths.h"

namespace trimlet::watcher {

namespace fs = std::filesystem;

namespace {

// These fallbacks apply when a key is absent. default_config() writes the same values as its own
// literals, so the two must be changed together.
constexpr double DEFAULT_POLL_SECONDS = 2;
constexpr double DEFAULT_MARGIN_PT = 14;
constexpr const char* DEFAULT_OUTPUT = "suffix";
constexpr const char* SPACE = " \t\n\r\f\v";

// Every wrong-kind fault is reported as Kind::unreadable, with the message naming the key.
[[noreturn]] void _wrong_kind(const std::string& what) {
    throw SettingsError(SettingsError::Kind::unreadable, what);
}

std::string _trim(const std::string& s) {
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string::npos) return {};
    // find_last_not_of cannot return npos here, because first already found a non-space character.
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// A decimal number spelled as text: optional sign, digits with an optional fraction (or a
// fraction alone), an optional exponent. No value for anything else.
std::optional<double> _parse_decimal(const std::string& raw) {
    // Example: " -2.5e3 " trims to "-2.5e3". The sign is skipped, so mantissa_at is 1, "2" and
    // ".5" give n=2, the exponent "3" is accepted, from_chars reads 2500 from "2.5e3", and the
    // result is -2500.
    const std::string s = _trim(raw);
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i - start;
    };
    // The sign is stepped over and reapplied at the end, because std::from_chars rejects a leading
    // '+'.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t mantissa_at = i;
    std::size_t n = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        n += digits();
    }
    // A bare sign, "." or an empty string has no digits and is rejected. "5." and ".5" are both
    // accepted.
    if (n == 0) return std::nullopt;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
        if (digits() == 0) return std::nullopt;
    }
    // Trailing text such as "2px" is rejected.
    if (i != s.size()) return std::nullopt;
    double value = 0;
    const char* begin = s.data() + mantissa_at;
    const auto res = std::from_chars(begin, s.data() + s.size(), value);
    // from_chars leaves value unchanged when the result is out of range, so it is set here:
    // "1e400" becomes infinity and "1e-400" becomes 0.
    if (res.ec == std::errc::result_out_of_range) {
        value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    // A leading '-' negates the parsed magnitude, so "-0" gives -0.0.
    return s[0] == '-' ? -value : value;
}

// true gives 1 and false gives 0, and text counts only if _parse_decimal accepts it. null, arrays,
// objects and other text throw "<key> is not a number".
double _as_number(const Json& v, const std::string& key) {
    if (v.is_number()) return v.get<double>();
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) {
        if (auto d = _parse_decimal(v.get_ref<const std::string&>())) return *d;
    }
    _wrong_kind(key + " is not a number");
}

// A value that isn't a string is serialized, so a name of 5 becomes the text "5".
std::string _as_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Lower-cases ASCII letters only, so "SUFFIX" becomes "suffix" and non-ASCII bytes stay as they
// are.
std::string _as_lower_text(const Json& v) {
    std::string s = _as_text(v);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The folder in full-path form: absolute against the current folder, "." and ".." steps
// resolved by name, no trailing separator.
std::string _full_path(const std::string& folder) {
    fs::path p = fs::absolute(_to_path(folder)).lexically_normal();
    // A trailing separator leaves an empty filename: "/home/plots/b/" becomes "/home/plots/b". A
    // root such as "/" has no relative path and is kept.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return _from_path(p);
}

}  // namespace

Json default_config() {
    Json doc = Json::object();
    doc["_comment"] = "Ostrel Trimlet settings. Use the Settings dashboard to edit.";
    doc["poll_seconds"] = 2;
    Json defaults = Json::object();
    defaults["margin_pt"] = 14;
    defaults["output"] = "suffix";
    defaults["open_after"] = true;
    doc["defaults"] = defaults;
    doc["watch"] = Json::array();
    return doc;
}

// Returns an empty path if script_dir() throws, and the path even when writing fails. The
// is_symlink check stops a dangling link from being treated as absent.
std::filesystem::path ensure_config() noexcept {
    fs::path path;
    try {
        path = script_dir() / CONFIG_NAME;
        std::error_code ec;
        if (!fs::exists(path, ec) && !fs::is_symlink(path, ec)) {
            write_settings_if_absent(path, default_config());
        }
    } catch (...) {
    }
    return path;
}

// A member that is present is returned even when it is null. The file is read again on every call.
Json get_setting(const std::string& key, const Json& fallback) noexcept {
    try {
        const Json doc = read_settings(ensure_config());
        if (doc.is_object()) {
            if (auto it = doc.find(key); it != doc.end()) return *it;
        }
    } catch (...) {
    }
    // Copying fallback can throw (for example, on allocation), and then null is returned to keep
    // the noexcept promise.
    try {
        return fallback;
    } catch (...) {
        return Json();
    }
}

bool truthy(const Json& v) noexcept {
    switch (v.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return v.get<bool>();
        case Json::value_t::number_integer:
            return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return v.get<double>() != 0.0;
        case Json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !v.empty();
        // Any other kind counts as true.
        default:
            return true;
    }
}

std::pair<double, std::vector<Project>> read_config(const Json& doc) {
    if (!doc.is_object()) _wrong_kind("the top level is not an object");

    // An absent "defaults" acts as an empty object, so each default falls back to the constants.
    Json defaults = Json::object();
    if (auto it = doc.find("defaults"); it != doc.end()) {
        if (!it->is_object()) _wrong_kind("defaults is not an object");
        defaults = *it;
    }
    const auto member = [](const Json& obj, const char* key) -> const Json* {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    };
    double default_margin = DEFAULT_MARGIN_PT;
    std::string default_output = DEFAULT_OUTPUT;
    bool default_open = true;
    if (auto* v = member(defaults, "margin_pt"))
        default_margin = _as_number(*v, "defaults.margin_pt");
    if (auto* v = member(defaults, "output")) default_output = _as_lower_text(*v);
    if (auto* v = member(defaults, "open_after")) default_open = truthy(*v);

    double poll = DEFAULT_POLL_SECONDS;
    if (auto* v = member(doc, "poll_seconds")) poll = _as_number(*v, "poll_seconds");

    std::vector<Project> projects;
    if (auto* watch = member(doc, "watch")) {
        if (!watch->is_array()) _wrong_kind("watch is not a list");
        for (std::size_t i = 0; i < watch->size(); ++i) {
            const Json& entry = (*watch)[i];
            // The prefix uses the position in the file's list, such as "watch[2]", so messages
            // stay accurate even though entries are skipped.
            const std::string where = "watch[" + std::to_string(i) + "]";
            if (!entry.is_object()) _wrong_kind(where + " is not an object");
            std::string folder;
            if (auto* v = member(entry, "folder")) {
                if (!v->is_string()) _wrong_kind(where + ".folder is not text");
                folder = _trim(v->get<std::string>());
            }
            // An entry with no folder, or a blank one, is skipped without error, and its other
            // members are not checked.
            if (folder.empty()) continue;
            Project p;
            auto* name = member(entry, "name");
            // Without a name, the trimmed folder text as written is used, not the full path.
            p.name = name ? _as_text(*name) : folder;
            // Relative folders are resolved against the current folder at the time of the call.
            p.folder = _full_path(folder);
            auto* margin = member(entry, "margin_pt");
            // A member on the entry overrides the defaults value, and each is converted like its
            // default.
            p.margin_pt = margin ? _as_number(*margin, where + ".margin_pt") : default_margin;
            auto* output = member(entry, "output");
            p.output = output ? _as_lower_text(*output) : default_output;
            auto* open = member(entry, "open_after");
            p.open_after = open ? truthy(*open) : default_open;
            projects.push_back(std::move(p));
        }
    }
    return {poll, std::move(projects)};
}

std::pair<double, std::vector<Project>> load_config() {
    const fs::path path = ensure_config();
    return read_config(read_settings(path));
}

}  // namespace trimlet::watcher
