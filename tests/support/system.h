// What the tests need from the system, the same way on every platform: the environment (values
// are UTF-8 text; on Windows they reach the system as UTF-16, so names outside ASCII arrive
// whole; children started afterwards inherit what is set here) and symbolic links.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trimlet::testing {

// The variable that names the user's home folder: HOME, or USERPROFILE on Windows.
extern const char* const HOME_VARIABLE;

// The value of a variable; no value when it is unset.
std::optional<std::string> get_env(const std::string& name);

// Sets a variable, or removes it when there is no value. Windows keeps no empty values: there
// an empty value removes the variable too.
void set_env(const std::string& name, const std::optional<std::string>& value);

// Sets (or, with no value, removes) a variable for one scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value)
        : name_(name), old_(get_env(name)) {
        set_env(name_, value);
    }
    ~ScopedEnv() { set_env(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Makes link a symbolic link to the file target; false where the system cannot (Wine accepts
// the call but makes no link).
bool make_file_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace trimlet::testing
