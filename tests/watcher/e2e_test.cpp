// End-to-end, on every platform: the real trimlet executable against a temporary data folder
// and watched folders with PDFs from the fixture maker. The watcher runs without a console
// here; its console lines are checked where a test can read them (see CONSOLE_READABLE), and
// Ctrl+C, terminals and the desktop opener in e2e_posix_test.cpp.
#include <iostream>
#include <random>
#include <sstream>

#include "e2e_fixture.h"
#include "tests/support/system.h"
#include "watcher/config.h"

namespace trimlet::watcher {
namespace {

using testing::Child;
using testing::EndToEnd;
using testing::is_cropped;
using testing::make_plot;
using testing::ScopedEnv;
using trimlet::testing::CONSOLE_READABLE;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string SLEEPER = TRIMLET_SLEEPER;

// ---- Command line -----------------------------------------------------------------------------

struct VersionCase {
    std::vector<std::string> args;
};

class VersionLine : public EndToEnd, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionLine, WinsOverEverythingAndStartsNoWatcher) {
    configure_inbox("suffix");
    std::string out;
    EXPECT_EQ(run(GetParam().args, &out), 0);
    if (CONSOLE_READABLE) {
        EXPECT_EQ(out, "Ostrel Trimlet 1.0.0\n");
    }
    EXPECT_FALSE(fs::exists(data() / "trimlet.log"));
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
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
    if (!CONSOLE_READABLE) GTEST_SKIP() << "the console is a window of its own here";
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
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

TEST_F(EndToEnd, NoProjectsMessageNamesTheSettingsFile) {
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 0);
    if (CONSOLE_READABLE) {
        EXPECT_EQ(
            out,
            "No folders configured yet.\n\nOpen the Settings dashboard, click '+ Add as new', "
            "pick the folder\n"
            "your AutoCAD plots go to, then Save config.\n\nSettings file: " +
                _from_path(data() / "config.json") + "\n");
    }
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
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
        if (CONSOLE_READABLE) {
            EXPECT_NE(out.find("settings window is not built"), std::string::npos) << out;
        }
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
        if (!trimlet::testing::make_file_symlink(dir / "nowhere" / "config.json",
                                                 data() / "config.json"))
            GTEST_SKIP() << "this system makes no symbolic links";
    }
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 1);
    if (CONSOLE_READABLE) {
        EXPECT_EQ(out.substr(0, out.find('\n') == std::string::npos ? out.size() : out.find('\n')),
                  GetParam().line);
    }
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
    const fs::path copy = bin / testing::trimlet_exe().filename();
    fs::create_directories(bin);
    fs::copy_file(testing::trimlet_exe(), copy);
    testing::write_file(bin / "config.json", R"({"watch": [], "poll_seconds": 7})");
    _set_mtime(bin / "config.json", 1000000000.5);
    Child c(copy, {"--watch"}, env(), dir.path());
    ASSERT_EQ(c.wait(), 0);
    EXPECT_EQ(testing::read_file(data() / "config.json"), R"({"watch": [], "poll_seconds": 7})");
    EXPECT_EQ(_stat(_from_path(data() / "config.json"))->mtime,
              _stat(_from_path(bin / "config.json"))->mtime);
    // An existing settings file is never replaced by it.
    configure(R"({"watch": []})");
    Child again(copy, {"--watch"}, env(), dir.path());
    ASSERT_EQ(again.wait(), 0);
    EXPECT_EQ(testing::read_file(data() / "config.json"), R"({"watch": []})");
}

// ---- The watcher at work ------------------------------------------------------------------------

TEST_F(EndToEnd, CropsPlotsPresentAtStartAndArrivingLater) {
    configure_inbox("suffix");
    make_plot(inbox() / "early.pdf");
    auto w = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("cropped 1/1 page(s)")) << log();
    make_plot(inbox() / "Late Plan.PDF");
    ASSERT_TRUE(log_has("->  Late Plan_cropped.PDF")) << log();
    EXPECT_TRUE(is_cropped(inbox() / "early_cropped.pdf"));
    EXPECT_TRUE(is_cropped(inbox() / "Late Plan_cropped.PDF"));
    EXPECT_EQ(lock_text(), std::to_string(w->pid()));
    EXPECT_EQ(w->out(), "") << "no console";

    // Log: start and two crops, each line time-stamped, per-file lines with four spaces, the
    // platform's line ends.
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line, LINE_END[0]);) {
        if (LINE_END[1]) {
            ASSERT_EQ(in.get(), LINE_END[1]) << "line end";
        }
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u) << log();
    EXPECT_EQ(lines[0].substr(19),
              "  watcher started (pid " + std::to_string(w->pid()) + "), 1 project(s)");
    EXPECT_EQ(lines[1].substr(19, 33), "    [Inbox] cropped 1/1 page(s) (");
    EXPECT_NE(lines[1].find("s)  ->  early_cropped.pdf"), std::string::npos);

    ASSERT_TRUE(stop_watcher(*w));
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

// A user whose folders have names beyond ASCII: the data folder comes from LOCALAPPDATA and
// the watched folder from the settings, both as UTF-8 text that must reach the system whole.
class EndToEndBeyondAscii : public EndToEnd {
protected:
    fs::path appdata() const override {
        return dir.path() / _to_path("J\xc3\xbcrgen \xce\xb1") / "AppData" / "Local";
    }
    fs::path inbox() const override { return dir.path() / _to_path("Pl\xc3\xa4ne \xe2\x84\x96 2"); }
};

TEST_F(EndToEndBeyondAscii, DataFolderWatchedFolderAndPlotNamesArriveWhole) {
    configure_inbox("subfolder");
    const fs::path plot = inbox() / _to_path("Grundri\xc3\x9f \xe6\xa5\xbc.pdf");
    make_plot(plot);
    auto w = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("->  Grundri\xc3\x9f \xe6\xa5\xbc.pdf"))
        << "status " << w->wait(0ms).value_or(-1);
    EXPECT_TRUE(is_cropped(inbox() / "Cropped" / plot.filename()));
    EXPECT_EQ(lock_text(), std::to_string(w->pid()));
    ASSERT_TRUE(stop_watcher(*w));
}

TEST_F(EndToEnd, RestartKnowsItsOwnWorkByTheMarker) {
    configure_inbox("same");
    make_plot(inbox() / "plan.pdf");
    {
        auto w = start({"--watch", "--hidden"});
        ASSERT_TRUE(log_has("cropped 1/1"));
        ASSERT_TRUE(stop_watcher(*w));
    }
    const std::string after_first = testing::read_file(inbox() / "plan.pdf");
    EXPECT_TRUE(is_cropped(inbox() / "plan.pdf"));
    auto w = start({"--watch", "--hidden"});
    make_plot(inbox() / "second.pdf");
    ASSERT_TRUE(log_has("->  second.pdf"));
    ASSERT_TRUE(stop_watcher(*w));
    EXPECT_EQ(testing::read_file(inbox() / "plan.pdf"), after_first);
    EXPECT_EQ(log_count("cropped 1/1"), 2u) << "plan.pdf once, second.pdf once";
}

TEST_F(EndToEnd, DamagedPdfGetsOneErrorLineAndTheWatcherGoesOn) {
    configure_inbox("subfolder");
    testing::write_file(inbox() / "broken.pdf", "%PDF-1.4 this is not really a PDF");
    auto w = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("  [Inbox] ERROR on broken.pdf: "));
    make_plot(inbox() / "good.pdf");
    ASSERT_TRUE(log_has("->  good.pdf"));
    EXPECT_TRUE(is_cropped(inbox() / "Cropped" / "good.pdf"));
    ASSERT_TRUE(stop_watcher(*w));
    EXPECT_EQ(log_count("ERROR on"), 1u) << "one line for three attempts";
}

TEST_F(EndToEnd, NegativePollEndsThroughTheUnexpectedFailurePath) {
    configure_inbox("suffix", -1);
    std::string out, err;
    EXPECT_EQ(run({"--watch", "--show"}, &out, &err), 0);
    if (CONSOLE_READABLE) {
        EXPECT_NE(out.find("\nUnexpected error:\n"), std::string::npos) << out;
        EXPECT_EQ(err, "std::invalid_argument: sleep length must be non-negative\n");
    }
    EXPECT_TRUE(log_has(std::string("  FATAL: std::invalid_argument: sleep length must be "
                                    "non-negative") +
                        LINE_END + LINE_END))
        << log();
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

// ---- One watcher at a time --------------------------------------------------------------------

TEST_F(EndToEnd, SecondWatcherRefusesAndTheFirstCanBeStopped) {
    configure_inbox("suffix");
    auto first = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("watcher started"));
    const std::string log_before = log();
    std::string out;
    EXPECT_EQ(run({"--watch", "--show"}, &out), 0);
    if (CONSOLE_READABLE) {
        EXPECT_EQ(out,
                  "A Trimlet watcher is ALREADY RUNNING.\nOnly one may run at a time (two "
                  "watchers fight over the same files\nand PDFs get skipped). Close the other "
                  "one first, or just use it.\n");
    }
    EXPECT_EQ(lock_text(), std::to_string(first->pid()));
    EXPECT_EQ(log(), log_before) << "the refusal writes nothing to the log";
    EXPECT_EQ(run({"--watch"}, &out), 0);
    EXPECT_EQ(out, "") << "without a console it ends silently";
    EXPECT_TRUE(first->running());

    // The lock functions run here in the test program; let them recognise trimlet's watchers.
    ScopedEnv local("LOCALAPPDATA", _from_path(appdata()));
    set_watcher_executable(testing::trimlet_exe());
    EXPECT_EQ(running_pid(), first->pid());
    EXPECT_TRUE(stop_running());
    EXPECT_TRUE(first->wait()) << "ended by the stop order";
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    EXPECT_FALSE(running_pid());
    EXPECT_EQ(log().find("watcher stopped"), std::string::npos) << "a forced end runs nothing";
    set_watcher_executable({});
}

// An installed copy and a build-tree copy of the program on one data folder: whichever
// runs, the other refuses, and the lock functions find and stop it.
TEST_F(EndToEnd, CopiesOfTheProgramElsewhereShareTheLock) {
    configure_inbox("suffix");
    const fs::path exe = testing::trimlet_exe();
    const fs::path copy = dir / "installed" / "bin" / exe.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(exe, copy);
    ScopedEnv local("LOCALAPPDATA", _from_path(appdata()));
    for (const auto& [running, refused] : {std::pair{copy, exe}, std::pair{exe, copy}}) {
        Child first(running, {"--watch"}, env(), dir.path());
        ASSERT_TRUE(testing::eventually([&] { return lock_text() == std::to_string(first.pid()); }))
            << running;
        Child second(refused, {"--watch", "--show"}, env(), dir.path());
        EXPECT_EQ(second.wait(), 0) << refused;
        if (CONSOLE_READABLE) {
            EXPECT_EQ(second.out().rfind("A Trimlet watcher is ALREADY RUNNING.", 0), 0u)
                << second.out();
        }
        EXPECT_EQ(lock_text(), std::to_string(first.pid()));

        set_watcher_executable(refused);  // as a window beside the other copy sees it
        EXPECT_EQ(running_pid(), first.pid());
        EXPECT_TRUE(stop_running());
        EXPECT_TRUE(first.wait()) << "ended by the stop order";
        EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
        set_watcher_executable({});
    }
}

TEST_F(EndToEnd, StaleAndUnrelatedLocksAreTakenOver) {
    configure_inbox("suffix");
    Child unrelated(_to_path(SLEEPER), {"60"}, {}, dir.path());
    const std::vector<std::string> contents{"", "garbage", "0", std::to_string(unrelated.pid()),
                                            "999999999"};
    for (const auto& content : contents) {
        testing::write_file(data() / "trimlet.lock", content);
        auto w = start({"--watch", "--hidden"});
        ASSERT_TRUE(testing::eventually([&] { return lock_text() == std::to_string(w->pid()); }))
            << "lock \"" << content << "\": now \"" << lock_text() << "\", watcher " << w->pid()
            << (w->running() ? " running" : " ended") << "\n"
            << log();
        ASSERT_TRUE(stop_watcher(*w));
        EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    }
    EXPECT_TRUE(unrelated.running()) << "never ended";
}

TEST_F(EndToEnd, NoProjectsLeavesAHeldLockAsItWas) {
    configure_inbox("suffix");
    auto first = start({"--watch", "--hidden"});
    ASSERT_TRUE(log_has("watcher started"));
    configure(R"({"watch": []})");
    EXPECT_EQ(run({"--watch"}), 0);
    EXPECT_EQ(lock_text(), std::to_string(first->pid()));
    ASSERT_TRUE(stop_watcher(*first));
}

TEST_F(EndToEnd, WatchersStartingTogetherNeverBothRun) {
    configure_inbox("suffix");
    for (int round = 0; round < 8; ++round) {
        auto a = start({"--watch", "--hidden"});
        auto b = start({"--watch", "--hidden"});
        // One takes the lock and keeps running; the other refuses and ends.
        ASSERT_TRUE(testing::eventually([&] { return !a->running() || !b->running(); }, 20s));
        std::this_thread::sleep_for(300ms);
        const bool a_runs = a->running(), b_runs = b->running();
        EXPECT_NE(a_runs, b_runs) << "round " << round;
        Child& holder = a_runs ? *a : *b;
        EXPECT_EQ(lock_text(), std::to_string(holder.pid()));
        ASSERT_TRUE(stop_watcher(holder));
    }
}

// ---- Never a partial source ---------------------------------------------------------------------

TEST_F(EndToEnd, KilledMidOverwriteEverySourceIsWholeOrFullyCropped) {
    configure_inbox("same", 0.05);
    const fs::path originals = dir / "originals";
    const int files = 4;
    for (int i = 0; i < files; ++i)
        make_plot(originals / ("plan" + std::to_string(i) + ".pdf"), 20000 + i);
    const auto refill = [&] {
        for (int i = 0; i < files; ++i) {
            const std::string name = "plan" + std::to_string(i) + ".pdf";
            // Removed first: mingw's copy_file takes any two files for one and refuses to
            // overwrite.
            fs::remove(inbox() / name);
            fs::copy_file(originals / name, inbox() / name);
        }
    };
    // How long an undisturbed watcher takes to overwrite them all: the kills fall in that span.
    refill();
    const auto t0 = std::chrono::steady_clock::now();
    {
        auto w = start({"--watch", "--hidden"});
        ASSERT_TRUE(testing::eventually([&] { return log_count("] cropped") == files; }, 60s));
        w->kill();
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
    // (sanitizer builds, a loaded CI host, Wine) still cut saves short.
    for (int iteration = 0; iteration < 80 && (iteration < 20 || cut_mid_save < 3); ++iteration) {
        refill();
        auto w = start({"--watch", "--hidden"});
        if (iteration % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
        } else {
            const auto give_up =
                std::chrono::steady_clock::now() + 4 * std::chrono::milliseconds(span_ms);
            while (!saving() && std::chrono::steady_clock::now() < give_up) {
            }
        }
        w->kill();
        ASSERT_EQ(w->wait(), trimlet::testing::KILLED_STATUS);
        // A killed watcher leaves its lock; without it the next one starts at once. (Wine also
        // leaves a tasklist started at the moment of a kill hanging for good.)
        fs::remove(data() / "trimlet.lock");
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
