/*
 * POSIX side of the test system helpers: the environment goes straight through getenv, setenv and
 * unsetenv, and a failed symlink returns false rather than throwing.
 */
#include <cstdlib>
#include <system_error>

#include "tests/support/system.h"

namespace trimlet::testing {

const char* const HOME_VARIABLE = "HOME";

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    // Here an empty string stays set as empty; only no value removes the variable.
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

bool make_file_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return !ec;
}

}  // namespace trimlet::testing
