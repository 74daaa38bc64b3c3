/*
 * Runs one polling pass over a watched folder and decides, from per-path maps the caller keeps
 * between passes, when a PDF has stopped changing and whether it still needs cropping. scan_folder
 * deletes stale temporaries, then filters each PDF through processed times, crop markers and the
 * lock cool-down before comparing it with its previous observation. A file that passes goes to a
 * CropJob, which calls the cropper and writes the outcome back into the seen, processed and locked
 * maps.
 */
#include "watcher/scan.h"

#include <exception>
#include <optional>
#include <system_error>
#include <vector>

#include "watcher/fs.h"
#include "watcher/interrupt.h"
#include "watcher/texts.h"

namespace trimlet::watcher {

namespace {

std::string _lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool _ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool _is_pdf_name(std::string_view name) { return _ends_with(_lower(name), ".pdf"); }

// Both parts count in any letter case, e.g. "Scan.PDF.4711.tmp" matches while "notes.tmp" does
// not.
bool _is_temp_name(std::string_view name) {
    const std::string lower = _lower(name);
    return _ends_with(lower, ".tmp") && lower.find(".pdf") != std::string::npos;
}

bool _wants_stat(std::string_view name) { return _is_pdf_name(name) || _is_temp_name(name); }

// A path split at its last separator: the folder (trailing separators dropped unless it is
// all separators) and the name.
std::pair<std::string, std::string> _split(const std::string& path) {
    // Example: in "a/b//c.pdf" the head "a/b//" loses its trailing separators, giving ("a/b",
    // "c.pdf"), while "/c.pdf" keeps "/" as the folder.
    const auto cut = path.find_last_of(PATH_SEPARATORS);
    if (cut == std::string::npos) return {"", path};
    std::string head = path.substr(0, cut + 1);
    const auto last = head.find_last_not_of(PATH_SEPARATORS);
    if (last != std::string::npos) head.resize(last + 1);
    return {head, path.substr(cut + 1)};
}

std::string _file_name(const std::string& path) { return _split(path).second; }

// Stem and extension: the extension runs from the last dot, unless every dot before it
// leads the name (".pdf" is all stem).
std::pair<std::string, std::string> _split_ext(const std::string& name) {
    const auto dot = name.rfind('.');
    // Example: "r.v2.pdf" gives ("r.v2", ".pdf"), while in "..pdf" only dots precede the last dot,
    // so the whole name is stem.
    if (dot == std::string::npos || name.find_first_not_of('.') >= dot) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// One file that has finished arriving: up to three crop attempts, then the bookkeeping.
class CropJob {
public:
    CropJob(const Project& p, const std::string& path, double mtime, SeenMap& seen,
            ProcessedMap& processed, LockedMap& locked, const ScanTools& tools)
        : p_(p),
          path_(path),
          out_(output_path_for(path, p.output)),
          mtime_(mtime),
          seen_(seen),
          processed_(processed),
          locked_(locked),
          t_(tools) {}

    void run() {
        enum class Outcome { done, locked, changed, incomplete, failed } outcome = Outcome::failed;
        std::string error;
        // Only failures other than locked, changed, incomplete or a stop reach the pause and the
        // next attempt; those four end the loop at once.
        for (int attempt = 0; attempt < CROP_ATTEMPTS; ++attempt) {
            try {
                attempt_once();
                outcome = Outcome::done;
                break;
            } catch (const crop::FileLocked& e) {
                error = e.what();
                outcome = Outcome::locked;
                break;
            } catch (const crop::SourceChanged&) {
                outcome = Outcome::changed;
                break;
            } catch (const crop::SourceIncomplete& e) {
                error = e.what();
                outcome = Outcome::incomplete;
                break;
            } catch (const crop::CropCancelled&) {
                throw Interrupted{};
            } catch (const std::exception& e) {
                error = e.what();
            } catch (const Interrupted&) {
                throw;
            } catch (...) {
                error = "unknown failure";
            }
            t_.clock.sleep(RETRY_PAUSE);
        }
        switch (outcome) {
            case Outcome::done:
                // Success clears the lock history, so a later lock counts from one again.
                locked_.erase(path_);
                break;
            case Outcome::locked:
                after_locked(error);
                break;
            case Outcome::changed:
                // Still being written: observed afresh, cropped once two passes agree again.
                seen_.erase(path_);
                break;
            case Outcome::incomplete:
                // Waits, untouched, until the writer adds to it (a newer modification time).
                t_.log(texts::waiting_for(p_.name, error));
                processed_[path_] = mtime_;
                break;
            case Outcome::failed:
                t_.log(texts::error_on(p_.name, _file_name(path_), error));
                // Recording the source time keeps the file from being tried again until its
                // modification time moves past this value.
                processed_[path_] = mtime_;
                break;
        }
    }

private:
    void attempt_once() {
        const double start = t_.clock.now();
        const crop::CropResult r = t_.cropper.crop_pdf(path_, out_, p_.margin_pt);
        const double seconds = t_.clock.now() - start;
        const auto written = _stat(out_);
        if (!written) throw std::runtime_error("cannot read the modification time of " + out_);
        // The output's own time is recorded, so in mode "same" the crop's rewrite of the source
        // does not count as a new arrival.
        processed_[path_] = written->mtime;
        if (out_ != path_) processed_[out_] = written->mtime;
        if (r.cropped > 0) {
            t_.log(texts::cropped(p_.name, r.cropped, r.total, seconds, _file_name(out_)));
            if (p_.open_after) {
                try {
                    // A failure to open the result is swallowed, since a throw here would turn a
                    // finished crop into another attempt.
                    t_.open(out_);
                } catch (...) {
                }
            }
        } else {
            t_.log(texts::nothing_to_crop(p_.name, _file_name(path_)));
        }
    }

    void after_locked(const std::string& error) {
        const auto it = locked_.find(path_);
        // Example: counts 2 to 19 log nothing, while count 20 logs giving up and marks the file
        // processed.
        const int count = (it == locked_.end() ? 0 : it->second.count) + 1;
        locked_[path_] = LockedCount{count, t_.clock.now()};
        if (count == 1) {
            t_.log(texts::will_retry(p_.name, error));
        } else if (count >= LOCKED_GIVE_UP) {
            t_.log(texts::giving_up(p_.name, _file_name(path_), count));
            processed_[path_] = mtime_;
        }
        // Forgetting the observation makes the file prove stable on two more passes after its
        // cool-down.
        seen_.erase(path_);
    }

    const Project& p_;
    const std::string& path_;
    const std::string out_;
    const double mtime_;
    SeenMap& seen_;
    ProcessedMap& processed_;
    LockedMap& locked_;
    const ScanTools& t_;
};

double _processed_time(const ProcessedMap& processed, const std::string& path) {
    const auto it = processed.find(path);
    return it == processed.end() ? 0.0 : it->second;
}

}  // namespace

crop::CropResult EngineCropper::crop_pdf(const std::string& src, const std::string& out,
                                         double margin_pt) {
    try {
        // The stop flag lets the engine cancel between pages, and that cancellation becomes
        // Interrupted, the one stop signal the pass uses.
        return crop::crop_pdf(src, out, margin_pt, stop_flag());
    } catch (const crop::CropCancelled&) {
        throw Interrupted{};
    }
}

bool EngineCropper::already_cropped(const std::string& path) { return crop::already_cropped(path); }

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (std::string_view(PATH_SEPARATORS).find(folder.back()) != std::string_view::npos)
        return folder + name;
    return folder + PATH_SEP + name;
}

std::string output_path_for(const std::string& src, const std::string& mode) {
    if (mode == "same") return src;
    const auto [folder, name] = _split(src);
    // Example with '/' as the separator: "in/a.pdf" goes to "in/Cropped/a.pdf", or to
    // "in/a_cropped.pdf" in any mode other than "same"; a name ".pdf" becomes ".pdf_cropped".
    if (mode == "subfolder") return join_path(join_path(folder, "Cropped"), name);
    const auto [stem, ext] = _split_ext(name);
    return join_path(folder, stem + "_cropped" + ext);
}

bool is_our_output(const std::string& src, const std::string& mode) {
    return mode == "suffix" && _ends_with(_lower(_file_name(src)), "_cropped.pdf");
}

void record_baseline(const Project& project, SeenMap& seen) {
    const auto folder = _stat(project.folder);
    if (!folder || !folder->is_dir) return;
    std::vector<DirEntry> entries;
    try {
        entries = _list_dir(project.folder, _is_pdf_name);
    } catch (const std::system_error&) {
        return;
    }
    for (const auto& e : entries) {
        if (!e.stat || !e.stat->is_file || !_is_pdf_name(e.name)) continue;
        // Seeding lets a file already present be cropped on the first pass that sees the same
        // size.
        seen[join_path(project.folder, e.name)] = Observation{e.stat->size, e.stat->mtime};
    }
}

void scan_folder(const Project& project, SeenMap& seen, ProcessedMap& processed,
                 const ScanTools& tools) {
    scan_folder(project, seen, processed, nullptr, tools);
}

void scan_folder(const Project& project, SeenMap& seen, ProcessedMap& processed,
                 LockedMap* locked_or_null, const ScanTools& t) {
    LockedMap pass_only;
    // Without the caller's map, lock counts and cool-downs last only for this pass.
    LockedMap& locked = locked_or_null ? *locked_or_null : pass_only;

    const auto folder = _stat(project.folder);
    if (!folder || !folder->is_dir) return;
    std::vector<DirEntry> entries;
    try {
        // _wants_stat admits temporary names as well as PDFs, which the removal loop below relies
        // on.
        entries = _list_dir(project.folder, _wants_stat);
    } catch (const std::system_error&) {
        return;
    }

    // Temporary files left by an overwrite that was cut short.
    const double now = t.clock.now();
    for (const auto& e : entries) {
        // Example: a temporary last written 90 seconds ago is removed, while one written 30
        // seconds ago stays; entries without a stat are kept.
        if (_is_temp_name(e.name) && e.stat && now - e.stat->mtime > STALE_TEMP_AGE) {
            _remove_file(join_path(project.folder, e.name));
        }
    }

    for (const auto& e : entries) {
        if (!_is_pdf_name(e.name) || !e.stat || !e.stat->is_file) continue;
        check_stop();
        const std::string path = join_path(project.folder, e.name);
        if (is_our_output(path, project.output)) continue;

        const Observation current{e.stat->size, e.stat->mtime};
        // A file is done while its recorded time is at least its own; an edit with a newer time
        // brings it back.
        if (_processed_time(processed, path) >= current.mtime) continue;

        if (t.cropper.already_cropped(path)) {
            processed[path] = current.mtime;
            continue;
        }
        const std::string out = output_path_for(path, project.output);
        if (out != path) {
            const auto done = _stat(out);
            // A marked output at least as new as the source counts as done even without a
            // processed entry, as in a run that starts with empty maps.
            if (done && done->mtime >= current.mtime && t.cropper.already_cropped(out)) {
                processed[path] = current.mtime;
                continue;
            }
        }

        if (const auto it = locked.find(path);
            it != locked.end() && t.clock.now() - it->second.time < LOCKED_COOL_DOWN) {
            continue;
        }

        std::optional<Observation> previous;
        if (const auto it = seen.find(path); it != seen.end()) previous = it->second;
        seen[path] = current;
        // Cropping needs two consecutive observations of the same nonzero size: 5000 then 5000
        // bytes crops, while 5000 then 6000 waits another pass.
        if (!previous || previous->size != current.size || current.size == 0) continue;

        CropJob(project, path, current.mtime, seen, processed, locked, t).run();
    }
}

}  // namespace trimlet::watcher
