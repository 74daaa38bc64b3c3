// End-to-end: the real trimlet executable against a temporary data folder and watched
// folders with PDFs from the fixture maker.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <set>

#include "child.h"
#include "test_util.h"
#include "tests/support/pdf_maker.h"
#include "watcher/fs.h"
#include "watcher/lock.h"
#include "watcher/config.h"

namespace trimlet::watcher {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;
namespace pm = trimlet::pdfmaker;

const std::string EXE = TRIMLET_EXE;

// A one-page Letter plot with a drawing in its middle, so that a crop takes it in.
void make_plot(const fs::path& path, int shapes = 1) {
    pm::DocSpec doc;
    pm::PageSpec page = pm::page_with_box(612, 792, 150, 200, 400, 500);
    pm::Lcg rng(static_cast<std::uint64_t>(shapes));
    for (int i = 1; i < shapes; ++i) {
        page.shapes.push_back(pm::Shape::line(rng.uniform(150, 400), rng.uniform(200, 500),
                                              rng.uniform(150, 400), rng.uniform(200, 500), 0.5));
    }
    doc.pages.push_back(page);
    fs::create_directories(path.parent_path());
    const fs::path tmp = path.string() + ".making";
    pm::write_pdf(doc, tmp.string());
    fs::rename(tmp, path);  // arrives whole
}

bool is_cropped(const fs::path& path) {
    try {
        const auto info = pm::read_pdf(path.string());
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
    void SetUp() override {
        const fs::path opener = dir / "bin" / "xdg-open";
        testing::write_file(
            opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir / "opened").string() + "\"\n");
        fs::permissions(opener, fs::perms::owner_all);
    }

    fs::path data() const { return dir / "appdata" / "Ostrel" / "Trimlet"; }
    fs::path inbox() const { return dir / "inbox"; }
    std::string log() const { return testing::read_file(data() / "trimlet.log"); }
    std::string lock_text() const { return testing::read_file(data() / "trimlet.lock"); }

    void configure(const std::string& json) { testing::write_file(data() / "config.json", json); }
    // One project on the inbox with the given output mode.
    void configure_inbox(const std::string& mode, double poll = 0.1, bool open_after = true) {
        fs::create_directories(inbox());
        Json doc = Json::object();
        doc["poll_seconds"] = poll;
        Json project = Json::object();
        project["name"] = "Inbox";
        project["folder"] = inbox().string();
        project["output"] = mode;
        project["open_after"] = open_after;
        doc["watch"] = Json::array({project});
        configure(format_settings(doc));
    }

    std::map<std::string, std::optional<std::string>> env() const {
        return {{"LOCALAPPDATA", (dir / "appdata").string()},
                {"PATH", (dir / "bin").string() + ":" + testing::_env_or("PATH", "/usr/bin:/bin")}};
    }
    std::unique_ptr<Child> start(const std::vector<std::string>& args, bool terminal = false) {
        return std::make_unique<Child>(EXE, args, env(), dir.path(), terminal);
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
        return testing::eventually([&] { return log().find(text) != std::string::npos; }, timeout);
    }
    // Stops a running watcher with Ctrl+C and gives its exit status.
    int interrupt(Child& c) {
        c.signal(SIGINT);
        return c.wait().value_or(-999);
    }

    TempDir dir;
};

// ---- Command line -----------------------------------------------------------------------------

struct VersionCase {
    std::vector<std::string> args;
};

class VersionLine : public EndToEnd, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionLine, WinsOverEverythingAndStartsNoWatcher) {
    configure_inbox("suffix");
    std::string out;
    EXPECT_EQ(run(GetParam().args, &out), 0);
    EXPECT_EQ(out, "Ostrel Trimlet 1.0.0\n");
    EXPECT_FALSE(fs::exists(data() / "trimlet.log"));
}

INSTANTIATE_TEST_SUITE_P(Args, VersionLine,
                         ::testing::Values(VersionCase{{"--version"}}, VersionCase{{"-V"}},
                                           VersionCase{{"--watch", "--version"}},
                                           VersionCase{{"--hidden", "-v", "-W"}}));

struct ConsoleCase {
    const char* label;
    std::vector<std::string> args;
    const char* hide_console;  // JSON value of hide_console, or nullptr for none
    bool console;
};

class ConsoleChoice : public EndToEnd, public ::testing::WithParamInterface<ConsoleCase> {};

// With no projects the watcher says so on its console, if it has one, and ends with 0.
TEST_P(ConsoleChoice, FollowsOptionsThenSettings) {
    std::string doc = R"({"watch": [])";
    if (GetParam().hide_console)
        doc += std::string(R"(, "hide_console": )") + GetParam().hide_console;
    configure(doc + "}");
    std::string out;
    EXPECT_EQ(run(GetParam().args, &out), 0);
    EXPECT_EQ(out.find("No folders configured yet.") == 0, GetParam().console) << out;
    if (!GetParam().console) {
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleChoice,
    ::testing::Values(
        ConsoleCase{"watch_alone", {"--watch"}, nullptr, false},
        ConsoleCase{"hide_false", {"--watch"}, "false", true},
        ConsoleCase{"hide_null", {"--watch"}, "null", true},
        ConsoleCase{"hide_zero", {"-w"}, "0", true},
        ConsoleCase{"hide_text", {"--watch"}, R"("no")", false},
        ConsoleCase{"hidden_wins_over_settings", {"--watch", "--hidden"}, "false", false},
        ConsoleCase{"show_wins_over_hidden", {"--hidden", "--WATCH", "--Show"}, "true", true},
        ConsoleCase{
            "console_wins_over_hidden", {"--watch", "--console", "--hidden"}, nullptr, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EndToEnd, MalformedSettingsMeanNoConsoleAndExitOne) {
    configure("{\"hide_console\": false,");
    std::string out;
    EXPECT_EQ(run({"--watch"}, &out), 1);
    EXPECT_EQ(out, "");
}

TEST_F(EndToEnd, NoProjectsMessageNamesTheSettingsFile) {
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 0);
    EXPECT_EQ(out,
              "No folders configured yet.\n\nOpen the Settings dashboard, click '+ Add as new', "
              "pick the folder\n"
              "your AutoCAD plots go to, then Save config.\n\nSettings file: " +
                  (data() / "config.json").string() + "\n");
}

TEST_F(EndToEnd, FirstRunWritesTheDefaultDocumentBeforeReadingIt) {
    EXPECT_EQ(run({"--watch"}), 0);
    EXPECT_EQ(testing::read_file(data() / "config.json"), format_settings(default_config()));
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock")) << "no projects: the lock is never touched";
}

#ifndef TRIMLET_TEST_WITH_DASHBOARD
TEST_F(EndToEnd, WithoutTheWindowTheDefaultRoleSaysSo) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"--show"}, {"--hidden"}, {"--other"}}) {
        std::string out;
        EXPECT_EQ(run(args, &out), 1);
        EXPECT_NE(out.find("settings window is not built"), std::string::npos) << out;
    }
}
#endif

struct SettingsFault {
    const char* label;
    const char* content;  // nullptr: a dangling link where the file should be
    const char* line;
};

class BadSettings : public EndToEnd, public ::testing::WithParamInterface<SettingsFault> {};

TEST_P(BadSettings, OneClearLineAndExitOne) {
    if (GetParam().content) {
        configure(GetParam().content);
    } else {
        fs::create_directories(data());
        fs::create_symlink(dir / "nowhere" / "config.json", data() / "config.json");
    }
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 1);
    EXPECT_EQ(out.substr(0, out.find('\n') == std::string::npos ? out.size() : out.find('\n')),
              GetParam().line);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadSettings,
    ::testing::Values(
        SettingsFault{"missing", nullptr, "ERROR: config.json not found next to this script."},
        SettingsFault{"malformed", "{\n  \"watch\": [\n}",
                      "ERROR: config.json is not valid JSON: parse error at line 3, column 1: "
                      "syntax error while "
                      "parsing value - unexpected '}'; expected '[', '{', or a literal"},
        SettingsFault{"wrong_kind",
                      R"({"watch": [{"folder": "/a"}, {"folder": "/b", "margin_pt": "wide"}]})",
                      "ERROR: config.json: watch[1].margin_pt is not a number"},
        SettingsFault{"not_utf8", "{\"watch\": [{\"folder\": \"/pl\xe4ne\"}]}",
                      "ERROR: config.json: the settings file is not UTF-8 text"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(EndToEnd, SettingsBesideTheExecutableAreCopiedIn) {
    const fs::path bin = dir / "install";
    fs::create_directories(bin);
    fs::copy_file(EXE, bin / "trimlet");
    testing::write_file(bin / "config.json", R"({"watch": [], "poll_seconds": 7})");
    _set_mtime(bin / "config.json", 1000000000.5);
    Child c((bin / "trimlet").string(), {"--watch"}, env(), dir.path());
    ASSERT_EQ(c.wait(), 0);
    EXPECT_EQ(testing::read_file(data() / "config.json"), R"({"watch": [], "poll_seconds": 7})");
    EXPECT_EQ(_stat((data() / "config.json").string())->mtime,
              _stat((bin / "config.json").string())->mtime);
    // An existing settings file is never replaced by it.
    configure(R"({"watch": []})");
    Child again((bin / "trimlet").string(), {"--watch"}, env(), dir.path());
    ASSERT_EQ(again.wait(), 0);
    EXPECT_EQ(testing::read_file(data() / "config.json"), R"({"watch": []})");
}

// ---- The watcher at work ------------------------------------------------------------------------

TEST_F(EndToEnd, CropsPlotsPresentAtStartAndArrivingLaterThenStopsOnCtrlC) {
    configure_inbox("suffix");
    make_plot(inbox() / "early.pdf");
    auto w = start({"--watch", "--show"});
    ASSERT_TRUE(log_has("cropped 1/1 page(s)")) << w->out();
    make_plot(inbox() / "Late Plan.PDF");
    ASSERT_TRUE(log_has("->  Late Plan_cropped.PDF")) << log();
    EXPECT_TRUE(is_cropped(inbox() / "early_cropped.pdf"));
    EXPECT_TRUE(is_cropped(inbox() / "Late Plan_cropped.PDF"));
    EXPECT_EQ(lock_text(), std::to_string(w->pid()));

    EXPECT_EQ(interrupt(*w), 0);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    const std::string out = w->out();
    const std::string banner =
        std::string(66, '=') + "\n Ostrel Trimlet  -  watching for new plots\n" +
        std::string(66, '=') + "\n  - Inbox\n      " + inbox().string() +
        "\n      margin 14pt (~4.9mm) | output: suffix | open: yes\n" + std::string(66, '-') +
        "\n Polling every 0.1s.  Logging to trimlet.log.  Ctrl+C to stop.\n\n";
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    EXPECT_NE(out.find("\n\nStopped.\n"), std::string::npos) << out;

    // Log: start, two crops, stop; each line time-stamped, per-file lines with four spaces.
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << log();
    EXPECT_EQ(lines[0].substr(19),
              "  watcher started (pid " + std::to_string(w->pid()) + "), 1 project(s)");
    EXPECT_EQ(lines[1].substr(19, 33), "    [Inbox] cropped 1/1 page(s) (");
    EXPECT_NE(lines[1].find("s)  ->  early_cropped.pdf"), std::string::npos);
    EXPECT_EQ(lines[3].substr(19), "  watcher stopped (pid " + std::to_string(w->pid()) + ")");
    EXPECT_EQ(out.find(lines[0]) != std::string::npos, true) << "log lines also reach the console";

    // The opener runs detached; give it a moment to record.
    std::set<std::string> opened;
    testing::eventually([&] {
        opened.clear();
        std::istringstream op(testing::read_file(dir / "opened"));
        for (std::string line; std::getline(op, line);) opened.insert(line);
        return opened.size() >= 2;
    });
    EXPECT_EQ(opened, (std::set<std::string>{(inbox() / "early_cropped.pdf").string(),
                                             (inbox() / "Late Plan_cropped.PDF").string()}));
}

TEST_F(EndToEnd, RestartKnowsItsOwnWorkByTheMarker) {
    configure_inbox("same", 0.1, false);
    make_plot(inbox() / "plan.pdf");
    {
        auto w = start({"--watch"});
        ASSERT_TRUE(log_has("cropped 1/1"));
        EXPECT_EQ(interrupt(*w), 0);
    }
    const std::string after_first = testing::read_file(inbox() / "plan.pdf");
    EXPECT_TRUE(is_cropped(inbox() / "plan.pdf"));
    auto w = start({"--watch"});
    make_plot(inbox() / "second.pdf");
    ASSERT_TRUE(log_has("->  second.pdf"));
    EXPECT_EQ(interrupt(*w), 0);
    EXPECT_EQ(testing::read_file(inbox() / "plan.pdf"), after_first);
    EXPECT_FALSE(fs::exists(dir / "opened")) << "open_after false";
}

TEST_F(EndToEnd, DamagedPdfGetsOneErrorLineAndTheWatcherGoesOn) {
    configure_inbox("subfolder");
    testing::write_file(inbox() / "broken.pdf", "%PDF-1.4 this is not really a PDF");
    auto w = start({"--watch"});
    ASSERT_TRUE(log_has("  [Inbox] ERROR on broken.pdf: "));
    make_plot(inbox() / "good.pdf");
    ASSERT_TRUE(log_has("->  good.pdf"));
    EXPECT_TRUE(is_cropped(inbox() / "Cropped" / "good.pdf"));
    EXPECT_EQ(interrupt(*w), 0);
    const std::string text = log();
    EXPECT_EQ(text.find("ERROR on"), text.rfind("ERROR on")) << "one line for three attempts";
}

TEST_F(EndToEnd, CtrlCDuringTheLongPauseStopsAtOnce) {
    configure_inbox("suffix", 600);
    auto w = start({"--watch", "--show"});
    ASSERT_TRUE(log_has("watcher started"));
    std::this_thread::sleep_for(200ms);
    w->signal(SIGINT);
    ASSERT_EQ(w->wait(5s), 0) << "the pause gives way to Ctrl+C";
    EXPECT_NE(w->out().find("Stopped."), std::string::npos);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

TEST_F(EndToEnd, CtrlCDuringAHostilePageStopsAtOnceAndRecordsNothing) {
    configure_inbox("same");
    const fs::path plot = inbox() / "hostile.pdf";
    pm::DocSpec doc;
    doc.pages.push_back(pm::exponential_forms(40));  // would be measured for ever
    pm::write_pdf(doc, plot.string());
    const std::string before = testing::read_file(plot);
    auto w = start({"--watch", "--show"});
    ASSERT_TRUE(log_has("watcher started"));
    std::this_thread::sleep_for(1500ms);  // the first cycle is measuring the plot by now
    w->signal(SIGINT);
    ASSERT_EQ(w->wait(3s), 0) << "a page being measured gives way to Ctrl+C";
    EXPECT_NE(w->out().find("Stopped."), std::string::npos);
    EXPECT_EQ(log().find("hostile.pdf"), std::string::npos) << "an interrupt is no failed crop";
    EXPECT_EQ(testing::read_file(plot), before);
}

TEST_F(EndToEnd, NegativePollEndsThroughTheUnexpectedFailurePath) {
    configure_inbox("suffix", -1);
    std::string out, err;
    EXPECT_EQ(run({"--watch", "--show"}, &out, &err), 0);
    EXPECT_NE(out.find("\nUnexpected error:\n"), std::string::npos) << out;
    EXPECT_EQ(err, "std::invalid_argument: sleep length must be non-negative\n");
    EXPECT_NE(log().find("  FATAL: std::invalid_argument: sleep length must be non-negative\n\n"),
              std::string::npos)
        << log();
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

TEST_F(EndToEnd, WaitsForEnterOnlyOnATerminal) {
    auto c = start({"--watch", "--show"}, true);
    ASSERT_TRUE(testing::eventually(
        [&] { return c->out().find("Press Enter to close...") != std::string::npos; }));
    EXPECT_TRUE(c->running());
    c->type("\n");
    EXPECT_EQ(c->wait(), 0);
}

// ---- One watcher at a time --------------------------------------------------------------------

TEST_F(EndToEnd, SecondWatcherRefusesAndTheFirstCanBeStopped) {
    configure_inbox("suffix");
    auto first = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("watcher started"));
    const std::string log_before = log();
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 0);
    EXPECT_EQ(
        out,
        "A Trimlet watcher is ALREADY RUNNING.\nOnly one may run at a time (two watchers fight "
        "over "
        "the same files\nand PDFs get skipped). Close the other one first, or just use it.\n");
    EXPECT_EQ(lock_text(), std::to_string(first->pid()));
    EXPECT_EQ(log(), log_before) << "the refusal writes nothing to the log";
    EXPECT_EQ(run({"--watch"}, &out), 0);
    EXPECT_EQ(out, "") << "without a console it ends silently";

    // The lock functions run here in the test program; let them recognise trimlet's watchers.
    ScopedEnv local("LOCALAPPDATA", (dir / "appdata").string());
    set_watcher_executable(EXE);
    EXPECT_EQ(running_pid(), first->pid());
    EXPECT_TRUE(stop_running());
    EXPECT_EQ(first->wait(), -SIGTERM);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    EXPECT_FALSE(running_pid());
    EXPECT_EQ(log().find("watcher stopped"), std::string::npos) << "a forced end runs nothing";
    set_watcher_executable({});
}

// An installed copy and a build-tree copy of the program on one data folder: whichever
// runs, the other refuses, and the lock functions find and stop it.
TEST_F(EndToEnd, CopiesOfTheProgramElsewhereShareTheLock) {
    configure_inbox("suffix");
    const fs::path copy = dir / "installed" / "bin" / "trimlet";
    fs::create_directories(copy.parent_path());
    fs::copy_file(EXE, copy);
    ScopedEnv local("LOCALAPPDATA", (dir / "appdata").string());
    for (const auto& [running, refused] :
         {std::pair{copy.string(), EXE}, std::pair{EXE, copy.string()}}) {
        Child first(running, {"--watch"}, env(), dir.path());
        ASSERT_TRUE(testing::eventually([&] { return lock_text() == std::to_string(first.pid()); }))
            << running;
        Child second(refused, {"--watch", "--show"}, env(), dir.path());
        EXPECT_EQ(second.wait(), 0) << refused;
        EXPECT_EQ(second.out().rfind("A Trimlet watcher is ALREADY RUNNING.", 0), 0u)
            << second.out();
        EXPECT_EQ(lock_text(), std::to_string(first.pid()));

        set_watcher_executable(refused);  // as a window beside the other copy sees it
        EXPECT_EQ(running_pid(), first.pid());
        EXPECT_TRUE(stop_running());
        EXPECT_EQ(first.wait(), -SIGTERM);
        EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
        set_watcher_executable({});
    }
}

TEST_F(EndToEnd, TheRefusalWaitsForEnterOnATerminal) {
    configure_inbox("suffix");
    auto first = start({"--watch"});
    ASSERT_TRUE(log_has("watcher started"));
    auto second = start({"--watch", "--show"}, true);
    ASSERT_TRUE(testing::eventually(
        [&] { return second->out().find("Press Enter to close...") != std::string::npos; }));
    EXPECT_NE(second->out().find("ALREADY RUNNING"), std::string::npos);
    second->type("\n");
    EXPECT_EQ(second->wait(), 0);
    EXPECT_EQ(interrupt(*first), 0);
}

TEST_F(EndToEnd, StaleAndUnrelatedLocksAreTakenOver) {
    configure_inbox("suffix");
    Child unrelated("/bin/sleep", {"30"}, {}, dir.path());
    const std::vector<std::string> contents{"", "garbage", "0", std::to_string(unrelated.pid()),
                                            "999999999"};
    for (const auto& content : contents) {
        testing::write_file(data() / "trimlet.lock", content);
        auto w = start({"--watch"});
        ASSERT_TRUE(testing::eventually([&] { return lock_text() == std::to_string(w->pid()); }))
            << content;
        EXPECT_EQ(interrupt(*w), 0);
        EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    }
    EXPECT_TRUE(unrelated.running()) << "never ended";
}

TEST_F(EndToEnd, NoProjectsLeavesAHeldLockAsItWas) {
    configure_inbox("suffix");
    auto first = start({"--watch"});
    ASSERT_TRUE(log_has("watcher started"));
    configure(R"({"watch": []})");
    EXPECT_EQ(run({"--watch"}), 0);
    EXPECT_EQ(lock_text(), std::to_string(first->pid()));
    EXPECT_EQ(interrupt(*first), 0);
}

TEST_F(EndToEnd, WatchersStartingTogetherNeverBothRun) {
    configure_inbox("suffix");
    for (int round = 0; round < 8; ++round) {
        auto a = start({"--watch"});
        auto b = start({"--watch"});
        // One takes the lock and keeps running; the other refuses and ends.
        ASSERT_TRUE(testing::eventually([&] { return !a->running() || !b->running(); }, 10s));
        std::this_thread::sleep_for(300ms);
        const bool a_runs = a->running(), b_runs = b->running();
        EXPECT_NE(a_runs, b_runs) << "round " << round;
        Child& holder = a_runs ? *a : *b;
        EXPECT_EQ(lock_text(), std::to_string(holder.pid()));
        EXPECT_EQ(interrupt(holder), 0);
    }
}

// ---- Never a partial source ---------------------------------------------------------------------

TEST_F(EndToEnd, KilledMidOverwriteEverySourceIsWholeOrFullyCropped) {
    configure_inbox("same", 0.05, false);
    const fs::path originals = dir / "originals";
    const int files = 4;
    for (int i = 0; i < files; ++i)
        make_plot(originals / ("plan" + std::to_string(i) + ".pdf"), 20000 + i);
    const auto refill = [&] {
        for (int i = 0; i < files; ++i) {
            const std::string name = "plan" + std::to_string(i) + ".pdf";
            fs::copy_file(originals / name, inbox() / name, fs::copy_options::overwrite_existing);
        }
    };
    // How long an undisturbed watcher takes to overwrite them all: the kills fall in that span.
    refill();
    const auto t0 = std::chrono::steady_clock::now();
    {
        auto w = start({"--watch"});
        ASSERT_TRUE(testing::eventually([&] {
            const std::string text = log();
            std::size_t n = 0;
            for (auto at = text.find("] cropped"); at != std::string::npos;
                 at = text.find("] cropped", at + 1))
                ++n;
            return n == files;
        }));
        w->signal(SIGKILL);
        w->wait();
    }
    const int span_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count());

    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delay_ms(0, span_ms);
    int cropped_seen = 0, original_seen = 0, cut_mid_save = 0;
    // A temporary file in the inbox: an overwrite is being saved or is about to be swapped in.
    const auto saving = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(inbox(), ec))
            if (e.path().extension() == ".tmp") return true;
        return false;
    };
    // Go on until several kills have landed while a temporary was being written (or give up
    // after many rounds, which the last check then reports). Every other kill falls at a random
    // moment of the span; the rest wait for a temporary file to appear, so that slow machines
    // (sanitizer builds, a loaded CI host) still cut saves short.
    for (int iteration = 0; iteration < 80 && (iteration < 20 || cut_mid_save < 3); ++iteration) {
        refill();
        auto w = start({"--watch"});
        if (iteration % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        } else {
            const auto give_up =
                std::chrono::steady_clock::now() + 4 * std::chrono::milliseconds(span_ms);
            while (!saving() && std::chrono::steady_clock::now() < give_up) {
            }
        }
        w->signal(SIGKILL);
        ASSERT_EQ(w->wait(), -SIGKILL);
        for (const auto& e : fs::directory_iterator(inbox())) {
            if (e.path().extension() == ".tmp") {
                ++cut_mid_save;  // killed while saving: its source must still be whole
                fs::remove(e.path());
            }
        }
        for (int i = 0; i < files; ++i) {
            const std::string name = "plan" + std::to_string(i) + ".pdf";
            ASSERT_TRUE(fs::exists(inbox() / name))
                << "iteration " << iteration << ": " << name << " is missing";
            const bool same =
                testing::read_file(inbox() / name) == testing::read_file(originals / name);
            const bool cropped = is_cropped(inbox() / name);
            EXPECT_TRUE(same || cropped)
                << "iteration " << iteration << ": " << name << " is partial";
            cropped_seen += cropped;
            original_seen += same;
        }
    }
    std::cout << "kills: " << cropped_seen << " cropped, " << original_seen << " whole originals, "
              << cut_mid_save << " cut mid-save (span " << span_ms << " ms)\n";
    // The random moments must have hit both sides and the save itself, or the test proves nothing.
    EXPECT_GT(cropped_seen, 0);
    EXPECT_GT(original_seen, 0);
    EXPECT_GT(cut_mid_save, 0);
}

}  // namespace
}  // namespace trimlet::watcher
