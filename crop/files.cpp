/*
 * Implements the engine's file helpers: UTF-8 text paths turned into std::filesystem paths,
 * message formatting, folder creation, temporary names, file stamps, and a test for a PDF that has
 * not finished arriving. The noexcept helpers turn every error into a neutral answer (false or
 * nothing) instead of throwing; create_parent_folders is the only one that throws CropError.
 */
#include "crop/files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "crop/crop.h"
#include "crop/platform.h"
#include "crop/texts.h"

namespace trimlet::crop {

// Building from a u8string makes the bytes read as UTF-8, whatever the platform's narrow encoding
// is.
std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string file_name(const std::string& path) {
    const std::u8string name = fs_path(path).filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string format_message(const char* format, const std::string& a, const std::string& b) {
    // The first call only measures. For "%s: %s" with "a" and "bc", n is 5, so the buffer gets 6
    // bytes, one for the closing NUL. A failed or empty result leaves n at 0 or below, and the
    // format text comes back unchanged.
    const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    if (n <= 0) return format;
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format, a.c_str(), b.c_str());
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

bool same_file(const std::string& a, const std::string& b) noexcept {
    std::error_code ec;
    // equivalent reports an error when either path is missing, which makes the answer false.
    const bool same = std::filesystem::equivalent(fs_path(a), fs_path(b), ec);
    return !ec && same;
}

void create_parent_folders(const std::string& path) {
    const std::filesystem::path folder = fs_path(path).parent_path();
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        const std::u8string f = folder.u8string();
        throw CropError(
            format_message(texts::FOLDER_FAILED, std::string(f.begin(), f.end()), ec.message()));
    }
}

std::string temporary_path_for(const std::string& path) {
    // "%s.%d.tmp": the output path, a point, the process identifier, ".tmp".
    return path + "." + std::to_string(platform::process_id()) + ".tmp";
}

std::optional<FileStamp> stamp_of(const std::string& path) noexcept {
    std::error_code ec;
    const auto p = fs_path(path);
    FileStamp s;
    s.size = std::filesystem::file_size(p, ec);
    // A missing or unreadable file gives nothing.
    if (ec) return std::nullopt;
    s.time = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return s;
}

bool lacks_end_marker(const std::string& path) noexcept {
    // Writers put the marker last; transfers and tools may add padding or junk after it (an
    // error page, spaces, NULs), while an update being appended starts with PDF syntax.
    constexpr std::streamoff TAIL = 64 * 1024;
    try {
        std::ifstream in(fs_path(path), std::ios::binary | std::ios::ate);
        if (!in) return false;
        // The stream was opened at its end, so tellg gives the size. A 10 KB file is read whole as
        // its tail; a 1 MB one is read from 64 KB before its end.
        const std::streamoff size = in.tellg();
        const std::streamoff from = std::max<std::streamoff>(0, size - TAIL);
        std::string tail(static_cast<std::size_t>(size - from), '\0');
        in.seekg(from);
        if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return false;
        // Something that does not begin like a PDF is no PDF on its way: opening it says so.
        std::string head(static_cast<std::size_t>(std::min<std::streamoff>(size, 1024)), '\0');
        in.seekg(0);
        if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) return false;
        if (head.find("%PDF") == std::string::npos) return false;
        const std::size_t eof = tail.rfind("%%EOF");
        if (eof == std::string::npos) return true;
        const std::string_view after = std::string_view(tail).substr(eof + 5);
        // The view is six characters long, so NUL counts as padding too. Padding alone after the
        // marker means the file is complete.
        const std::size_t start = after.find_first_not_of(std::string_view(" \t\r\n\f\0", 6));
        if (start == std::string_view::npos) return false;
        const char c = after[start];
        // A digit, a comment, or the x of xref or the t of trailer begins the syntax of an
        // appended update.
        if ((c >= '0' && c <= '9') || c == '%' || c == 'x' || c == 't') return true;
        for (const std::string_view keyword : {"obj", "xref", "trailer"})
            if (after.find(keyword) != std::string_view::npos) return true;
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace trimlet::crop
