// Reading the watcher's settings: leniency, defaults, wrong kinds, the data folder.
#include "watcher/config.h"

#include <gtest/gtest.h>

#include <cctype>

#include "test_util.h"
#include "tests/support/system.h"
#include "watcher/fs.h"
#include "watcher/log.h"
#include "watcher/paths.h"

namespace trimlet::watcher {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

Json parse(const char* text) { return Json::parse(text); }

// With only a folder, the rest falls back: poll 2 seconds, the folder text as name, margin 14 pt,
// output suffix, open after. The folder passes through fs::absolute, so on Windows "/plots" gains
// the current drive.
TEST(ReadConfig, DefaultsWhenMembersAreAbsent) {
    const auto [poll, projects] = read_config(parse(R"({"watch": [{"folder": "/plots"}]})"));
    EXPECT_EQ(poll, 2);
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, "/plots");
    EXPECT_EQ(projects[0].folder, _from_path(fs::absolute("/plots"))) << "on Windows: this drive's";
    EXPECT_EQ(projects[0].margin_pt, 14);
    EXPECT_EQ(projects[0].output, "suffix");
    EXPECT_TRUE(projects[0].open_after);
}

// Defaults are read as leniently as project members ("7" gives 7, "SAME" is lowered, 0 is false),
// and a project's own members override them.
TEST(ReadConfig, DefaultsObjectFillsMissingProjectMembers) {
    const auto [poll, projects] = read_config(parse(R"({
        "poll_seconds": 0.5,
        "defaults": {"margin_pt": "7", "output": "SAME", "open_after": 0},
        "watch": [{"folder": "/a"}, {"folder": "/b", "margin_pt": 3, "output": "Subfolder", "open_after": "no"}]})"));
    EXPECT_EQ(poll, 0.5);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].margin_pt, 7);
    EXPECT_EQ(projects[0].output, "same");
    EXPECT_FALSE(projects[0].open_after);
    EXPECT_EQ(projects[1].margin_pt, 3);
    EXPECT_EQ(projects[1].output, "subfolder");
    EXPECT_TRUE(projects[1].open_after) << "any non-empty text counts as true";
}

// The working folder is changed so relative folders resolve inside the temporary one, and restored
// before ASSERT_EQ can return early. Blank or missing folders drop the project; the path is
// normalised ("in/../plots/" gives dir/plots), while the name keeps the trimmed text.
TEST(ReadConfig, FoldersAreTrimmedMadeAbsoluteAndBlankOnesSkipped) {
    TempDir dir;
    const auto old = fs::current_path();
    fs::current_path(dir.path());
    const auto [poll, projects] = read_config(parse(R"({"watch": [
        {"folder": "   "}, {"folder": "  in/../plots/ "}, {"name": "", "folder": "./x/"}, {"name": "A"}]})"));
    fs::current_path(old);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].name, "in/../plots/") << "the trimmed folder text names it";
    EXPECT_EQ(projects[0].folder, _from_path(dir.path() / "plots"));
    EXPECT_EQ(projects[1].name, "") << "an empty name stays empty";
    EXPECT_EQ(projects[1].folder, _from_path(dir.path() / "x"));
}

// No de-duplication: each entry of watch becomes its own project.
TEST(ReadConfig, SameFolderTwiceGivesTwoProjects) {
    const auto [poll, projects] =
        read_config(parse(R"({"watch": [{"folder": "/a"}, {"folder": "/a"}]})"));
    EXPECT_EQ(projects.size(), 2u);
}

struct NumberCase {
    const char* json;  // the margin_pt value
    double expected;
};

class LenientNumber : public ::testing::TestWithParam<NumberCase> {};

// The value is pasted in unquoted, so text cases carry their own quotes in the json field.
TEST_P(LenientNumber, ReadsAsARealNumber) {
    const std::string doc =
        std::string(R"({"watch": [{"folder": "/a", "margin_pt": )") + GetParam().json + "}]}";
    EXPECT_EQ(read_config(Json::parse(doc)).second.at(0).margin_pt, GetParam().expected);
}

// Booleans count as 1 and 0; text is trimmed and may carry a sign, a bare leading or trailing dot,
// or an exponent, so " +1.5e1 " reads as 15.
INSTANTIATE_TEST_SUITE_P(Values, LenientNumber,
                         ::testing::Values(NumberCase{"10", 10}, NumberCase{"-2.5", -2.5},
                                           NumberCase{"0", 0}, NumberCase{"true", 1},
                                           NumberCase{"false", 0}, NumberCase{R"("10")", 10},
                                           NumberCase{R"(" +1.5e1 ")", 15},
                                           NumberCase{R"("-.5")", -0.5}, NumberCase{R"("3.")", 3},
                                           NumberCase{R"("2E-1")", 0.2}));

struct WrongKind {
    const char* doc;
    const char* message;
};

class LoadWrongKind : public ::testing::TestWithParam<WrongKind> {};

// The JSON parses but has the wrong shape, so the kind is unreadable, not malformed, and the
// message gives the member's path with zero-based list indexes.
TEST_P(LoadWrongKind, NamesTheKey) {
    try {
        read_config(Json::parse(GetParam().doc));
        FAIL() << "no failure";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.kind(), SettingsError::Kind::unreadable);
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Numeric-looking text ("1_000", "inf"), null and lists are refused; in the three-entry document
// the first two entries pass, so index 2 comes from the failing one.
INSTANTIATE_TEST_SUITE_P(
    Documents, LoadWrongKind,
    ::testing::Values(
        WrongKind{"[]", "the top level is not an object"},
        WrongKind{R"({"defaults": 3})", "defaults is not an object"},
        WrongKind{R"({"defaults": {"margin_pt": "wide"}})", "defaults.margin_pt is not a number"},
        WrongKind{R"({"poll_seconds": null})", "poll_seconds is not a number"},
        WrongKind{R"({"poll_seconds": "1_000"})", "poll_seconds is not a number"},
        WrongKind{R"({"poll_seconds": "inf"})", "poll_seconds is not a number"},
        WrongKind{R"({"watch": {}})", "watch is not a list"},
        WrongKind{R"({"watch": [{"folder": "/a"}, 5]})", "watch[1] is not an object"},
        WrongKind{R"({"watch": [{"folder": 7}]})", "watch[0].folder is not text"},
        WrongKind{
            R"({"watch": [{"folder": "/a"}, {"folder": "/b"}, {"folder": "/c", "margin_pt": null}]})",
            "watch[2].margin_pt is not a number"},
        WrongKind{R"({"watch": [{"folder": "/a", "margin_pt": [1]}]})",
                  "watch[0].margin_pt is not a number"}));

// Lowering keeps the trailing space, so "SAME " stays distinct from "same"; numbers for output or
// name turn into their text.
TEST(ReadConfig, OutputIsLoweredButNotTrimmedAndOtherKindsBecomeText) {
    const auto projects = read_config(parse(R"({"watch": [
        {"folder": "/a", "output": "SAME "}, {"folder": "/b", "output": 3}, {"folder": "/c", "name": 12}]})"))
                              .second;
    EXPECT_EQ(projects[0].output, "same ");
    EXPECT_EQ(projects[1].output, "3");
    EXPECT_EQ(projects[2].name, "12");
}

// Truth goes by value, not spelling: text is true whenever non-empty, even "false", and a list or
// object whenever it holds anything, even a zero.
TEST(Truthy, FollowsTheSettingsRule) {
    for (const char* falsy : {"false", "null", "0", "0.0", "\"\"", "[]", "{}"}) {
        EXPECT_FALSE(truthy(Json::parse(falsy))) << falsy;
    }
    for (const char* truthy_value :
         {"true", "1", "-0.5", "\"false\"", "\"0\"", "[0]", "{\"a\": 0}"}) {
        EXPECT_TRUE(truthy(Json::parse(truthy_value))) << truthy_value;
    }
}

// A fixture with its own data folder.
class DataFolder : public ::testing::Test {
protected:
    TempDir dir;
    // Members are built in order, so dir exists before LOCALAPPDATA is pointed at it; script_dir
    // and log then write there instead of the real data folder.
    ScopedEnv local{"LOCALAPPDATA", _from_path(dir.path())};
    fs::path data() const { return dir.path() / "Ostrel" / "Trimlet"; }
};

TEST_F(DataFolder, ScriptDirCreatesTheFolderUnderLocalAppData) {
    EXPECT_EQ(script_dir(), data());
    EXPECT_TRUE(fs::is_directory(data()));
}

// A user folder such as C:\Users\Jürgen: the variable's text reaches the system whole.
TEST_F(DataFolder, NamesBeyondAsciiInLocalAppDataArriveWhole) {
    for (const char* name :
         {"J\xc3\xbcrgen", "\xce\xb1\xce\xb2", "\xe6\xa5\xbc \xf0\x9f\x93\x90"}) {
        const fs::path local = dir.path() / _to_path(name) / "AppData" / "Local";
        // Nested in the fixture's ScopedEnv, so each pass restores the fixture's value when it
        // ends.
        ScopedEnv user("LOCALAPPDATA", _from_path(local));
        EXPECT_EQ(script_dir(), local / "Ostrel" / "Trimlet") << name;
        EXPECT_TRUE(fs::is_directory(local / "Ostrel" / "Trimlet")) << name;
        log("written there");
        EXPECT_TRUE(fs::exists(local / "Ostrel" / "Trimlet" / LOG_NAME)) << name;
    }
}

// An empty value and an unset variable must both fall back to a home folder whose name is not
// ASCII.
TEST_F(DataFolder, EmptyLocalAppDataMeansTheHomeFolder) {
    const fs::path home = dir.path() / _to_path("h\xc3\xb6me");
    ScopedEnv home_variable(trimlet::testing::HOME_VARIABLE, _from_path(home));
    ScopedEnv empty("LOCALAPPDATA", "");
    EXPECT_EQ(script_dir(), home / "Ostrel" / "Trimlet");
    // Declared after empty, so it is destroyed first and the variables come back in reverse order.
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(script_dir(), home / "Ostrel" / "Trimlet");
}

// A plain file at LOCALAPPDATA makes the data folder uncreatable, so script_dir falls back to the
// executable's folder, which must be known.
TEST_F(DataFolder, UncreatableFolderFallsBackToTheExecutablesFolder) {
    testing::write_file(dir / "file", "x");
    ScopedEnv blocked("LOCALAPPDATA", _from_path(dir.path() / "file"));
    EXPECT_EQ(script_dir(), exe_dir());
    EXPECT_FALSE(exe_dir().empty());
}

// The second call must not rewrite an existing file, even one that is not JSON.
TEST_F(DataFolder, EnsureConfigWritesTheFirstRunDocumentOnce) {
    const fs::path path = ensure_config();
    EXPECT_EQ(path, data() / "config.json");
    EXPECT_EQ(testing::read_file(path), format_settings(default_config()));
    testing::write_file(path, "not json, but the user's");
    ensure_config();
    EXPECT_EQ(testing::read_file(path), "not json, but the user's");
}

// The member comes back as stored, even null; a missing member, broken JSON or a non-object top
// level gives the fallback. The first-run document has poll_seconds 2.
TEST_F(DataFolder, GetSettingGivesTheMemberOrTheFallback) {
    EXPECT_EQ(get_setting("hide_console", true), true) << "first-run document has no such member";
    EXPECT_EQ(get_setting("poll_seconds", 9), 2);
    testing::write_file(data() / "config.json", R"({"hide_console": null})");
    EXPECT_TRUE(get_setting("hide_console", true).is_null());
    testing::write_file(data() / "config.json", R"({"hide_console": fal)");
    EXPECT_EQ(get_setting("hide_console", "fallback"), "fallback");
    testing::write_file(data() / "config.json", R"([1])");
    EXPECT_EQ(get_setting("hide_console", 5), 5);
}

TEST_F(DataFolder, LoadConfigReportsTheThreeKinds) {
    testing::write_file(data() / "config.json", "{\"watch\": [}");
    try {
        load_config();
        FAIL();
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.kind(), SettingsError::Kind::malformed);
    }
    // This document loads despite the bytes before its opening brace, and its quoted poll_seconds
    // reads as 1.5.
    testing::write_file(
        data() / "config.json",
        "\xef\xbb\xbf{\"poll_seconds\": \"1.5\", \"watch\": [{\"folder\": \"/p\"}]}");
    const auto [poll, projects] = load_config();
    EXPECT_EQ(poll, 1.5);
    EXPECT_EQ(projects.size(), 1u);
}

TEST_F(DataFolder, LogAppendsOneStampedLinePerMessage) {
    log("watcher started (pid 1), 1 project(s)");
    log("first\nsecond\nthird");
    const std::string text = testing::read_file(data() / "trimlet.log");
    // "YYYY-MM-DD HH:MM:SS  " before each message; its line breaks become the platform's.
    const std::string shape = "0000-00-00 00:00:00  ";
    // Each 0 in shape matches any digit and every other character must match exactly, so the
    // clock's value never matters.
    const auto stamped_at = [&](std::size_t at) {
        if (text.size() < at + shape.size()) return false;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = text[at + i];
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
                return false;
        }
        return true;
    };
    const std::string end = LINE_END;
    const std::string first = "watcher started (pid 1), 1 project(s)" + end;
    const std::string second = "first" + end + "second" + end + "third" + end;
    // The exact length proves a message with line breaks gets one stamp, not one per line, and
    // each message ends with LINE_END.
    ASSERT_EQ(text.size(), 2 * shape.size() + first.size() + second.size()) << text;
    EXPECT_TRUE(stamped_at(0)) << text;
    EXPECT_EQ(text.substr(shape.size(), first.size()), first);
    EXPECT_TRUE(stamped_at(shape.size() + first.size())) << text;
    EXPECT_EQ(text.substr(2 * shape.size() + first.size()), second);
}

TEST_F(DataFolder, LogFailureLeavesTheConsoleLineOnly) {
    // A folder in the log's place makes the write fail; log must not throw, and the folder is left
    // as it was.
    fs::create_directories(data() / LOG_NAME);  // a folder where the log should be
    log("still fine");
    EXPECT_TRUE(fs::is_directory(data() / LOG_NAME));
}

}  // namespace
}  // namespace trimlet::watcher
