// Starts a program as a child process for a test, the same way on every platform (fork and
// exec on POSIX, CreateProcess on Windows): an argument list, never a shell; its own changes
// to the environment; standard input empty, standard output and error in files.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trimlet::testing {

// The exit status that Child::wait reports for a child ended by Child::kill.
extern const int KILLED_STATUS;

// Whether a child's console lines reach out(): on POSIX its console is its standard output; a
// Windows program's console is a window of its own, which a test cannot read.
extern const bool CONSOLE_READABLE;

class Child {
public:
    // Variables to set (or, mapped to no value, to remove) in the child's environment.
    using Env = std::map<std::string, std::optional<std::string>>;

    // Starts exe with args (UTF-8 text). Standard output and error go to two new files in
    // folder. With terminal (POSIX only), standard input, output and error are one
    // pseudo-terminal instead, which type() writes to and out() reads.
    // Throws std::runtime_error when the program cannot be started.
    Child(const std::filesystem::path& exe, const std::vector<std::string>& args, const Env& env,
          const std::filesystem::path& folder, bool terminal = false);
    // Kills a child that still runs and waits for it.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    long pid() const;

    // The exit status once the child has ended within timeout (on POSIX a signal that ended
    // it gives minus its number); no value while it runs.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running() { return !wait(std::chrono::milliseconds(0)); }

    // Ends the child at once, giving it no chance to tidy up (SIGKILL, TerminateProcess).
    void kill();

    // What the child wrote to standard output (or its terminal) and to standard error.
    std::string out();
    std::string err() const;

    // Types text on the child's terminal (POSIX only).
    void type(const std::string& text) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace trimlet::testing
