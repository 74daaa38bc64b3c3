// Small file-system and text helpers of the crop engine. Paths are UTF-8 text throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trimlet::crop {

// The path as std::filesystem sees it (UTF-8 on every platform).
std::filesystem::path fs_path(const std::string& utf8);

// The last path component, as UTF-8 text ("plan.pdf" of "/a/b/plan.pdf").
std::string file_name(const std::string& path);

// printf-style formatting of one of the texts in texts.h with one or two %s placeholders.
std::string format_message(const char* format, const std::string& a, const std::string& b = {});

// True when both paths name one existing file (hard links and symbolic links included).
bool same_file(const std::string& a, const std::string& b) noexcept;

// Creates the folder holding `path` and any missing parents. Throws CropError.
void create_parent_folders(const std::string& path);

// The temporary file of an in-place replace: "<path>.<pid>.tmp".
std::string temporary_path_for(const std::string& path);

// Size and modification time of a file (links followed): two equal stamps mean no write
// happened in between, on file systems that keep times finer than a write takes.
struct FileStamp {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp_of(const std::string& path) noexcept;

// True when the file does not end like a complete PDF (a plot cut short, or one still being
// written): no "%%EOF" in its last 64 KB, or PDF syntax after the last one (an update being
// appended). Padding or junk after the marker is no sign of that. False when it cannot be read
// or does not begin like a PDF.
bool lacks_end_marker(const std::string& path) noexcept;

}  // namespace trimlet::crop
