// The entry point of trimlet: reads the command line, picks the role (version line, watcher
// or settings window), gives the watcher its console when wanted, and maps the role's end to
// the exit status.
#include <exception>
#include <string>
#include <vector>

#include "watcher/config.h"
#include "watcher/console.h"
#include "watcher/texts.h"
#include "watcher/watch.h"

#ifdef TRIMLET_WITH_DASHBOARD
#include "dashboard/dashboard_main.h"
#endif

namespace {

constexpr const char* VERSION = "1.0.0";
constexpr const char* NO_DASHBOARD =
    "The settings window is not built into this trimlet; run it with --watch.";

std::string _lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// Arguments after the program's name, lower-cased; order and unknown ones do not matter.
struct Options {
    bool version = false, watch = false, show = false, hidden = false;

    explicit Options(const std::vector<std::string>& args) {
        for (const auto& raw : args) {
            const std::string a = _lower(raw);
            version |= a == "--version" || a == "-v";
            watch |= a == "--watch" || a == "-w";
            show |= a == "--show" || a == "--console";
            hidden |= a == "--hidden";
        }
    }

    // --show and --console win over --hidden; without either the settings decide, and a
    // reading that fails in any way wants no console.
    bool console_wanted() const {
        if (show) return true;
        if (hidden) return false;
        return !trimlet::watcher::truthy(trimlet::watcher::get_setting("hide_console", true));
    }
};

int _run(int argc, char** argv) {
    namespace w = trimlet::watcher;
    const Options opt(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (opt.version) {
        w::show_console();
        w::say(std::string(w::texts::PRODUCT) + " " + VERSION);
        return 0;
    }
    if (opt.watch) {
        if (opt.console_wanted()) w::show_console();
        return w::main();
    }
#ifdef TRIMLET_WITH_DASHBOARD
    return trimlet::dashboard::main(argc, argv);
#else
    w::show_console();
    w::say(NO_DASHBOARD);
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return _run(argc, argv);
    } catch (const std::exception& e) {
        trimlet::watcher::say_error(std::string("Unexpected error: ") + e.what() + "\n");
        return 1;
    } catch (...) {
        return 1;
    }
}
