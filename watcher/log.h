// The activity log trimlet.log in the data folder.
#pragma once

#include <string>
#include <string_view>

namespace trimlet::watcher {

// "%Y-%m-%d %H:%M:%S" of the current local time, two spaces, msg.
std::string log_line(std::string_view msg);

// Says log_line(msg) on the console and appends it with a line end to trimlet.log in the
// data folder (opened, written and closed for this one line; the platform's line end, also
// inside msg). A failure to write the file is ignored. Never throws.
void log(std::string_view msg) noexcept;

}  // namespace trimlet::watcher
