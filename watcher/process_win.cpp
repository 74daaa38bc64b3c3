// Windows process control through the system's tasklist and taskkill tools, run from the
// system folder without a window of their own and with their output captured.
#include <windows.h>

#include <atomic>
#include <cwctype>
#include <optional>
#include <string>

#include "watcher/fs.h"
#include "watcher/process.h"
#include "watcher/win_text.h"

namespace trimlet::watcher {

namespace {

constexpr DWORD TASKLIST_TIMEOUT_MS = 10000;
constexpr DWORD TASKKILL_TIMEOUT_MS = 15000;

std::atomic<unsigned long> g_tools_started{0};

// The full path of a tool in the system folder, so that no program of that name in the
// current folder or the executable's folder is run in its place.
std::wstring _system_tool(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return name;
    return std::wstring(folder, n) + L"\\" + name;
}

// Runs the system tool with arguments, waits at most timeout_ms and gives its standard output;
// no value when the tool could not start, timed out (it is then ended) or its output could not
// be read.
std::optional<std::string> _run_tool(const wchar_t* tool, const std::wstring& arguments,
                                     DWORD timeout_ms) {
    const std::wstring program = _system_tool(tool);
    std::wstring command_line = L"\"" + program + L"\" " + arguments;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return std::nullopt;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = nullptr;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return std::nullopt;
    }
    ++g_tools_started;
    std::string output;
    bool failed = false;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
            break;  // tool closed it
        if (available > 0) {
            std::string chunk(available, '\0');
            DWORD got = 0;
            if (!ReadFile(read_end, chunk.data(), available, &got, nullptr)) break;
            output.append(chunk.data(), got);
            continue;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(pi.hProcess, 1);
            failed = true;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
            // Drain what is left after the tool has ended.
            while (PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) &&
                   available > 0) {
                std::string chunk(available, '\0');
                DWORD got = 0;
                if (!ReadFile(read_end, chunk.data(), available, &got, nullptr)) break;
                output.append(chunk.data(), got);
            }
            break;
        }
    }
    CloseHandle(read_end);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (failed) return std::nullopt;
    return output;
}

// tasklist's row for pid ("image name","pid",... in CSV); empty when no process has that
// identifier; no value when tasklist failed.
std::optional<std::string> _tasklist_row(long pid) {
    const auto out =
        _run_tool(L"tasklist.exe", L"/FI \"PID eq " + std::to_wstring(pid) + L"\" /FO CSV /NH",
                  TASKLIST_TIMEOUT_MS);
    if (!out) return std::nullopt;
    const std::string id = "\",\"" + std::to_string(pid) + "\"";
    for (std::size_t start = 0; start < out->size();) {
        std::size_t end = out->find('\n', start);
        if (end == std::string::npos) end = out->size();
        std::string line = out->substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The identifier is the second field; an image name holds no quote.
        const auto close = line.find('"', 1);
        if (line.rfind('"', 0) == 0 && close != std::string::npos &&
            line.compare(close, id.size(), id) == 0)
            return line;
        start = end + 1;
    }
    return std::string();
}

std::string _lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

bool _process_exists(long pid) noexcept {
    try {
        if (pid <= 0) return false;
        const auto row = _tasklist_row(pid);
        return row && !row->empty();
    } catch (...) {
        return false;
    }
}

bool _is_watcher(long pid, const std::filesystem::path& exe) noexcept {
    try {
        if (pid <= 0) return false;
        const auto row = _tasklist_row(pid);
        if (!row || row->empty()) return false;
        // The row starts with the quoted image name, which must be this executable's.
        const std::string image = _lower((exe.empty() ? _exe_path() : exe).filename().string());
        return !image.empty() && _lower(*row).rfind("\"" + image + "\",", 0) == 0;
    } catch (...) {
        return false;
    }
}

bool _terminate(long pid) noexcept {
    try {
        return pid > 0 && _run_tool(L"taskkill.exe", L"/PID " + std::to_wstring(pid) + L" /F",
                                    TASKKILL_TIMEOUT_MS)
                              .has_value();
    } catch (...) {
        return false;
    }
}

unsigned long _tools_started() noexcept { return g_tools_started.load(); }

FolderGuard::FolderGuard(const std::filesystem::path&) noexcept {
    // One named mutex per user session guards every data folder of that user.
    HANDLE h = CreateMutexW(nullptr, FALSE, L"Local\\OstrelTrimletLockFile");
    if (!h) return;
    const DWORD r = WaitForSingleObject(h, 10000);
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) {
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

FolderGuard::~FolderGuard() {
    if (handle_ == -1) return;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    ReleaseMutex(h);
    CloseHandle(h);
}

}  // namespace trimlet::watcher
