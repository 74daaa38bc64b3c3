/*
 * Starts this program again with "--job" and the quoted job words, giving it an inheritable pipe
 * as standard output. It reads everything the child prints until the pipe closes, then waits for
 * the child and takes its exit code. The child's side, job_main, runs the job and prints "peak
 * <bytes>" and "values <count> <v>...". in_child parses that text back into a ChildResult.
 */
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <exception>
#include <sstream>

#include "child.h"

namespace trimlet::bench {

namespace {

// The first call, with no buffer, returns the wide length; the second fills a string of exactly
// that size. The input length is passed, so no terminator is counted.
std::wstring _wide(const std::string& utf8) {
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// Quoted for the C runtime's parser; the jobs' texts hold no quotes.
std::wstring _quoted(const std::wstring& s) { return L"\"" + s + L"\""; }

}  // namespace

ChildResult in_child(const std::vector<std::string>& job) {
    wchar_t self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    // A length equal to the buffer size means the path was truncated, so it is refused.
    if (n == 0 || n >= MAX_PATH * 4) return {};
    std::wstring command_line = _quoted(self) + L" --job";
    for (const auto& a : job) command_line += L" " + _quoted(_wide(a));

    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return {};
    // The child inherits only the write end; the read end stays with this process.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::fflush(stdout);
    std::fflush(stderr);
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &si, &pi);
    // This process's copy of the write end is closed at once, so ReadFile sees the end of the pipe
    // when the child exits and its own copy closes.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return {};
    }
    std::string output;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) output.append(buf, got);
    CloseHandle(read_end);
    // The output is read to its end before waiting, so a child writing more than the pipe holds is
    // never left blocked.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // The child's report: "peak <bytes>" and "values <count> <v>...".
    ChildResult r;
    std::istringstream in(output);
    std::size_t count = 0;
    double peak = 0;
    for (std::string word; in >> word;) {
        if (word == "peak") {
            in >> peak;
        } else if (word == "values" && in >> count && count < 64) {
            // A count of 64 or more skips the values, so the size check below fails and ok is
            // false.
            r.values.resize(count);
            for (double& v : r.values) in >> v;
        }
    }
    r.ok = status == 0 && !in.bad() && r.values.size() == count;
    r.peak_mb = peak / (1024.0 * 1024.0);
    return r;
}

int job_main(const std::vector<std::string>& job) {
    try {
        const std::vector<double> v = run_job(job);
        PROCESS_MEMORY_COUNTERS counters{};
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        std::printf("peak %.0f\nvalues %zu", static_cast<double>(counters.PeakWorkingSetSize),
                    v.size());
        // %.9g keeps nine significant digits of each timing in the text the parent parses.
        for (double x : v) std::printf(" %.9g", x);
        std::printf("\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "  child failed: %s\n", e.what());
        return 2;
    }
}

}  // namespace trimlet::bench
