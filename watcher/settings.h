// The settings file config.json: its one writer (byte-exact layout) and its reader.
// Shared by the watcher (first-run document, load_config) and the settings window (save/load).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace trimlet::watcher {

using Json = nlohmann::ordered_json;

// Why a settings document could not be read.
class SettingsError : public std::runtime_error {
public:
    enum class Kind { missing, malformed, unreadable };
    SettingsError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The written form: two-space indent, members in their stored order, empty arrays and
// objects as [] and {}, whole numbers without a point (other numbers in their shortest form
// that reads back equal), ASCII only (\uXXXX lower-case escapes, surrogate pairs beyond
// U+FFFF, DEL escaped, \b \f \n \r \t, the solidus left as it is), the platform's line end,
// no line end after the last brace. Total: malformed UTF-8 in a text becomes \ufffd,
// non-finite numbers become null. Never throws but for want of memory.
std::string format_settings(const Json& doc);

// The same with a chosen line end ("\n" or "\r\n").
std::string format_settings(const Json& doc, std::string_view line_end);

// Replaces the file at path with format_settings(doc), in one step: a complete temporary file
// beside it is moved over it, so a reader sees the old document or the new one, never a part.
// A link is written through. Throws std::runtime_error with a description of the failure.
void write_settings(const std::filesystem::path& path, const Json& doc);

// Like write_settings, but only when nothing exists at path: returns false and leaves an
// existing file untouched (also one that appears while this runs).
bool write_settings_if_absent(const std::filesystem::path& path, const Json& doc);

// Reads the whole file as UTF-8 (a leading byte-order mark skipped) and parses it.
// Throws SettingsError: missing (no file), malformed (not JSON; the message is the
// parser's description with its position), unreadable (cannot be read, not UTF-8).
Json read_settings(const std::filesystem::path& path);

}  // namespace trimlet::watcher
