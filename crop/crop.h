// Public face of the crop engine: trims every page of one PDF to its drawing plus a margin.
// Nothing here links Qt. All functions are safe to call from one thread at a time per call;
// each call owns its own MuPDF context, so separate calls may run on separate threads.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

namespace trimlet::crop {

// Keyword stamped into the document information of every file the engine writes.
inline constexpr const char* MARKER = "OstrelTrimlet";

// Every failure of the engine derives from this; the message is meant for the activity log.
class CropError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one-step replace of an overwrite gave up: another program holds the target.
class FileLocked : public CropError {
public:
    using CropError::CropError;
};

// A crop stopped early because the caller asked it to (see crop_pdf's cancel flag).
class CropCancelled : public CropError {
public:
    using CropError::CropError;
};

// The source changed (size or modification time) while it was being cropped: nothing was
// replaced, no output remains, and it wants cropping again once it has settled.
class SourceChanged : public CropError {
public:
    using CropError::CropError;
};

// An overwrite was asked of a source that has not finished arriving (it lacks the end-of-file
// marker of a complete PDF): nothing was done; it wants cropping once it changes.
class SourceIncomplete : public CropError {
public:
    using CropError::CropError;
};

struct CropResult {
    int cropped = 0;  // pages whose crop box was set
    int total = 0;    // page count of the document
};

// Crops every page of src_path and writes the result, stamped with MARKER, to out_path.
// The result is written as "<file>.<pid>.tmp" beside its place and renamed into it in one
// step, so that out_path never holds a partial result. When out_path names the source itself
// (links followed) the source is replaced that way, keeping its permissions and owner. The result
// is read back and checked (page count, every crop box and rotation, the marker, the source's
// password state) before it replaces anything or counts: a result that fails the check is
// discarded. Throws FileLocked when the replace gives up or another program is still writing the
// source (overwrite only), SourceIncomplete when an overwrite meets a source without its
// end-of-file marker, SourceChanged when the source changed during the crop, CropCancelled when
// *cancel became true (nothing is written then), CropError otherwise. On every failure the source
// is as it was and no output or temporary file of this call remains.
CropResult crop_pdf(const std::string& src_path, const std::string& out_path, double margin_pt,
                    const std::atomic<bool>* cancel = nullptr);

// True when the PDF's Keywords hold MARKER (case-sensitive). Never throws: false on any failure.
bool already_cropped(const std::string& path) noexcept;

}  // namespace trimlet::crop
