// End-to-end runs that need POSIX: Ctrl+C as a signal, the console as standard output or a
// pseudo-terminal, and a shell-script stand-in for the desktop's opener (xdg-open).
#include <signal.h>

#include <set>
#include <sstream>

#include "e2e_fixture.h"

namespace trimlet::watcher {
namespace {

using testing::Child;
using testing::is_cropped;
using testing::make_plot;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives the watcher a fake xdg-open first in PATH that appends each argument it gets, one a line,
// to the file "opened", so tests can see which files the watcher asked the desktop to open.
class EndToEndPosix : public testing::EndToEnd {
protected:
    void SetUp() override {
        const fs::path opener = dir / "bin" / "xdg-open";
        // Appending with >> rather than overwriting keeps the arguments of every call when several
        // plots are opened.
        testing::write_file(
            opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir / "opened").string() + "\"\n");
        fs::permissions(opener, fs::perms::owner_all);
    }
    Child::Env env() const override {
        Child::Env e = EndToEnd::env();
        // The fake's folder comes first so it shadows any real opener; the inherited PATH (or
        // /usr/bin:/bin when unset) follows so the child still finds ordinary tools.
        e["PATH"] = (dir / "bin").string() + ":" + testing::_env_or("PATH", "/usr/bin:/bin");
        return e;
    }
    // Stops a running watcher with Ctrl+C and gives its exit status.
    int interrupt(Child& c) {
        ::kill(static_cast<pid_t>(c.pid()), SIGINT);
        // An empty result from wait means the child was still running at its time-out; -999 then
        // makes the caller's expectation of 0 fail.
        return c.wait().value_or(-999);
    }
};

TEST_F(EndToEndPosix, ConsoleShowsTheBannerAndEachCropThenCtrlCStops) {
    configure_inbox("suffix", 0.1, true);
    make_plot(inbox() / "early.pdf");
    auto w = start({"--watch", "--show"});
    // early.pdf exists before the start; the second plot is made only after its crop, so it tests
    // a file arriving while watching, keeping its space and upper-case extension.
    ASSERT_TRUE(log_has("cropped 1/1 page(s)")) << w->out();
    make_plot(inbox() / "Late Plan.PDF");
    ASSERT_TRUE(log_has("->  Late Plan_cropped.PDF")) << log();

    EXPECT_EQ(interrupt(*w), 0);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
    const std::string out = w->out();
    // Compared byte for byte from the start of the output: the 0.1 is the poll given to
    // configure_inbox, and "open: yes" follows open_after being true.
    const std::string banner =
        std::string(66, '=') + "\n Ostrel Trimlet  -  watching for new plots\n" +
        std::string(66, '=') + "\n  - Inbox\n      " + inbox().string() +
        "\n      margin 14pt (~4.9mm) | output: suffix | open: yes\n" + std::string(66, '-') +
        "\n Polling every 0.1s.  Logging to trimlet.log.  Ctrl+C to stop.\n\n";
    EXPECT_EQ(out.substr(0, banner.size()), banner);
    // Ctrl+C ends with status 0, a blank line and "Stopped.", and removes the lock, unlike a
    // forced end.
    EXPECT_NE(out.find("\n\nStopped.\n"), std::string::npos) << out;

    // Log: start, two crops, stop; every log line also reaches the console.
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << log();
    // substr(19) skips the 19-character time stamp in front of each log line.
    EXPECT_EQ(lines[3].substr(19), "  watcher stopped (pid " + std::to_string(w->pid()) + ")");
    for (const auto& line : lines) EXPECT_NE(out.find(line), std::string::npos) << line;

    // The opener runs detached; give it a moment to record.
    std::set<std::string> opened;
    // The result is not asserted; if fewer than two lines arrive, the set comparison below shows
    // what was seen.
    testing::eventually([&] {
        opened.clear();
        std::istringstream op(testing::read_file(dir / "opened"));
        for (std::string line; std::getline(op, line);) opened.insert(line);
        return opened.size() >= 2;
    });
    EXPECT_EQ(opened, (std::set<std::string>{(inbox() / "early_cropped.pdf").string(),
                                             (inbox() / "Late Plan_cropped.PDF").string()}));
}

TEST_F(EndToEndPosix, NothingIsOpenedWhenOpenAfterIsOff) {
    configure_inbox("suffix", 0.1, false);
    make_plot(inbox() / "plan.pdf");
    auto w = start({"--watch"});
    ASSERT_TRUE(log_has("->  plan_cropped.pdf"));
    EXPECT_EQ(interrupt(*w), 0);
    // With open_after false the opener never runs, so "opened" is never created.
    EXPECT_FALSE(fs::exists(dir / "opened"));
}

TEST_F(EndToEndPosix, CtrlCDuringTheLongPauseStopsAtOnce) {
    // With a 600-second poll, ending within the 5s wait below is only possible if SIGINT cuts the
    // pause short.
    configure_inbox("suffix", 600);
    auto w = start({"--watch", "--show"});
    ASSERT_TRUE(log_has("watcher started"));
    std::this_thread::sleep_for(200ms);
    ::kill(static_cast<pid_t>(w->pid()), SIGINT);
    ASSERT_EQ(w->wait(5s), 0) << "the pause gives way to Ctrl+C";
    EXPECT_NE(w->out().find("Stopped."), std::string::npos);
    EXPECT_FALSE(fs::exists(data() / "trimlet.lock"));
}

TEST_F(EndToEndPosix, CtrlCDuringAHostilePageStopsAtOnceAndRecordsNothing) {
    configure_inbox("same");
    const fs::path plot = inbox() / "hostile.pdf";
    pdfmaker::DocSpec doc;
    // The 1500ms sleep below puts the interrupt inside the measuring of this page.
    doc.pages.push_back(pdfmaker::exponential_forms(40));  // would be measured for ever
    pdfmaker::write_pdf(doc, plot.string());
    const std::string before = testing::read_file(plot);
    auto w = start({"--watch", "--show"});
    ASSERT_TRUE(log_has("watcher started"));
    std::this_thread::sleep_for(1500ms);  // the first cycle is measuring the plot by now
    ::kill(static_cast<pid_t>(w->pid()), SIGINT);
    ASSERT_EQ(w->wait(3s), 0) << "a page being measured gives way to Ctrl+C";
    EXPECT_NE(w->out().find("Stopped."), std::string::npos);
    // No log line naming the file, and unchanged bytes below, show an interrupted crop is neither
    // reported nor written.
    EXPECT_EQ(log().find("hostile.pdf"), std::string::npos) << "an interrupt is no failed crop";
    EXPECT_EQ(testing::read_file(plot), before);
}

TEST_F(EndToEndPosix, WaitsForEnterOnlyOnATerminal) {
    // true runs the child on a pseudo-terminal; with nothing configured it prints its message,
    // then waits for Enter, which is why it is still running.
    auto c = start({"--watch", "--show"}, true);
    ASSERT_TRUE(testing::eventually(
        [&] { return c->out().find("Press Enter to close...") != std::string::npos; }));
    EXPECT_TRUE(c->running());
    c->type("\n");
    EXPECT_EQ(c->wait(), 0);
}

TEST_F(EndToEndPosix, TheRefusalWaitsForEnterOnATerminal) {
    configure_inbox("suffix");
    auto first = start({"--watch"});
    ASSERT_TRUE(log_has("watcher started"));
    // The first watcher holds the lock; this second one, on a terminal, refuses, waits for Enter,
    // then ends with 0 while the first still answers Ctrl+C.
    auto second = start({"--watch", "--show"}, true);
    ASSERT_TRUE(testing::eventually(
        [&] { return second->out().find("Press Enter to close...") != std::string::npos; }));
    EXPECT_NE(second->out().find("ALREADY RUNNING"), std::string::npos);
    second->type("\n");
    EXPECT_EQ(second->wait(), 0);
    EXPECT_EQ(interrupt(*first), 0);
}

}  // namespace
}  // namespace trimlet::watcher
