#include "crop/files.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "crop/crop.h"
#include "crop/platform.h"
#include "crop/texts.h"

namespace trimlet::crop {

std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string file_name(const std::string& path) {
    const std::u8string name = fs_path(path).filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string format_message(const char* format, const std::string& a, const std::string& b) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    if (n <= 0) return format;
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format, a.c_str(), b.c_str());
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

bool same_file(const std::string& a, const std::string& b) noexcept {
    std::error_code ec;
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

}  // namespace trimlet::crop
