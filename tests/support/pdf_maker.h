// Test and demo fixtures: writes small PDFs with chosen content through MuPDF, and reads back
// what the crop engine changes (boxes, rotation, document information).
//
// Coordinates of shapes are in page space: points, origin at the top-left corner of the
// page's media box, y growing downwards, the page unrotated. Boxes written into the file
// (media box origin, crop box) are in PDF user space (y growing upwards).
// All functions throw std::runtime_error on failure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trimlet::pdfmaker {

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0..1
};
inline constexpr Rgb BLACK{0, 0, 0};
inline constexpr Rgb WHITE{1, 1, 1};

struct Point {
    double x = 0, y = 0;
};

// A box in PDF user space: [x0 y0 x1 y1] as written in the file.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Shape {
    enum class Kind { Path, Text };
    Kind kind = Kind::Path;
    std::vector<Point> points;  // Path: a polyline through these points
    bool closed = false;
    bool fill = false;
    bool stroke = true;
    double line_width = 1.0;  // 0 draws a hairline
    Rgb color = BLACK;        // fill and stroke colour
    std::string text;         // Text: Helvetica, baseline starting at points[0]
    double font_size = 12;

    static Shape line(double x0, double y0, double x1, double y1, double width = 1.0);
    static Shape polyline(std::vector<Point> pts, double width = 1.0, bool closed = false);
    // An axis-aligned rectangle, stroked with `width` (fill it with filled()).
    static Shape rect(double x0, double y0, double x1, double y1, double width = 1.0);
    static Shape label(double x, double baseline, std::string text, double size = 12);

    Shape& filled(Rgb c = BLACK) {
        fill = true;
        stroke = false;
        color = c;
        return *this;
    }
    Shape& coloured(Rgb c) {
        color = c;
        return *this;
    }
};

// A raster placed on the page: 8-bit samples, 1 (grey) or 3 (RGB) per pixel, top row first;
// stored as a JPEG (DCT) stream, as a scanner writes it.
struct Image {
    int width = 0, height = 0, components = 1;
    std::vector<std::uint8_t> samples;
    int quality = 80;
    // Where it is drawn, in page space; the whole page when absent.
    std::optional<Point> top_left, bottom_right;
};

// An XObject written as given: its dictionary in PDF syntax (without /Length) and its stream
// bytes, encoded as the dictionary's /Filter says. The page names the i-th one /X<i>; each one's
// own resources name the one before it /X<i-1>, so that forms can draw each other in a chain.
struct RawXObject {
    std::string dict;  // e.g. "<</Type/XObject/Subtype/Form/BBox[0 0 10 10]>>"
    std::string data;
};

struct PageSpec {
    double width = 612, height = 792;   // media box size, points (Letter by default)
    double origin_x = 0, origin_y = 0;  // lower-left corner of the media box, user space
    int rotate = 0;                     // /Rotate, 0 writes none
    std::optional<Box> crop_box;        // /CropBox as written, user space
    // MediaBox, CropBox and Rotate go to an intermediate page-tree node of their own; the page
    // itself then carries none of them.
    bool inherit_boxes = false;
    std::vector<Shape> shapes;  // drawn in order, after the image
    std::optional<Image> image;
    std::string raw_content;           // extra operators in PDF user space, drawn last
    std::vector<RawXObject> xobjects;  // for raw_content to draw with /X<i> Do
};

struct DocSpec {
    std::vector<PageSpec> pages;
    std::map<std::string, std::string> info;  // document information, e.g. {"Keywords", "x"}
    std::string user_password;                // non-empty: encrypted (AES-256 unless chosen)
    std::string owner_password;               // used with user_password (defaults to it)
    // Encryption chosen explicitly: then also with an empty user password (a file anyone may
    // open, whose owner password guards its permissions).
    enum class Encryption { automatic, rc4_40, aes_256 };
    Encryption encryption = Encryption::automatic;
    bool compress = true;  // deflate content streams
};

// Writes the document to `path`, overwriting it.
void write_pdf(const DocSpec& layout, const std::string& path);

// A page of the given size with one filled black rectangle (page space); handy default.
PageSpec page_with_box(double width, double height, double x0, double y0, double x1, double y1);

// A Letter page whose forms draw each other in a chain, each the one before it twice: the
// innermost, a filled box over page space (100, 392)-(300, 692), is drawn 2^(depth-1) times from
// a file of a few kilobytes. At a depth of 40 no machine finishes drawing it.
PageSpec exponential_forms(int depth);

// Common sizes in points.
inline constexpr double A4_W = 595.276, A4_H = 841.89;
inline constexpr double A3_W = 841.89, A3_H = 1190.551;
inline constexpr double A1_W = 1683.78, A1_H = 2383.94;
inline constexpr double A0_W = 2383.94, A0_H = 3370.39;

// ---- Reading back ---------------------------------------------------------------------------

struct PageInfo {
    Box media;                    // effective (inherited) MediaBox, normalised
    std::optional<Box> crop;      // effective (inherited) CropBox, normalised, when present
    std::optional<Box> own_crop;  // the page's own CropBox entry
    int rotate = 0;               // effective /Rotate as stored (not normalised)
    bool own_rotate = false;      // the page dictionary carries /Rotate itself
};

struct PdfInfo {
    std::vector<PageInfo> pages;
    std::map<std::string, std::string> info;  // text entries of the document information
};

// Reads a PDF (password optional).
PdfInfo read_pdf(const std::string& path, const std::string& password = {});

// Deterministic pseudo-random numbers for generated fixtures.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : s_(seed) {}
    std::uint32_t next() {
        s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(s_ >> 33);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }

private:
    std::uint64_t s_;
};

}  // namespace trimlet::pdfmaker
