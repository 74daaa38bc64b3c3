// One polling pass over one watched folder, the naming of outputs, and the per-folder
// bookkeeping that decides when a PDF has finished arriving and whether it is done.
// One thread; the maps belong to the caller's run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "crop/crop.h"
#include "watcher/clock.h"
#include "watcher/config.h"

namespace trimlet::watcher {

// The latest observation of a file: size in bytes and modification time.
struct Observation {
    std::uintmax_t size = 0;
    double mtime = 0;
};

// Crops of one file that ended locked since its last success, and the clock time of the latest.
struct LockedCount {
    int count = 0;
    double time = 0;
};

// Keys are file paths as the pass builds them (folder, separator, name), compared as text.
using SeenMap = std::unordered_map<std::string, Observation>;
using ProcessedMap = std::unordered_map<std::string, double>;  // done while mtime <= this
using LockedMap = std::unordered_map<std::string, LockedCount>;

struct FolderState {
    SeenMap seen;
    ProcessedMap processed;
    LockedMap locked;
};

// The crop engine as the pass sees it; tests put a fake in its place.
class Cropper {
public:
    virtual ~Cropper() = default;
    // Throws crop::FileLocked, crop::SourceChanged (the file changed during the crop),
    // crop::SourceIncomplete (an overwrite of a file still arriving), Interrupted when a stop
    // request cut it short, or any std::exception with a message for the log.
    virtual crop::CropResult crop_pdf(const std::string& src, const std::string& out,
                                      double margin_pt) = 0;
    virtual bool already_cropped(const std::string& path) = 0;
};

// The real engine; a stop request cancels a crop between pages (nothing is written then).
class EngineCropper final : public Cropper {
public:
    crop::CropResult crop_pdf(const std::string& src, const std::string& out,
                              double margin_pt) override;
    bool already_cropped(const std::string& path) override;
};

// What a pass needs from outside: the clock, the engine, the activity log and the opener.
struct ScanTools {
    Clock& clock;
    Cropper& cropper;
    std::function<void(std::string_view)> log;
    std::function<void(const std::string&)> open;  // failures are the callee's to swallow
};

// Where the result of src goes in mode: src itself ("same"), folder/Cropped/name
// ("subfolder"), or folder/stem_cropped.ext (any other mode). Reads nothing.
std::string output_path_for(const std::string& src, const std::string& mode);

// True only in mode "suffix" for a name ending in "_cropped.pdf" (any letter case).
bool is_our_output(const std::string& src, const std::string& mode);

// folder joined with name by the platform's separator.
std::string join_path(const std::string& folder, const std::string& name);

// Records the size and time of every PDF file in the project's folder (a missing folder or a
// failed listing records nothing more).
void record_baseline(const Project& project, SeenMap& seen);

// One pass over the project's folder: removes stale temporary files, then takes each PDF
// through the tests own output, observe, processed, marker, marked output, cool-down and
// stability, and crops those that have finished arriving (three attempts, bookkeeping,
// log line, opening). Without a locked map a fresh one serves this pass alone.
// Throws Interrupted on a stop request; absorbs every failure of a file or the folder.
void scan_folder(const Project& project, SeenMap& seen, ProcessedMap& processed, LockedMap* locked,
                 const ScanTools& tools);
void scan_folder(const Project& project, SeenMap& seen, ProcessedMap& processed,
                 const ScanTools& tools);

// Seconds a locked file waits before it is tried again; failures before giving up on it; crop
// attempts per file and the pause after each failure; age after which a temporary goes.
inline constexpr double LOCKED_COOL_DOWN = 30;
inline constexpr int LOCKED_GIVE_UP = 20;
inline constexpr int CROP_ATTEMPTS = 3;
inline constexpr double RETRY_PAUSE = 1.0;
inline constexpr double STALE_TEMP_AGE = 60;

}  // namespace trimlet::watcher
