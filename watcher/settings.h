// The settings file config.json: its one writer (byte-exact layout) and its reader.
// Shared by the watcher (first-run document, load_config) and the settings window (save/load).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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

// The written form: two-space indent, members in their stored order, ASCII only
// (\uXXXX lower-case escapes, surrogate pairs beyond U+FFFF), the platform's line end,
// no line end after the last brace.
std::string format_settings(const Json& doc);

// Replaces the file at path with format_settings(doc). Throws std::runtime_error with a
// description of the failure when the file cannot be written.
void write_settings(const std::filesystem::path& path, const Json& doc);

// Reads the whole file as UTF-8 (a leading byte-order mark skipped) and parses it.
// Throws SettingsError: missing (no file), malformed (not JSON; the message is the
// parser's description with its position), unreadable (cannot be read, not UTF-8).
Json read_settings(const std::filesystem::path& path);

}  // namespace trimlet::watcher
