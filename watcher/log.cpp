/*
 * Stamps a message with the local date and time, shows it on the console and appends it to the log
 * file in the data folder, turning each newline into the platform line end.
 */
#include "watcher/log.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "watcher/console.h"
#include "watcher/fs.h"
#include "watcher/paths.h"

namespace trimlet::watcher {

std::string log_line(std::string_view msg) {
    const std::time_t now = std::time(nullptr);
    // When localtime fails the stamp stays empty, and the line is just the two spaces followed by
    // msg.
    char stamp[32] = "";
    // One thread writes the log, so the shared buffer of localtime is safe here.
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local);
    }
    std::string line(stamp);
    line += "  ";
    line += msg;
    return line;
}

void log(std::string_view msg) noexcept {
    try {
        const std::string line = log_line(msg);
        say(line);
        std::string text;
        for (char c : line) {
            if (c == '\n') {
                text += LINE_END;
            } else {
                text += c;
            }
        }
        text += LINE_END;
        std::ofstream f(script_dir() / LOG_NAME, std::ios::binary | std::ios::app);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    } catch (...) {
    }
}

}  // namespace trimlet::watcher
