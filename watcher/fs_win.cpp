// Windows file system: listings with size and time, precise clock, one-step moves.
#include <windows.h>

#ifdef __GNUC__
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <system_error>

#include "watcher/fs.h"
#include "watcher/fs_win.h"
#include "watcher/win_text.h"

namespace trimlet::watcher {

const char* const LINE_END = "\r\n";
const char PATH_SEP = '\\';
const char* const PATH_SEPARATORS = "\\/";

namespace {

// FILETIME counts 100 ns steps since 1601-01-01; the Unix epoch lies 11644473600 s later.
constexpr unsigned long long EPOCH_OFFSET = 116444736000000000ULL;

// Integer division comes first to keep each 100 ns step, which converting the whole large count to
// double could round away. For example, 15000000 steps after the epoch give 1 + 0.5 = 1.5 s.
double _seconds(const FILETIME& ft) {
    const unsigned long long t =
        (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    const long long since_epoch = static_cast<long long>(t) - static_cast<long long>(EPOCH_OFFSET);
    return static_cast<double>(since_epoch / 10000000LL) +
           static_cast<double>(since_epoch % 10000000LL) / 1e7;
}

FileStat _from(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& written) {
    FileStat out;
    out.is_dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Anything that is neither a folder nor a device counts as a file.
    out.is_file = !out.is_dir && (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
    out.size = (static_cast<std::uintmax_t>(size_high) << 32) | size_low;
    out.mtime = _seconds(written);
    return out;
}

// Kind, size and time of what path leads to, links followed.
std::optional<FileStat> _stat_through(const std::wstring& path) {
    // Only attribute access is asked, with every share mode, so files held open by others can
    // still be read. Backup semantics lets the call open folders, and without a reparse flag the
    // open follows a link to its target.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    // The handle is closed before the result is checked, so it is released either way.
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return _from(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow,
                 info.ftLastWriteTime);
}

[[noreturn]] void _throw_last(const std::string& what) {
    // GetLastError codes belong to the system category, not the generic errno one.
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

std::optional<FileStat> _described(const std::wstring& path, DWORD attributes, DWORD size_high,
                                   DWORD size_low, const FILETIME& written) {
    // Only reparse points cost an extra open; every other entry reuses the data already given.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return _stat_through(path);
    return _from(attributes, size_high, size_low, written);
}

std::vector<DirEntry> _list_dir(const std::string& folder,
                                const std::function<bool(std::string_view)>& wants_stat) {
    WIN32_FIND_DATAW data;
    const std::wstring wfolder = _wide(folder);
    // "\*" matches every entry of the folder, including "." and "..", which are skipped below.
    const std::wstring pattern = wfolder + L"\\*";
    // FindExInfoBasic leaves out short alternate names, and the large-fetch flag asks for bigger
    // batches per call.
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) _throw_last(folder);
    std::vector<DirEntry> out;
    // The first entry comes from FindFirstFileExW, so the body runs before the first
    // FindNextFileW. continue jumps to that condition and so still advances.
    do {
        const std::wstring_view wname(data.cFileName);
        if (wname == L"." || wname == L"..") continue;
        DirEntry entry{_utf8(wname), std::nullopt};
        // The filter sees the UTF-8 name, the same form as on POSIX.
        if (wants_stat(entry.name)) {
            entry.stat = _described(wfolder + L"\\" + std::wstring(wname), data.dwFileAttributes,
                                    data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
        }
        out.push_back(std::move(entry));
    } while (FindNextFileW(h, &data));
    // The error is read before FindClose, which could change it. ERROR_NO_MORE_FILES is the normal
    // end; anything else is a failed listing.
    const DWORD err = GetLastError();
    FindClose(h);
    if (err != ERROR_NO_MORE_FILES)
        throw std::system_error(static_cast<int>(err), std::system_category(), folder);
    return out;
}

std::optional<FileStat> _stat(const std::string& path) noexcept {
    // _wide can throw; the catch keeps the function noexcept by reporting no value.
    try {
        const std::wstring wpath = _wide(path);
        WIN32_FILE_ATTRIBUTE_DATA data;
        // GetFileAttributesExW describes a link as itself, so _described follows it.
        if (!GetFileAttributesExW(wpath.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
        return _described(wpath, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow,
                          data.ftLastWriteTime);
    } catch (...) {
        return std::nullopt;
    }
}

double _wall_clock() noexcept {
    FILETIME ft;
    // The precise variant gives the full 100 ns resolution, the same scale as file times.
    GetSystemTimePreciseAsFileTime(&ft);
    return _seconds(ft);
}

void _remove_file(const std::string& path) noexcept { DeleteFileW(_wide(path).c_str()); }

void _set_mtime(const std::filesystem::path& path, double mtime) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) _throw_last(path.string());
    // Truncates to whole 100 ns steps: 1.5 s becomes 15000000 steps plus the epoch offset.
    const unsigned long long t = static_cast<unsigned long long>(mtime * 1e7) + EPOCH_OFFSET;
    // Low 32 bits first, then high, in FILETIME's field order.
    FILETIME ft{static_cast<DWORD>(t & 0xffffffffULL), static_cast<DWORD>(t >> 32)};
    // Null creation and access times leave those unchanged.
    const BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
    // The error is kept before CloseHandle can overwrite it.
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!ok) throw std::system_error(static_cast<int>(err), std::system_category(), path.string());
}

bool _publish(const std::filesystem::path& tmp, const std::filesystem::path& target, bool replace) {
    // Write-through makes MoveFileExW return only after the move reaches the disk; without the
    // replace flag, an existing target makes the move fail.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(tmp.c_str(), target.c_str(), flags)) return true;
    const DWORD err = GetLastError();
    // tmp is deleted on every failure, so the temporary never stays.
    DeleteFileW(tmp.c_str());
    // Without replace, an existing target is the expected refusal and reads as false.
    if (!replace && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)) return false;
    throw std::system_error(static_cast<int>(err), std::system_category(), target.string());
}

std::string _type_name(const std::type_info& type) {
#ifdef __GNUC__
    // GCC's names are mangled ("St16invalid_argument"), as on POSIX.
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : type.name();
    std::free(name);
    return out;
#else
    return type.name();  // already readable
#endif
}

NewFile _create_new_file(const std::filesystem::path& path, std::string_view text) noexcept {
    // CREATE_NEW fails when anything is at path, so nothing is overwritten; others may read while
    // it is written.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) ? NewFile::exists
                                                                         : NewFile::failed;
    }
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return NewFile::created;
}

long _current_pid() noexcept { return static_cast<long>(GetCurrentProcessId()); }

std::filesystem::path _exe_path() noexcept {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        // GetModuleFileNameW returns the buffer size when the path was cut. With 260 characters
        // and a 300-character path, n is 260 and the buffer grows to 520. The next call returns
        // 300, which is kept.
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
}

std::filesystem::path _home_dir() noexcept {
    // Only USERPROFILE is consulted; unset or empty gives an empty path.
    if (const wchar_t* home = _wgetenv(L"USERPROFILE"); home && *home)
        return std::filesystem::path(home);
    return {};
}

std::optional<std::string> _getenv(const char* name) {
    // The wide environment is read so that non-ASCII values come back as UTF-8.
    const wchar_t* v = _wgetenv(_wide(name).c_str());
    if (!v) return std::nullopt;
    return _utf8(v);
}

}  // namespace trimlet::watcher
