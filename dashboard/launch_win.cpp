/*
 * Windows side of the launcher: CreateProcessW starts the watcher with standard input on NUL and
 * the window's own output handles. The returned LaunchedProcess owns the process handle until it
 * is destroyed or moved. _describe turns a system error code into the text a LaunchError carries.
 */
#include "dashboard/launch.h"

#include <windows.h>

#include <string>

#include <QDir>

#include "watcher/win_text.h"

namespace trimlet::dashboard {

namespace {

std::string _describe(DWORD code) {
    wchar_t* text = nullptr;
    // The system allocates the message buffer, which LocalFree releases. Trimming drops
    // surrounding white space such as a trailing line break.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                        : QStringLiteral("Windows error %1").arg(code);
    if (text) LocalFree(text);
    return message.toStdString();
}

}  // namespace

LaunchedProcess::~LaunchedProcess() {
    if (handle_) CloseHandle(handle_);
}

LaunchedProcess& LaunchedProcess::operator=(LaunchedProcess&& other) noexcept {
    if (this != &other) {
        // The handle held before the move is closed first, so moving another one in does not leak
        // it.
        if (handle_) CloseHandle(handle_);
        pid_ = other.pid_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool LaunchedProcess::end() noexcept {
    // The handle keeps the identifier from being given to another process while it is open.
    if (!handle_ || WaitForSingleObject(handle_, 0) != WAIT_TIMEOUT) return false;
    // Reached only when the zero-timeout wait reported WAIT_TIMEOUT, meaning the process still
    // runs; it is ended with exit code 1.
    return TerminateProcess(handle_, 1) != 0;
}

LaunchedProcess launch_detached(const QString& program, const QStringList& arguments,
                                const QString& workdir, bool hidden) {
    const std::wstring application = QDir::toNativeSeparators(program).toStdWString();
    // The program's own name is quoted as a whole: the parser reads no escapes in it.
    std::wstring command_line = L"\"" + application + L"\"";
    for (const QString& a : arguments)
        command_line += L" " + watcher::_quote_argument(a.toStdWString());
    // An empty folder becomes a null directory argument below, so the watcher then starts in the
    // window's current directory.
    const std::wstring folder = QDir::toNativeSeparators(workdir).toStdWString();

    // The handle is inheritable, and CreateProcessW below passes TRUE for inheritance, so the
    // child receives this NUL handle as its standard input.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (null_input == INVALID_HANDLE_VALUE) throw LaunchError(_describe(GetLastError()));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_input;
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // A hidden watcher gets no console window; one with a console opens its own.
    const BOOL started = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, hidden ? CREATE_NO_WINDOW : 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    // Read before CloseHandle, which could replace the last error.
    const DWORD error = GetLastError();
    CloseHandle(null_input);
    if (!started) throw LaunchError(_describe(error));
    // The thread handle is not needed; the process handle goes to the LaunchedProcess.
    CloseHandle(pi.hThread);
    return LaunchedProcess(static_cast<long>(pi.dwProcessId), pi.hProcess);
}

}  // namespace trimlet::dashboard
