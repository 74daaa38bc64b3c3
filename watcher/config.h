// The watcher's reading of the settings file: the first-run document, one setting, and the
// poll interval with the list of watched projects.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "watcher/settings.h"

namespace trimlet::watcher {

// One watched folder with its settings, as the watcher reads it.
struct Project {
    std::string name;    // display text
    std::string folder;  // absolute path
    double margin_pt = 14;
    std::string output = "suffix";  // output mode, lower case
    bool open_after = true;
};

// The first-run settings document.
Json default_config();

// Path of config.json in the data folder; writes default_config() there when nothing exists
// at that path (failures ignored). An existing file is never touched. Never throws.
std::filesystem::path ensure_config() noexcept;

// The top-level member key of the settings file (after ensure_config), also when it is
// null; fallback when the file is missing or unreadable, not JSON, not an object, or lacks
// the key. Never throws.
Json get_setting(const std::string& key, const Json& fallback) noexcept;

// How the settings count as a truth value: false, null, 0, "", [] and {} are false.
bool truthy(const Json& value) noexcept;

// Reads the poll interval (seconds) and the projects in the order of "watch".
// Throws SettingsError: missing, malformed (the parser's description), or unreadable,
// whose message then names the file's fault or the key that holds a value of the wrong
// kind, e.g. "watch[2].margin_pt is not a number".
std::pair<double, std::vector<Project>> load_config();

// The same from a parsed document; folders are made absolute against the current folder.
std::pair<double, std::vector<Project>> read_config(const Json& doc);

}  // namespace trimlet::watcher
