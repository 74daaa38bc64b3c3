// Every text the watcher shows on its console or writes to the activity log.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "watcher/config.h"

namespace trimlet::watcher::texts {

inline constexpr const char* PRODUCT = "Ostrel Trimlet";

inline std::string config_not_found(const std::string& config) {
    return "ERROR: " + config + " not found next to this script.";
}
inline std::string config_not_json(const std::string& config, const std::string& detail) {
    return "ERROR: " + config + " is not valid JSON: " + detail;
}
// A settings file that cannot be read, or a value of the wrong kind (detail names the key).
inline std::string config_unreadable(const std::string& config, const std::string& detail) {
    return "ERROR: " + config + ": " + detail;
}

inline std::vector<std::string> no_folders(const std::string& config_path) {
    return {"No folders configured yet.",
            "",
            "Open the Settings dashboard, click '+ Add as new', pick the folder",
            "your AutoCAD plots go to, then Save config.",
            "",
            "Settings file: " + config_path};
}

inline const std::vector<std::string> ALREADY_RUNNING{
    "A Trimlet watcher is ALREADY RUNNING.",
    "Only one may run at a time (two watchers fight over the same files",
    "and PDFs get skipped). Close the other one first, or just use it."};

inline const std::string RULE_EQUALS(66, '=');
inline const std::string RULE_HYPHENS(66, '-');
inline constexpr const char* BANNER_TITLE = " Ostrel Trimlet  -  watching for new plots";
inline constexpr const char* FOLDER_NOT_FOUND = "  (folder not found yet)";

inline std::string format(const char* fmt, double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

inline std::string polling_line(double poll, const std::string& log_name) {
    return " Polling every " + format("%g", poll) + "s.  Logging to " + log_name +
           ".  Ctrl+C to stop.";
}

inline std::string started(long pid, std::size_t count) {
    return "watcher started (pid " + std::to_string(pid) + "), " + std::to_string(count) +
           " project(s)";
}
inline std::string stopped(long pid) { return "watcher stopped (pid " + std::to_string(pid) + ")"; }
inline constexpr const char* STOPPED = "Stopped.";
inline constexpr const char* UNEXPECTED = "Unexpected error:";
inline constexpr const char* FATAL = "FATAL: ";

inline std::string cropped(const std::string& name, int n, int total, double seconds,
                           const std::string& output) {
    return "  [" + name + "] cropped " + std::to_string(n) + "/" + std::to_string(total) +
           " page(s) (" + format("%.1f", seconds) + "s)  ->  " + output;
}
inline std::string nothing_to_crop(const std::string& name, const std::string& file) {
    return "  [" + name + "] nothing to crop in " + file + " - left unchanged";
}
inline std::string will_retry(const std::string& name, const std::string& error) {
    return "  [" + name + "] " + error + "  (will retry)";
}
inline std::string giving_up(const std::string& name, const std::string& file, int count) {
    return "  [" + name + "] giving up on " + file + " - still locked after " +
           std::to_string(count) + " attempts";
}
inline std::string error_on(const std::string& name, const std::string& file,
                            const std::string& error) {
    return "  [" + name + "] ERROR on " + file + ": " + error;
}
// A file that an overwrite found still arriving; the engine's message names it.
inline std::string waiting_for(const std::string& name, const std::string& error) {
    return "  [" + name + "] " + error;
}

}  // namespace trimlet::watcher::texts

namespace trimlet::watcher::texts {

// value with the given printf format, without the sign of a negative value that rounds to
// zero (-0.4 as a whole number is 0, not -0).
inline std::string format_unsigned_zero(const char* fmt, double value) {
    std::string text = format(fmt, value);
    if (!text.empty() && text[0] == '-' && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// The banner's three lines for one project. The margin shows rounded half to even.
inline std::vector<std::string> banner_project(const Project& p, bool folder_exists) {
    return {"  - " + p.name, "      " + p.folder + (folder_exists ? "" : FOLDER_NOT_FOUND),
            "      margin " + format_unsigned_zero("%.0f", p.margin_pt) + "pt (~" +
                format_unsigned_zero("%.1f", p.margin_pt / 72 * 25.4) +
                "mm) | output: " + p.output + " | open: " + (p.open_after ? "yes" : "no")};
}

}  // namespace trimlet::watcher::texts
