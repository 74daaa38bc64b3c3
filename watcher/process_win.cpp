// Windows process control through the system's tasklist and taskkill tools, run without a
// window of their own and with their output captured.
#include <windows.h>

#include <cwctype>
#include <string>

#include "watcher/fs.h"
#include "watcher/process.h"
#include "watcher/win_text.h"

namespace trimlet::watcher {

namespace {

constexpr DWORD TASKLIST_TIMEOUT_MS = 10000;
constexpr DWORD TASKKILL_TIMEOUT_MS = 15000;

// Runs command_line, waits at most timeout_ms and gives its standard output; no value when
// the tool could not start, timed out (it is then ended) or its output could not be read.
std::optional<std::string> _run_tool(std::wstring command_line, DWORD timeout_ms) {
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
    const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return std::nullopt;
    }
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

std::optional<std::string> _tasklist(long pid) {
    return _run_tool(L"tasklist /FI \"PID eq " + std::to_wstring(pid) + L"\" /FO CSV /NH",
                     TASKLIST_TIMEOUT_MS);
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
        const auto out = _tasklist(pid);
        return out && out->find(std::to_string(pid)) != std::string::npos;
    } catch (...) {
        return false;
    }
}

bool _is_watcher(long pid, const std::filesystem::path& exe) noexcept {
    try {
        if (pid <= 0) return false;
        const auto out = _tasklist(pid);
        if (!out) return false;
        // One CSV row: "image name","pid",...; the image must be this executable's.
        const std::string image = _lower((exe.empty() ? _exe_path() : exe).filename().string());
        const std::string row = _lower(*out);
        return !image.empty() &&
               row.find("\"" + image + "\",\"" + std::to_string(pid) + "\"") != std::string::npos;
    } catch (...) {
        return false;
    }
}

bool _terminate(long pid) noexcept {
    try {
        return pid > 0 &&
               _run_tool(L"taskkill /PID " + std::to_wstring(pid) + L" /F", TASKKILL_TIMEOUT_MS)
                   .has_value();
    } catch (...) {
        return false;
    }
}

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
