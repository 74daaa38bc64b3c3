// A stand-in for Windows' tasklist under Wine, whose own tasklist prints nothing. It answers
// the one form the watcher asks, in the format Windows gives:
//   tasklist [/FI "PID eq <id>"] [/FO CSV] [/NH]
// prints "Image Name","PID","Session Name","Session#","Mem Usage" rows (the header unless
// /NH), or "INFO: No tasks are running which match the specified criteria." when none match.
// Other forms end with status 1. build-windows.sh puts it in the Wine prefix's system folder.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace {

std::string _utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// "12,345 K": the working set in kilobytes with thousands separators.
std::string _memory(DWORD pid) {
    SIZE_T bytes = 0;
    if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        PROCESS_MEMORY_COUNTERS counters{};
        if (GetProcessMemoryInfo(h, &counters, sizeof counters)) bytes = counters.WorkingSetSize;
        CloseHandle(h);
    }
    std::string digits = std::to_string(bytes / 1024);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits + " K";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::optional<DWORD> only;
    bool csv = false, header = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (_wcsicmp(a.c_str(), L"/NH") == 0) {
            header = false;
        } else if (_wcsicmp(a.c_str(), L"/FO") == 0 && i + 1 < argc &&
                   _wcsicmp(argv[i + 1], L"CSV") == 0) {
            csv = true;
            ++i;
        } else if (_wcsicmp(a.c_str(), L"/FI") == 0 && i + 1 < argc &&
                   _wcsnicmp(argv[i + 1], L"PID eq ", 7) == 0) {
            only = static_cast<DWORD>(std::wcstoul(argv[i + 1] + 7, nullptr, 10));
            ++i;
        } else {
            std::fprintf(stderr, "ERROR: Invalid argument/option - '%s'.\n",
                         _utf8(a.c_str()).c_str());
            return 1;
        }
    }
    if (!csv) {
        std::fprintf(stderr, "ERROR: only /FO CSV is supported here.\n");
        return 1;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    std::string rows;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (only && entry.th32ProcessID != *only) continue;
        DWORD session = 0;
        ProcessIdToSessionId(entry.th32ProcessID, &session);
        rows += "\"" + _utf8(entry.szExeFile) + "\",\"" + std::to_string(entry.th32ProcessID) +
                "\",\"" + (session == 0 ? "Services" : "Console") + "\",\"" +
                std::to_string(session) + "\",\"" + _memory(entry.th32ProcessID) + "\"\r\n";
    }
    CloseHandle(snapshot);
    if (rows.empty()) {
        std::fputs("INFO: No tasks are running which match the specified criteria.\r\n", stdout);
        return 0;
    }
    if (header)
        rows = "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n" + rows;
    std::fwrite(rows.data(), 1, rows.size(), stdout);
    return 0;
}
