/*
 * Starts an executable as a Windows child process for tests, with standard input read from NUL and
 * standard output and error written to numbered files in a given folder. Tests can then wait for
 * it, kill it and read those files. The constructor quotes the command line, merges the requested
 * changes into this process's environment, and limits inheritance to the three standard handles
 * before calling CreateProcessW. wait stores the exit code in Impl::status, and kill, wait and the
 * destructor use it to tell whether the process has already been reaped. Asking for a
 * pseudo-terminal, or calling type, throws.
 */
#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tests/support/child.h"
#include "watcher/win_text.h"

namespace trimlet::testing {

namespace fs = std::filesystem;

const bool CONSOLE_READABLE = false;
// Exit code given to TerminateProcess, so a wait() after kill() reports 137.
const int KILLED_STATUS = 137;

namespace {

// Counter shared by every Child in the process, so each one gets a distinct output file name.
int& _counter() {
    static int n = 0;
    return n;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string because the
// iterator range is empty.
std::string _read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// This process's environment with env's changes, as a block for CreateProcessW.
std::wstring _environment_block(const Child::Env& env) {
    // Maps each wide name to its new value, or to nullopt to remove it; a name given twice keeps
    // its last value.
    std::map<std::wstring, std::optional<std::wstring>> changes;
    for (const auto& [k, v] : env) {
        changes[watcher::_wide(k)] = v ? std::optional(watcher::_wide(*v)) : std::nullopt;
    }
    const auto names_equal = [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
    };
    std::wstring block;
    wchar_t* all = GetEnvironmentStringsW();
    for (const wchar_t* e = all; e && *e; e += wcslen(e) + 1) {
        const std::wstring entry(e);
        // Entries such as "=C:=C:\\" name the current folder of each drive: keep them.
        const std::wstring name = entry.substr(0, entry.find(L'=', 1));
        // An inherited entry is dropped when any change has the same name, compared
        // case-insensitively, so a change to "path" replaces "Path=...".
        bool changed = false;
        for (const auto& change : changes) changed |= names_equal(change.first, name);
        if (!changed) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(all);
    // Changed values go after the kept entries; removals add nothing, so a removed variable is
    // simply absent from the block.
    for (const auto& [k, v] : changes) {
        if (v) block += k + L'=' + *v + L'\0';
    }
    // The extra NUL ends the block after the last entry's own terminator.
    return block + L'\0';
}

// bInheritHandle is TRUE so the handle can be listed for the child; the share flags let tests read
// the output files while the child still has them open.
HANDLE _inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open " + watcher::_utf8(path.wstring()));
    return h;
}

}  // namespace

struct Child::Impl {
    fs::path out_path, err_path;
    PROCESS_INFORMATION pi{};
    // Empty until an exit code has been collected.
    std::optional<int> status;
};

Child::Child(const fs::path& exe, const std::vector<std::string>& args, const Env& env,
             const fs::path& folder, bool terminal)
    : impl_(std::make_unique<Impl>()) {
    if (terminal) throw std::runtime_error("no pseudo-terminal on Windows");
    Impl& c = *impl_;
    // For example the first child writes "out-0" and "out-0.err".
    c.out_path = folder / ("out-" + std::to_string(_counter()++));
    c.err_path = c.out_path.wstring() + L".err";

    std::wstring command_line = watcher::_quote_argument(exe.wstring());
    for (const auto& a : args) command_line += L' ' + watcher::_quote_argument(watcher::_wide(a));
    std::wstring block = _environment_block(env);

    HANDLE in = _inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = _inheritable_file(c.out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = _inheritable_file(c.err_path, GENERIC_WRITE, CREATE_ALWAYS);
    // The child inherits its three standard handles and nothing else of this process (not
    // the test runner's output pipe, which would stay open as long as any grandchild lives).
    HANDLE inherited[] = {in, out, err};
    SIZE_T size = 0;
    // The first call only reports the buffer size needed for one attribute.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
        throw std::runtime_error("cannot limit the inherited handles");
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = list;
    // bInheritHandles must be TRUE for the handle list to take effect.
    const BOOL ok =
        CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                       block.data(), nullptr, &si.StartupInfo, &c.pi);
    // Saved before the cleanup calls below, which may overwrite the last error.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(list);
    // The child holds its own copies, so the files close when it exits.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) {
        throw std::runtime_error("cannot start " + watcher::_utf8(exe.wstring()) + " (error " +
                                 std::to_string(error) + ")");
    }
}

// A child never seen to exit is terminated and reaped here, so no process outlives its Child.
Child::~Child() {
    if (!impl_->status) {
        TerminateProcess(impl_->pi.hProcess, KILLED_STATUS);
        WaitForSingleObject(impl_->pi.hProcess, INFINITE);
    }
    CloseHandle(impl_->pi.hThread);
    CloseHandle(impl_->pi.hProcess);
}

long Child::pid() const { return static_cast<long>(impl_->pi.dwProcessId); }

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    Impl& c = *impl_;
    // The cached code is returned without touching the process again.
    if (c.status) return c.status;
    // On timeout the status stays empty and the caller receives nullopt.
    if (WaitForSingleObject(c.pi.hProcess, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(c.pi.hProcess, &code);
        c.status = static_cast<int>(code);
    }
    return c.status;
}

void Child::kill() {
    // The status is not recorded here; the next wait() collects 137.
    if (!impl_->status) TerminateProcess(impl_->pi.hProcess, KILLED_STATUS);
}

std::string Child::out() { return _read(impl_->out_path); }

std::string Child::err() const { return _read(impl_->err_path); }

void Child::type(const std::string&) const {
    throw std::runtime_error("no pseudo-terminal on Windows");
}

}  // namespace trimlet::testing
