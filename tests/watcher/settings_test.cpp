// The settings file's written form (byte for byte) and its reading.
#include "watcher/settings.h"

#include <gtest/gtest.h>

#include <limits>

#include "test_util.h"
#include "tests/support/system.h"
#include "watcher/config.h"
#include "watcher/fs.h"

namespace trimlet::watcher {
namespace {

using testing::TempDir;

struct FormatCase {
    const char* label;
    Json doc;
    std::string expected;
    bool reads_back_equal = true;  // false where the writer had to replace a value
};

// The one-member document {"a": 1} as written with this platform's line end.
std::string a_is_one() { return std::string("{") + LINE_END + "  \"a\": 1" + LINE_END + "}"; }

// Assigns members in list order, so a repeated key keeps its last value. The member_order_kept
// case expects the writer to keep this insertion order rather than sort keys.
Json obj(std::initializer_list<std::pair<const char*, Json>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) o[k] = v;
    return o;
}

std::vector<FormatCase> format_cases() {
    return {
        {"empty_object", Json::object(), "{}"},
        {"empty_array", Json::array(), "[]"},
        {"nested_empties", obj({{"watch", Json::array()}, {"d", Json::object()}}),
         "{\n  \"watch\": [],\n  \"d\": {}\n}"},
        {"member_order_kept", obj({{"z", 1}, {"a", 2}, {"m", 3}}),
         "{\n  \"z\": 1,\n  \"a\": 2,\n  \"m\": 3\n}"},
        {"array_of_objects",
         obj({{"watch",
               Json::array({obj({{"name", "A"}, {"open_after", false}}), obj({{"name", "B"}})})}}),
         "{\n  \"watch\": [\n    {\n      \"name\": \"A\",\n      \"open_after\": false\n    },\n"
         "    {\n      \"name\": \"B\"\n    }\n  ]\n}"},
        {"scalars", Json::array({true, false, nullptr, -7, 0, 18446744073709551615ull}),
         "[\n  true,\n  false,\n  null,\n  -7,\n  0,\n  18446744073709551615\n]"},
        {"whole_floats_without_point", Json::array({2.0, -3.0, 1e20}),
         "[\n  2,\n  -3,\n  100000000000000000000\n]"},
        {"fractions_shortest", Json::array({2.5, 0.1, 1e-7, -0.25}),
         "[\n  2.5,\n  0.1,\n  1e-07,\n  -0.25\n]"},
        {"non_finite_as_null", Json::array({std::numeric_limits<double>::infinity()}),
         "[\n  null\n]", false},
        {"two_char_escapes", Json("q\"b\\n\nr\rt\tb\bf\f"), "\"q\\\"b\\\\n\\nr\\rt\\tb\\bf\\f\""},
        {"solidus_plain", Json("a/b"), "\"a/b\""},
        {"control_and_del", Json(std::string("\x01\x1f\x7f ~", 5)), "\"\\u0001\\u001f\\u007f ~\""},
        {"non_ascii_lower_hex", Json("Pl\xc3\xa4ne \xe2\x82\xac \xef\xbf\xbf"),
         "\"Pl\\u00e4ne \\u20ac \\uffff\""},
        {"surrogate_pair", Json("\xf0\x9f\x93\x90"), "\"\\ud83d\\udcd0\""},
        {"malformed_utf8_replaced",
         Json(std::string("a\xff"
                          "b\xc3",
                          4)),
         "\"a\\ufffdb\\ufffd\"", false},
        {"escaped_keys", obj({{"k\xc3\xa9y", "v"}}), "{\n  \"k\\u00e9y\": \"v\"\n}"},
    };
}

// Has no state of its own; WritesExactBytes and ReadsBackEqual both run over format_cases().
class FormatSettings : public ::testing::TestWithParam<FormatCase> {};

// A fixed "\n" line end keeps the expected strings the same on every platform.
TEST_P(FormatSettings, WritesExactBytes) {
    EXPECT_EQ(format_settings(GetParam().doc, "\n"), GetParam().expected);
}

// Each case is named by its label, so labels must be unique and made only of letters, digits and
// underscores, as gtest requires for test names.
INSTANTIATE_TEST_SUITE_P(Documents, FormatSettings, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Pins both the members and the order that default_config() inserts them in; changing either one
// breaks this test.
TEST(FormatSettings, FirstRunDocumentLineForLine) {
    EXPECT_EQ(format_settings(default_config(), "\n"),
              "{\n"
              "  \"_comment\": \"Ostrel Trimlet settings. Use the Settings dashboard to edit.\",\n"
              "  \"poll_seconds\": 2,\n"
              "  \"defaults\": {\n"
              "    \"margin_pt\": 14,\n"
              "    \"output\": \"suffix\",\n"
              "    \"open_after\": true\n"
              "  },\n"
              "  \"watch\": []\n"
              "}");
}

// With "\r\n", every line but the last ends in "\r\n", and the closing brace is followed by no
// line end.
TEST(FormatSettings, WindowsLineEndsEverywhereButAfterTheLastBrace) {
    const std::string text = format_settings(obj({{"a", Json::array({1})}}), "\r\n");
    EXPECT_EQ(text, "{\r\n  \"a\": [\r\n    1\r\n  ]\r\n}");
}

// The one-argument form must match LINE_END, and a_is_one spells out that form.
TEST(FormatSettings, NativeFormUsesThisPlatformsLineEnd) {
    EXPECT_EQ(format_settings(obj({{"a", 1}})), format_settings(obj({{"a", 1}}), LINE_END));
    EXPECT_EQ(format_settings(obj({{"a", 1}})), a_is_one());
}

// Every document the writer produces reads back equal.
TEST_P(FormatSettings, ReadsBackEqual) {
    // Parses the "\n" form of each case so the comparison does not depend on the platform's line
    // end.
    const Json back = Json::parse(format_settings(GetParam().doc, "\n"));
    // For non-finite values, the parsed document holds null where the infinity was, so a mismatch
    // is the expected result there; back.dump() shows what came back.
    EXPECT_EQ(back == GetParam().doc, GetParam().reads_back_equal) << back.dump();
}

// The 5000-byte old content is longer than the new text, so any leftover 'x' would show a write
// that did not replace the file whole. A directory count of exactly one means any temporary file
// is gone.
TEST(WriteSettings, ReplacesTheFileWholeAndLeavesNoTemporary) {
    TempDir dir;
    const auto path = dir / "config.json";
    testing::write_file(path, std::string(5000, 'x'));
    write_settings(path, obj({{"a", 1}}));
    EXPECT_EQ(testing::read_file(path), a_is_one());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// Writing through a symbolic link must change the target file and leave the link in place.
TEST(WriteSettings, WritesThroughALink) {
    TempDir dir;
    testing::write_file(dir / "real.json", "{}");
    if (!trimlet::testing::make_file_symlink(dir / "real.json", dir / "config.json"))
        GTEST_SKIP() << "this system makes no symbolic links";
    write_settings(dir / "config.json", obj({{"a", 1}}));
    EXPECT_EQ(testing::read_file(dir / "real.json"), a_is_one());
    // Changing real.json and reading it through config.json proves the link survived. If
    // write_settings had put a plain file there, this read would give the written document instead
    // of "{}".
    testing::write_file(dir / "real.json", "{}");
    EXPECT_EQ(testing::read_file(dir / "config.json"), "{}") << "still a link to real.json";
}

// Writing into a folder that doesn't exist must throw std::runtime_error, and its message must
// carry the failing path.
TEST(WriteSettings, FailureIsReportedWithADescription) {
    TempDir dir;
    try {
        write_settings(dir / "no-such-folder" / "config.json", Json::object());
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no-such-folder"), std::string::npos) << e.what();
    }
}

// The first call creates the file and returns true. The second call returns false, and the first
// content must stay.
TEST(WriteSettings, IfAbsentNeverTouchesAnExistingFile) {
    TempDir dir;
    const auto path = dir / "config.json";
    EXPECT_TRUE(write_settings_if_absent(path, obj({{"a", 1}})));
    EXPECT_FALSE(write_settings_if_absent(path, obj({{"b", 2}})));
    EXPECT_EQ(testing::read_file(path), a_is_one());
}

// The written file holds only ASCII bytes because non-ASCII text is escaped, including four-byte
// characters as surrogate pairs. Reading it back must restore the original UTF-8 bytes.
TEST(ReadSettings, NonAsciiTextsRoundTrip) {
    TempDir dir;
    const auto path = dir / "config.json";
    const Json doc =
        obj({{"watch", Json::array({obj({{"folder", "/plots/Pl\xc3\xa4ne \xf0\x9f\x93\x90"}})})}});
    write_settings(path, doc);
    const std::string text = testing::read_file(path);
    for (unsigned char c : text) ASSERT_LT(c, 0x80) << "the file holds ASCII only";
    EXPECT_EQ(read_settings(path), doc);
}

// A leading UTF-8 byte order mark must be skipped before parsing.
TEST(ReadSettings, SkipsALeadingByteOrderMark) {
    TempDir dir;
    testing::write_file(dir / "c.json", "\xef\xbb\xbf{\"poll_seconds\": 3}");
    EXPECT_EQ(read_settings(dir / "c.json")["poll_seconds"], 3);
}

// ReadFailure is one failing read: the file content (none for no file), the expected error kind,
// and text the message must contain.
struct ReadFailure {
    const char* label;
    std::optional<std::string> content;  // no value: nothing at the path
    SettingsError::Kind kind;
    const char* in_message;
};

class ReadSettingsFailure : public ::testing::TestWithParam<ReadFailure> {};

// A file is written only when content has a value, so the "missing" row finds nothing at the path.
TEST_P(ReadSettingsFailure, NamesTheKindAndTheFault) {
    TempDir dir;
    const auto path = dir / "config.json";
    if (GetParam().content) testing::write_file(path, *GetParam().content);
    try {
        read_settings(path);
        FAIL() << "no failure";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.kind(), GetParam().kind);
        EXPECT_NE(std::string(e.what()).find(GetParam().in_message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadSettingsFailure,
    ::testing::Values(
        ReadFailure{"missing", std::nullopt, SettingsError::Kind::missing, "config.json"},
        ReadFailure{"malformed", std::string("{\n  \"a\": 1,\n  oops\n}"),
                    SettingsError::Kind::malformed, "line 3"},
        ReadFailure{"empty", std::string(""), SettingsError::Kind::malformed, "line 1"},
        ReadFailure{"not_utf8", std::string("{\"a\": \"\xe9t\xe9\"}"),
                    SettingsError::Kind::unreadable, "UTF-8"},
        ReadFailure{"utf8_surrogate", std::string("{\"a\": \"\xed\xa0\x80\"}"),
                    SettingsError::Kind::unreadable, "UTF-8"}),
    [](const auto& info) { return std::string(info.param.label); });

// A folder at the path counts as unreadable, not as missing.
TEST(ReadSettings, AFolderAtThePathIsUnreadable) {
    TempDir dir;
    std::filesystem::create_directory(dir / "config.json");
    try {
        read_settings(dir / "config.json");
        FAIL();
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.kind(), SettingsError::Kind::unreadable);
    }
}

}  // namespace
}  // namespace trimlet::watcher
