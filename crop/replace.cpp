// The retried one-step replace of an overwrite. Windows refuses to replace a file that another
// program holds open (a viewer, an indexer, a virus scanner); most such holds end soon, so the
// replace is retried with growing waits before it gives up with FileLocked.
#include <algorithm>
#include <chrono>
#include <thread>

#include "crop/engine.h"
#include "crop/files.h"
#include "crop/texts.h"

namespace trimlet::crop {

namespace {

ReplaceSeams default_seams() {
    return {
        [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); },
        [](const std::string& from, const std::string& to) {
            return platform::replace_file(from, to);
        },
        [](const std::string&) {},
    };
}

}  // namespace

ReplaceSeams& replace_seams() {
    static ReplaceSeams seams = default_seams();
    return seams;
}

ScopedReplaceSeams::ScopedReplaceSeams(ReplaceSeams seams) : saved_(replace_seams()) {
    ReplaceSeams& current = replace_seams();
    if (seams.sleep) current.sleep = std::move(seams.sleep);
    if (seams.replace) current.replace = std::move(seams.replace);
    if (seams.saved) current.saved = std::move(seams.saved);
}

ScopedReplaceSeams::~ScopedReplaceSeams() { replace_seams() = std::move(saved_); }

void _replace_locked(const std::string& tmp, const std::string& target, int attempts) {
    ReplaceSeams& seams = replace_seams();
    double wait = REPLACE_FIRST_WAIT;
    std::optional<platform::OsFailure> last;
    // The access of a read-only target as it was, to give back if the replace gives up.
    std::optional<platform::FileKeep> loosened;
    for (int i = 0; i < attempts; ++i) {
        if (platform::is_read_only(target)) {
            if (!loosened) {
                if (const auto facts = platform::file_facts(target)) loosened = facts->keep;
            }
            platform::make_writable(target);
        }
        last = seams.replace(tmp, target);
        if (!last) {
            platform::sync_parent_folder(target);
            return;
        }
        if (!last->refused) break;
        seams.sleep(wait);
        wait = std::min(wait * 2, REPLACE_LONGEST_WAIT);
    }
    if (platform::exists(tmp)) platform::remove_file(tmp);
    if (loosened) platform::apply_keep(target, *loosened);
    throw FileLocked(format_message(texts::FILE_LOCKED, file_name(target),
                                    last ? last->text : texts::NO_ATTEMPT));
}

}  // namespace trimlet::crop
