// Helpers shared by the watcher tests: a temporary folder, scoped environment variables,
// small file helpers.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/system.h"
#include "tests/support/temp_dir.h"

namespace trimlet::watcher::testing {

namespace fs = std::filesystem;

using trimlet::testing::ScopedEnv;
using trimlet::testing::TempDir;

inline std::string _env_or(const char* name, const std::string& fallback) {
    return trimlet::testing::get_env(name).value_or(fallback);
}

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// Polls cond every 10 ms until it holds or timeout passes; for waiting on child processes.
template <class F>
bool eventually(F cond, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

}  // namespace trimlet::watcher::testing
