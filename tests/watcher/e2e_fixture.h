// The end-to-end fixture: the real trimlet executable run as a child process against a
// temporary data folder (LOCALAPPDATA) and watched folders with PDFs from the fixture maker.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "test_util.h"
#include "tests/support/child.h"
#include "tests/support/pdf_maker.h"
#include "watcher/fs.h"
#include "watcher/lock.h"
#include "watcher/settings.h"

namespace trimlet::watcher::testing {

using namespace std::chrono_literals;
using trimlet::testing::Child;
namespace pm = trimlet::pdfmaker;

// The program under test (its path is UTF-8 text).
inline fs::path trimlet_exe() { return _to_path(TRIMLET_EXE); }

// A one-page Letter plot with a drawing in its middle, so that a crop takes it in; written
// beside its place and moved there whole, as a plotter's rename does.
inline void make_plot(const fs::path& path, int shapes = 1) {
    pm::DocSpec doc;
    pm::PageSpec page = pm::page_with_box(612, 792, 150, 200, 400, 500);
    pm::Lcg rng(static_cast<std::uint64_t>(shapes));
    for (int i = 1; i < shapes; ++i) {
        page.shapes.push_back(pm::Shape::line(rng.uniform(150, 400), rng.uniform(200, 500),
                                              rng.uniform(150, 400), rng.uniform(200, 500), 0.5));
    }
    doc.pages.push_back(page);
    fs::create_directories(path.parent_path());
    const fs::path tmp = path.native() + fs::path(".making").native();
    pm::write_pdf(doc, _from_path(tmp));
    fs::rename(tmp, path);
}

// Whether the file carries the marker and every page a crop box inside its media box.
inline bool is_cropped(const fs::path& path) {
    try {
        const auto info = pm::read_pdf(_from_path(path));
        const auto kw = info.info.find("Keywords");
        if (kw == info.info.end() || kw->second.find("OstrelTrimlet") == std::string::npos)
            return false;
        for (const auto& page : info.pages) {
            if (!page.crop) return false;
            const double w = page.crop->x1 - page.crop->x0;
            if (w >= page.media.x1 - page.media.x0 - 1) return false;
        }
        return !info.pages.empty();
    } catch (...) {
        return false;
    }
}

class EndToEnd : public ::testing::Test {
protected:
    // Where the data folder's parent and the watched folder lie; a test may pick others.
    virtual fs::path appdata() const { return dir / "appdata"; }
    virtual fs::path inbox() const { return dir / "inbox"; }

    fs::path data() const { return appdata() / "Ostrel" / "Trimlet"; }
    std::string log() const { return read_file(data() / "trimlet.log"); }
    std::string lock_text() const { return read_file(data() / "trimlet.lock"); }

    void configure(const std::string& json) { write_file(data() / "config.json", json); }
    // One project on the inbox with the given output mode.
    void configure_inbox(const std::string& mode, double poll = 0.1, bool open_after = false) {
        fs::create_directories(inbox());
        Json doc = Json::object();
        doc["poll_seconds"] = poll;
        Json project = Json::object();
        project["name"] = "Inbox";
        project["folder"] = _from_path(inbox());
        project["output"] = mode;
        project["open_after"] = open_after;
        doc["watch"] = Json::array({project});
        configure(format_settings(doc));
    }

    // The child's environment: the data folder, and whatever a test adds.
    virtual Child::Env env() const { return {{"LOCALAPPDATA", _from_path(appdata())}}; }
    std::unique_ptr<Child> start(const std::vector<std::string>& args, bool terminal = false) {
        return std::make_unique<Child>(trimlet_exe(), args, env(), dir.path(), terminal);
    }
    // Runs to the end (which must come within the time-out).
    int run(const std::vector<std::string>& args, std::string* out = nullptr,
            std::string* err = nullptr) {
        auto c = start(args);
        const auto status = c->wait();
        EXPECT_TRUE(status) << "still running";
        if (out) *out = c->out();
        if (err) *err = c->err();
        return status.value_or(-999);
    }
    bool log_has(const std::string& text, std::chrono::milliseconds timeout = 20s) {
        return eventually([&] { return log().find(text) != std::string::npos; }, timeout);
    }
    // How many times text occurs in the log.
    std::size_t log_count(const std::string& text) const {
        const std::string all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

    // Stops the running watcher as the settings window does (stop_running: SIGTERM, or taskkill
    // on Windows), from this test program acting in the watcher's data folder; true once the
    // order was given and the child has ended.
    bool stop_watcher(Child& c) {
        ScopedEnv local("LOCALAPPDATA", _from_path(appdata()));
        set_watcher_executable(trimlet_exe());
        const bool ordered = stop_running();
        set_watcher_executable({});
        return ordered && c.wait().has_value();
    }

    TempDir dir;
};

}  // namespace trimlet::watcher::testing
