// The crop engine's inner operations, for crop.cpp and the unit tests. Not part of the
// interface that the watcher uses (crop/crop.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crop/mupdf.h"
#include "crop/platform.h"
#include "crop/rectangle.h"

namespace trimlet::crop {

inline constexpr int RASTER_DPI = 100;
inline constexpr int RASTER_WHITE = 245;       // a colour byte below this marks content
inline constexpr double MIN_CROP_SIDE = 1.0;   // points
inline constexpr double MIN_CROP_AREA = 0.02;  // of the page's area
inline constexpr double FULL_PAGE_TOLERANCE = 1.0;
inline constexpr int REPLACE_ATTEMPTS = 6;
inline constexpr double REPLACE_FIRST_WAIT = 0.6;  // seconds, doubled after each refusal
inline constexpr double REPLACE_LONGEST_WAIT = 8.0;
inline constexpr double MIN_STROKE_HALF_WIDTH = 0.01;  // points: a hairline still has area
// Seconds that measuring one page may take before the file fails as too complex. The slowest
// real plots take well under a second a page; a hostile one (forms that draw each other
// exponentially often) would run for ever.
inline constexpr double PAGE_TIME_BUDGET = 60.0;

// ---- Measuring -------------------------------------------------------------------------------

// Box of a stroked path: `geometry` is the path's own box already in page space; it grows on
// each axis by half the line width as `ctm` stretches a round pen of that width along that
// axis, and by at least MIN_STROKE_HALF_WIDTH.
Rectangle stroke_box(const Rectangle& geometry, fz_matrix ctm, double line_width) noexcept;

// Union of the boxes of the page's filled and stroked paths and its text blocks, in page space;
// nothing when there is none. The page must have rotation 0 and its crop box equal to its media
// box. Never throws: a failure part-way keeps the boxes gathered before it. With a cookie the
// interpretation stops early once it is aborted, and the result is then incomplete: the caller
// must look at why it was aborted.
std::optional<Rectangle> content_rect(Context& ctx, Page& page,
                                      fz_cookie* cookie = nullptr) noexcept;

// Pixel bounds of content: inclusive columns left..right and rows top..bottom.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelBox&) const = default;
};

// The smallest pixel box holding every pixel that has a colour byte below `white` in an RGB
// map (3 bytes per pixel, rows `stride` bytes apart). Scans from the edges inward, so a sheet
// with wide white margins costs far less than one visit per pixel. Pure; nothing when blank.
std::optional<PixelBox> scan_content_pixels(int width, int height, std::ptrdiff_t stride,
                                            const unsigned char* samples,
                                            int white = RASTER_WHITE) noexcept;

// Page-space rectangle of a pixel box at `scale` pixels per point; far edges one pixel on.
Rectangle pixel_box_to_page(const PixelBox& box, double scale) noexcept;

// Bounds of the non-white pixels of the page rendered at `dpi` (RGB, no alpha); nothing when
// the rendering is blank. The page must have rotation 0. Throws MupdfError when rendering fails,
// PageTooLarge when the page has more than RASTER_MAX_SIDE pixels on a side. With a cookie the
// rendering stops early once it is aborted, and the result is then incomplete: the caller
// must look at why it was aborted.
std::optional<Rectangle> raster_content_rect(Context& ctx, Page& page, int dpi = RASTER_DPI,
                                             int white = RASTER_WHITE, fz_cookie* cookie = nullptr);

// A page renders in one pass while its pixels take at most this many bytes (an A0 sheet at
// 100 dpi takes 46 MB); a larger one goes in tiles of at most this size.
inline constexpr std::size_t RASTER_PASS_BYTES = 64u << 20;
// Longest side, in pixels, that the raster method renders (at 100 dpi some 266 m of paper).
inline constexpr double RASTER_MAX_SIDE = 1 << 20;

class PageTooLarge : public CropError {
public:
    using CropError::CropError;
};

// raster_content_rect, rendering the page in tiles of at most band_bytes of pixels (one pass
// when the whole page fits); the result does not depend on the tile size.
std::optional<Rectangle> raster_content_rect_in_bands(Context& ctx, Page& page, int dpi, int white,
                                                      std::size_t band_bytes,
                                                      fz_cookie* cookie = nullptr);

// ---- Cropping -------------------------------------------------------------------------------

// The crop box for content box `content` on the page rectangle `page` (0, 0, W, H): the content
// widened by `margin` on every side (narrowed when negative), corners ordered, clipped to the
// page. Nothing when the page is to be left as it is: an empty crop, a side below 1 point, an
// area below 0.02 of the page's, or a crop within 1 point of the full page on both axes.
std::optional<Rectangle> page_crop(const Rectangle& content, const Rectangle& page, double margin);

// The budget that crop_pdf gives each page, PAGE_TIME_BUDGET unless a test shortens it.
double page_time_budget() noexcept;

// Sets the page time budget for the lifetime of the object (tests only).
class ScopedPageTimeBudget {
public:
    explicit ScopedPageTimeBudget(double seconds);
    ~ScopedPageTimeBudget();
    ScopedPageTimeBudget(const ScopedPageTimeBudget&) = delete;
    ScopedPageTimeBudget& operator=(const ScopedPageTimeBudget&) = delete;

private:
    double saved_;
};

// ---- Saving ---------------------------------------------------------------------------------

// MuPDF's garbage collection level for the save: unused objects dropped, the rest renumbered.
// Its level 3 would also merge equal objects, by comparing every pair; merge_duplicate_objects
// does that beforehand.
inline constexpr int SAVE_GARBAGE = 2;

// Points every reference to an object at the lowest-numbered object equal to it (streams and
// the encryption dictionary excepted), as garbage collection level 3 would; the save then
// drops the unreferenced copies. Returns how many objects were merged. Merges nothing when an
// object is nested too deeply to rewrite or a repair happened while the objects were read.
// Throws MupdfError.
int merge_duplicate_objects(Context& ctx, Document& doc);

// A full save to `path`: equal objects merged, garbage collection, deflate compression.
// Throws MupdfError.
void save_pdf(Context& ctx, Document& doc, const std::string& path);

// ---- Metadata --------------------------------------------------------------------------------

// Document information as MuPDF reports it: key (e.g. "keywords") to text.
using MetadataMap = std::map<std::string, std::string>;
// Exactly the nine fields, in their fixed order: title, author, subject, keywords, creator,
// producer, creationDate, modDate, trapped.
using Metadata = std::vector<std::pair<std::string, std::string>>;

Metadata _md_clean(const MetadataMap& md);

// The keywords with MARKER added: unchanged when they hold it already (case-sensitive),
// otherwise kw + " " + MARKER with white space trimmed from both ends.
std::string marked_keywords(const std::string& kw);

// The nine fields that the document holds (absent ones are left out). Throws MupdfError.
MetadataMap read_metadata(Context& ctx, Document& doc);

// Adds MARKER to the document's keywords and writes the nine fields back. Never fails: a
// failure leaves the document as it is, maybe without the marker.
void stamp_marker(Context& ctx, Document& doc) noexcept;

// ---- Reading a document whole, checking a saved result -----------------------------------------

// How a document held up when every object of it was read.
struct Soundness {
    bool repaired = false;      // MuPDF rebuilt its cross-reference table (at opening or now)
    bool lost_objects = false;  // a rebuild now lost objects that the file's own table listed
};

// Loads every object of the document once. Damage that makes MuPDF rebuild the cross-reference
// table then shows now, before any edit, instead of part-way through the crop or the save, where
// the rebuild would drop the edits made so far. Failures of single objects are left to whoever
// needs the object. Throws CropCancelled when *cancel becomes true.
Soundness load_every_object(Context& ctx, Document& doc, const std::string& src,
                            const std::atomic<bool>* cancel);

// What a page of the result must carry: its effective CropBox (PDF user space) and Rotate.
struct PageExpectation {
    fz_rect crop_box{};
    int rotate = 0;
};

struct Expectation {
    std::vector<PageExpectation> pages;
    bool encrypted = false;  // the source is encrypted (and opens without a password)
};

// The effective CropBox and Rotate of a page object as the document holds them now.
PageExpectation page_expectation(Context& ctx, pdf_obj* page);

// Opens the written file `path` afresh and checks it against `expected`: it opens without a
// password and needs no repair, is encrypted exactly when the source was, has the expected page
// count, every page's crop box and rotation, and MARKER in its keywords. Throws CropError
// (NOT_VERIFIED, naming `name`) on the first difference.
void verify_output(const std::string& path, const std::string& name, const Expectation& expected);

// ---- Replacing a file in one step ------------------------------------------------------------

// Replaces `target` by the finished file `tmp`, retrying while access is refused (waits 0.6 s,
// doubled up to 8 s, after each refusal); a read-only target is made writable first. Any other
// failure stops at once. On giving up `tmp` is deleted, a target that was made writable gets its
// access back, and FileLocked is thrown.
void _replace_locked(const std::string& tmp, const std::string& target,
                     int attempts = REPLACE_ATTEMPTS);

// Seams for tests: the pause between attempts, the one-step replace itself, and a look at each
// file the engine has just saved, before it is checked.
struct ReplaceSeams {
    std::function<void(double seconds)> sleep;
    std::function<std::optional<platform::OsFailure>(const std::string& from,
                                                     const std::string& to)>
        replace;
    std::function<void(const std::string& path)> saved;
};
// The seams in force; by default a real sleep and platform::replace_file.
ReplaceSeams& replace_seams();

// Installs seams for the lifetime of the object and restores the previous ones afterwards.
class ScopedReplaceSeams {
public:
    explicit ScopedReplaceSeams(ReplaceSeams seams);
    ~ScopedReplaceSeams();
    ScopedReplaceSeams(const ScopedReplaceSeams&) = delete;
    ScopedReplaceSeams& operator=(const ScopedReplaceSeams&) = delete;

private:
    ReplaceSeams saved_;
};

}  // namespace trimlet::crop
