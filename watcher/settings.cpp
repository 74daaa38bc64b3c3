/*
 * Turns a JSON document into one fixed text layout, writes that text to disk as a whole, and reads
 * and checks a settings file. Formatting descends through _append_value, which hands strings to
 * _append_string and doubles to _append_float. _append_string re-encodes text through the UTF-8
 * decoder _next_code_point, which _is_utf8 also uses when reading. Writing goes through
 * _write_whole: it fills a temporary file beside the target, carries over permissions when
 * replacing, then hands off to _publish. Reading checks the path, strips a byte-order mark,
 * validates UTF-8 and parses, turning each failure into a SettingsError of one kind.
 */
#include "watcher/settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "watcher/fs.h"

namespace trimlet::watcher {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i.
// A malformed sequence gives U+FFFD and advances by one byte.
char32_t _next_code_point(std::string_view text, std::size_t& i) {
    // Bytes are read as unsigned char so that comparisons against 0x80 and the masks hold for high
    // bytes where plain char is signed.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // The lead byte fixes the length: 110xxxxx gives two bytes, 1110xxxx three and 11110xxx four.
    // min is the smallest code point that needs that length, so overlong forms are rejected below;
    // for example C0 80 decodes to 0, which is below 0x80, and becomes U+FFFD.
    if ((b0 & 0xe0) == 0xc0) {
        len = 2, cp = b0 & 0x1f, min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3, cp = b0 & 0x0f, min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A stray continuation byte (10xxxxxx) or a byte F8 to FF cannot start a sequence.
        ++i;
        return 0xfffd;
    }
    // A sequence cut off by the end of the text.
    if (i + len > text.size()) {
        ++i;
        return 0xfffd;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    for (int k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xc0) != 0x80) {
            // Only one byte is skipped, so a lead byte that breaks the sequence is decoded afresh
            // on the next call.
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (b & 0x3f);
    }
    // Surrogate halves are not valid code points in UTF-8.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += len;
    return cp;
}

void _append_u_escape(std::string& out, unsigned unit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xf];
}

void _append_string(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = _next_code_point(text, i);
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\b':
                out += "\\b";
                break;
            case U'\f':
                out += "\\f";
                break;
            default:
                if (cp >= 0x20 && cp <= 0x7e) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    _append_u_escape(out, static_cast<unsigned>(cp));
                } else {
                    // A UTF-16 surrogate pair: U+1F600 gives v = 0xF600, so 0xd83d and 0xde00.
                    const char32_t v = cp - 0x10000;
                    _append_u_escape(out, 0xd800 + static_cast<unsigned>(v >> 10));
                    _append_u_escape(out, 0xdc00 + static_cast<unsigned>(v & 0x3ff));
                }
        }
    }
    out += '"';
}

void _append_float(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";  // JSON has no spelling for infinities and NaN
        return;
    }
    // Big enough for the largest finite double written in fixed form, which runs to 309 digits.
    char buf[400];
    // Whole values are written as digits without a point; others in their shortest form
    // that reads back to the same value.
    const auto fmt = (v == std::trunc(v)) ? std::chars_format::fixed : std::chars_format::general;
    // With no precision given, to_chars writes the shortest text that reads back to the same
    // double. It writes no terminator, so res.ptr marks the end.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
    out.append(buf, res.ptr);
}

void _indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Recursive; level is the nesting depth, at two spaces each. A line end follows each opening
// bracket and each member but never a closing bracket, so the document ends on its last brace.
// With "\n", {"a":[1]} becomes {, "a": [, 1 and ] on lines indented 0, 2, 4 and 2, then } alone.
void _append_value(std::string& out, const Json& v, int level, std::string_view eol) {
    switch (v.type()) {
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            out += eol;
            std::size_t left = v.size();
            // Json is ordered_json, so members come out in their stored order.
            for (auto it = v.begin(); it != v.end(); ++it) {
                _indent(out, level + 1);
                _append_string(out, it.key());
                out += ": ";
                _append_value(out, it.value(), level + 1, eol);
                // left counts the members not yet written; every member but the last gets a comma.
                if (--left) out += ',';
                out += eol;
            }
            _indent(out, level);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            out += eol;
            std::size_t left = v.size();
            for (const auto& element : v) {
                _indent(out, level + 1);
                _append_value(out, element, level + 1, eol);
                if (--left) out += ',';
                out += eol;
            }
            _indent(out, level);
            out += ']';
            return;
        }
        case Json::value_t::string:
            _append_string(out, v.get_ref<const std::string&>());
            return;
        case Json::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            // Integers go through to_string, so they never gain a point or an exponent.
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            _append_float(out, v.get<double>());
            return;
        default:
            out += "null";
            return;  // null, and kinds JSON text cannot hold
    }
}

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool _is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t cp = _next_code_point(text, i);
        // A decoded U+FFFD is an error unless the input really held its own three-byte encoding EF
        // BF BD.
        if (cp == 0xfffd && !(i - at == 3 && text.compare(at, 3, "\xef\xbf\xbd") == 0))
            return false;
    }
    return true;
}

}  // namespace

std::string format_settings(const Json& doc, std::string_view line_end) {
    std::string out;
    _append_value(out, doc, 0, line_end);
    return out;
}

std::string format_settings(const Json& doc) { return format_settings(doc, LINE_END); }

namespace {

std::string _temp_name_for(const fs::path& target) {
    // The process id keeps two processes writing the same target from sharing one temporary file:
    // config.json gives config.json.<pid>.tmp.
    return _from_path(target.filename()) + "." + std::to_string(_current_pid()) + ".tmp";
}

// Writes text to a temporary file beside target and moves it into place in one step, so
// that a reader never sees half a document. Returns false when replace is false and target
// exists. Throws std::runtime_error with a description of the failure.
bool _write_whole(fs::path target, const std::string& text, bool replace) {
    std::error_code ec;
    // With an error code, a failed check just reads as "not a link". If resolving fails, the link
    // path itself stays the target.
    if (fs::is_symlink(target, ec)) {
        // Write through the link to the file it names, keeping the link.
        fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    // The temporary file goes in the target's folder, so the final move stays within one file
    // system.
    const fs::path tmp = target.parent_path() / _temp_name_for(target);
    {
        // The inner scope closes the stream before publishing. trunc clears any leftover temporary
        // file of the same name.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            throw std::runtime_error("Cannot write " + _from_path(tmp) + ": " +
                                     std::generic_category().message(errno));
        }
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        // close flushes, so a failed write or flush shows in the stream state here.
        f.close();
        if (!f) {
            // errno is saved before remove, which could change it.
            const int err = errno;
            fs::remove(tmp, ec);
            throw std::runtime_error("Cannot write " + _from_path(tmp) + ": " +
                                     std::generic_category().message(err));
        }
    }
    if (replace) {
        // Keep the permissions a user gave the file.
        const auto st = fs::status(target, ec);
        // Errors are ignored; a file whose permissions cannot be copied keeps the defaults it was
        // created with.
        if (!ec && fs::exists(st)) fs::permissions(tmp, st.permissions(), ec);
    }
    try {
        // A system_error from publishing is rethrown as runtime_error naming the target rather
        // than the temporary file.
        return _publish(tmp, target, replace);
    } catch (const std::system_error& e) {
        throw std::runtime_error("Cannot write " + _from_path(target) + ": " + e.code().message());
    }
}

}  // namespace

void write_settings(const std::filesystem::path& path, const Json& doc) {
    // replace is true, so the permissions of an existing file are carried over.
    _write_whole(path, format_settings(doc), true);
}

bool write_settings_if_absent(const std::filesystem::path& path, const Json& doc) {
    return _write_whole(path, format_settings(doc), false);
}

Json read_settings(const std::filesystem::path& path) {
    using Kind = SettingsError::Kind;
    std::error_code ec;
    // Only not_found is told apart here. Any other failure of status throws nothing, and the open
    // below reports it.
    const auto st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        throw SettingsError(Kind::missing, _from_path(path.filename()) + " not found");
    }
    if (fs::is_directory(st)) {
        throw SettingsError(Kind::unreadable, "the settings file is a folder");
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        throw SettingsError(Kind::unreadable, "the settings file cannot be read (" +
                                                  std::generic_category().message(errno) + ")");
    }
    // Reading to the end sets eof and fail as a matter of course, so only bad marks a real read
    // error.
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) throw SettingsError(Kind::unreadable, "the settings file cannot be read");
    // rfind at position 0 is a starts-with test for the UTF-8 byte-order mark.
    if (text.rfind("\xef\xbb\xbf", 0) == 0) text.erase(0, 3);
    if (!_is_utf8(text))
        throw SettingsError(Kind::unreadable, "the settings file is not UTF-8 text");
    try {
        // Parsing into ordered_json keeps member order, so a document read and then written keeps
        // its layout order.
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        std::string detail = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; keep the position.
        if (auto close = detail.find("] ");
            detail.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
            // What remains starts after "] ", keeping the parser's position and description.
            detail.erase(0, close + 2);
        }
        throw SettingsError(Kind::malformed, detail);
    }
}

}  // namespace trimlet::watcher
