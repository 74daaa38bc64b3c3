/*
 * Windows implementation of the platform calls: each path is converted from UTF-8 to UTF-16 by
 * wide and passed to the wide-character Win32 file functions, and a failing call's error code is
 * turned into text by describe, which uses narrow. The string-building functions catch any
 * exception, such as a failed allocation, and return their failure value, so they can be declared
 * noexcept. replace_file moves with write-through, which is why sync_parent_folder does nothing
 * here. file_facts and open_for_writing learn about a file by opening a handle with chosen sharing
 * modes and closing it at once.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "crop/platform.h"

namespace trimlet::crop::platform {

namespace {

// Empty input returns an empty string. The first call only measures the output and the second
// fills it; if the conversion fails, n is 0 and the result is empty.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// len counts wide characters and need not include a terminator, so the result holds exactly the
// converted text and no trailing null.
std::string narrow(const wchar_t* text, int len) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, len, out.data(), n, nullptr, nullptr);
    return out;
}

// FormatMessageW allocates the buffer itself, which is why it is released with LocalFree. System
// messages end in CR LF, which is trimmed. When no message is found, for example for code 1234,
// the result is "error 1234 (1234)".
std::string describe(DWORD err) {
    wchar_t* buf = nullptr;
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = len ? narrow(buf, static_cast<int>(len)) : "error " + std::to_string(err);
    if (buf) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text + " (" + std::to_string(err) + ")";
}

}  // namespace

// MOVEFILE_REPLACE_EXISTING lets an existing `to` be overwritten, and MOVEFILE_WRITE_THROUGH
// returns only once the move is on disk. `refused` marks the error codes that mean another holder,
// matching EACCES/EPERM on POSIX. An exception reports refused as false.
std::optional<OsFailure> replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        if (MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        // The error code is read before describe runs, because the calls inside describe may
        // change it.
        const DWORD err = GetLastError();
        const bool refused = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION ||
                             err == ERROR_LOCK_VIOLATION;
        return OsFailure{refused, describe(err)};
    } catch (...) {
        return OsFailure{false, {}};
    }
}

// A missing path gives INVALID_FILE_ATTRIBUTES and so counts as not read-only.
bool is_read_only(const std::string& path) noexcept {
    try {
        const DWORD attrs = GetFileAttributesW(wide(path).c_str());
        return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
    } catch (...) {
        return false;
    }
}

// Every other attribute bit is kept; only the read-only bit is cleared.
void make_writable(const std::string& path) noexcept {
    try {
        const std::wstring w = wide(path);
        const DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    } catch (...) {
    }
}

bool exists(const std::string& path) noexcept {
    try {
        return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

void remove_file(const std::string& path) noexcept {
    try {
        DeleteFileW(wide(path).c_str());
    } catch (...) {
    }
}

// FlushFileBuffers needs a handle with write access, so the file is opened with GENERIC_WRITE even
// though nothing is written. A file marked read-only therefore fails here with an access error.
std::optional<std::string> sync_file(const std::string& path) noexcept {
    try {
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return describe(GetLastError());
        const BOOL ok = FlushFileBuffers(h);
        // The error code is captured before CloseHandle, which could replace it.
        const DWORD err = GetLastError();
        CloseHandle(h);
        if (!ok) return describe(err);
        return std::nullopt;
    } catch (...) {
        return std::string();
    }
}

// MOVEFILE_WRITE_THROUGH already waits for the rename to reach the disk.
void sync_parent_folder(const std::string&) noexcept {}

int process_id() noexcept { return static_cast<int>(GetCurrentProcessId()); }

namespace {

// The final path of an open handle without the "\\?\" prefix that the system puts before it
// ("\\?\UNC\server\share" becomes "\\server\share").
std::string final_path(HANDLE h) {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED);
    // When the buffer is too small, the call returns the size it needs, so the buffer is regrown
    // to n + 1. A second result that still does not fit, or is 0, yields an empty path.
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED);
    }
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    // substr(8) drops the eight characters "\\?\UNC\" and puts back the two leading backslashes;
    // substr(4) drops "\\?\", so "\\?\C:\a" becomes "C:\a".
    if (buf.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buf = L"\\\\" + buf.substr(8);
    else if (buf.rfind(L"\\\\?\\", 0) == 0)
        buf = buf.substr(4);
    return narrow(buf.data(), static_cast<int>(buf.size()));
}

}  // namespace

std::optional<FileFacts> file_facts(const std::string& path) noexcept {
    try {
        // Only attribute access is asked for, with full sharing, so the open works while other
        // programs hold the file. Mode, owner and group stay at their defaults of 0, -1 and -1.
        HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL ok = GetFileInformationByHandle(h, &info);
        std::string real = ok ? final_path(h) : std::string();
        CloseHandle(h);
        // An empty `real` means final_path failed.
        if (!ok || real.empty() || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::nullopt;
        FileFacts facts;
        facts.real_path = std::move(real);
        facts.links = info.nNumberOfLinks;
        facts.keep.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

// The read-only attribute is the access a file carries of its own here; its security
// descriptor comes from the folder, as for every new file.
void apply_keep(const std::string& path, const FileKeep& keep) noexcept {
    try {
        const std::wstring w = wide(path);
        const DWORD attrs = GetFileAttributesW(w.c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES) return;
        // Only the read-only bit is changed, and the attributes are written only when that bit
        // differs.
        const DWORD wanted = keep.read_only
                                 ? (attrs | FILE_ATTRIBUTE_READONLY)
                                 : (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
        if (wanted != attrs) SetFileAttributesW(w.c_str(), wanted);
    } catch (...) {
    }
}

// New files take the folder's security descriptor, as the plot itself did.
std::optional<std::string> create_private_file(const std::string& path) noexcept {
    try {
        // CREATE_ALWAYS replaces or truncates a leftover of the same name. Share mode 0 applies
        // only while this handle is open, and it is closed at once.
        HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return describe(GetLastError());
        CloseHandle(h);
        return std::nullopt;
    } catch (...) {
        return std::string();
    }
}

// Opening the file while refusing to share it for writing fails with a sharing violation
// exactly when another handle has it open for writing (or open without sharing at all).
Writers open_for_writing(const std::string& path) noexcept {
    try {
        HANDLE h =
            CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return Writers::none;
        }
        const DWORD err = GetLastError();
        // A lock violation also counts as a writer. Any other failure, such as a missing file or
        // refused access, gives unknown.
        return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION ? Writers::some
                                                                             : Writers::unknown;
    } catch (...) {
        return Writers::unknown;
    }
}

}  // namespace trimlet::crop::platform
