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

inline constexpr const char* CONTEXT_FAILED = "MuPDF could not start (out of memory)";

}  // namespace trimlet::crop::texts
