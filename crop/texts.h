// The crop engine's own message texts, in one place.
#pragma once

namespace trimlet::crop::texts {

// Placeholders: the file name (last path component).
inline constexpr const char* PASSWORD_PROTECTED = "%s is password-protected - cannot crop it";

// Placeholder: the file name. A file in which no page can be found is damaged more often than
// meant to be empty (a truncated plot): it is reported and left alone, not rewritten.
inline constexpr const char* NO_PAGES = "%s has no pages - nothing to crop";

// Placeholders: the target's file name, the platform's description of the last failure.
inline constexpr const char* FILE_LOCKED =
    "%s is locked by another program (is it open in a PDF viewer?) - close it and re-plot. [%s]";

// Bracketed cause of FILE_LOCKED when no replace was attempted at all.
inline constexpr const char* NO_ATTEMPT = "no attempt was made";

// Placeholder: the file name.
inline constexpr const char* CANCELLED = "crop of %s cancelled";

// Placeholders: the path, the platform's description of the failure.
inline constexpr const char* SYNC_FAILED = "cannot flush %s to disk: %s";
inline constexpr const char* FOLDER_FAILED = "cannot create the folder %s: %s";

// Placeholder: the file name. An overwrite renames a new file into the place of one name; the
// other names of a hard-linked file would keep the old plot.
inline constexpr const char* HARD_LINKS =
    "%s has other names (hard links) that an overwrite would part from it - left unchanged; "
    "crop it into a _cropped copy or the Cropped sub-folder instead";

// Placeholder: the file name. Overwriting a plot that has not finished arriving would put a
// fragment in its place.
inline constexpr const char* INCOMPLETE =
    "%s has no end-of-file marker yet - waiting for it to finish arriving";

// Placeholder: the file name.
inline constexpr const char* CHANGED =
    "%s changed while it was being cropped - it is cropped again once it has settled";

// Bracketed cause of FILE_LOCKED for a source that another program is still writing.
inline constexpr const char* STILL_WRITING = "still open for writing by another program";

// Placeholder: the file name. Saving a repaired encrypted file rewrites its encryption keys as
// if they were ordinary strings: no password would open the result.
inline constexpr const char* ENCRYPTED_AND_DAMAGED =
    "%s is encrypted and damaged - cropping it would break its encryption; left unchanged";

// Placeholder: the file name. MuPDF's rebuild of a file whose table and objects disagree drops
// what it cannot place: a result would lack part of a plot that other readers may show whole.
inline constexpr const char* LOSSY_REPAIR =
    "%s is damaged (objects that its table lists cannot be found) - left unchanged";

// Placeholders: the file name, what the check of the written result found.
inline constexpr const char* NOT_VERIFIED =
    "the cropped result of %s failed its check (%s) - discarded, the original is unchanged";

// What NOT_VERIFIED found. Placeholders: numbers and MuPDF's message, as noted.
inline constexpr const char* CHECK_UNREADABLE = "it cannot be opened: %s";
inline constexpr const char* CHECK_PASSWORD = "it needs a password";
inline constexpr const char* CHECK_ENCRYPTION = "its encryption differs from the original's";
inline constexpr const char* CHECK_REPAIRED = "it is damaged";
inline constexpr const char* CHECK_PAGES = "it has %s page(s) instead of %s";
inline constexpr const char* CHECK_PAGE = "page %s lost its crop box or rotation";
inline constexpr const char* CHECK_MARKER = "the marker is missing from its keywords";

// Placeholders: the temporary file's path, the platform's description of the failure.
inline constexpr const char* TEMP_FAILED = "cannot create %s: %s";
// Placeholders: the file name, the page number (from 1).
inline constexpr const char* TOO_COMPLEX =
    "%s: page %s is too complex to measure within the time limit - not cropped";
inline constexpr const char* PAGE_TOO_LARGE = "%s: page %s is too large to measure - not cropped";

// Placeholders: the file name, the memory limit in MB.
inline constexpr const char* OUT_OF_MEMORY =
    "%s needs more than %s MB of memory to crop - not cropped";

// Placeholders: the output's path, the platform's description of the failure.
inline constexpr const char* OUTPUT_FAILED = "cannot write %s: %s";

inline constexpr const char* CONTEXT_FAILED = "MuPDF could not start (out of memory)";

}  // namespace trimlet::crop::texts
