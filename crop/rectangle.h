// Rectangle: an area of page space (PDF points, page unrotated, origin at the top-left corner
// of the media box, y growing downwards), with the operations the crop engine measures with.
#pragma once

#include <utility>

namespace trimlet::crop {

struct Rectangle {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, top, right, bottom

    double width() const noexcept { return x1 - x0; }
    double height() const noexcept { return y1 - y0; }
    // No area: edges that meet or have crossed.
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
    // Equal to MuPDF's infinite rectangle, its mark for an unbounded area.
    bool infinite() const noexcept {
        return x0 == INF_MIN && y0 == INF_MIN && x1 == INF_MAX && y1 == INF_MAX;
    }

    // Smallest rectangle holding both; an empty operand adds nothing.
    Rectangle united(const Rectangle& o) const noexcept {
        if (o.empty()) return *this;
        if (empty()) return o;
        return {x0 < o.x0 ? x0 : o.x0, y0 < o.y0 ? y0 : o.y0, x1 > o.x1 ? x1 : o.x1,
                y1 > o.y1 ? y1 : o.y1};
    }
    // Overlap of both; empty when they do not overlap.
    Rectangle clipped(const Rectangle& o) const noexcept {
        return {x0 > o.x0 ? x0 : o.x0, y0 > o.y0 ? y0 : o.y0, x1 < o.x1 ? x1 : o.x1,
                y1 < o.y1 ? y1 : o.y1};
    }
    // Swaps the edges of each axis whose first edge is greater than its second.
    Rectangle ordered() const noexcept {
        Rectangle r = *this;
        if (r.x0 > r.x1) std::swap(r.x0, r.x1);
        if (r.y0 > r.y1) std::swap(r.y0, r.y1);
        return r;
    }

    bool operator==(const Rectangle&) const = default;

    // MuPDF's infinite rectangle (FZ_MIN_INF_RECT, FZ_MAX_INF_RECT).
    static constexpr double INF_MIN = -2147483648.0;
    static constexpr double INF_MAX = 2147483520.0;
};

// A running union that remembers whether any box was added: the union of no box is "nothing",
// so the point (0, 0) enters only when an added box covers it.
class BoxUnion {
public:
    void add(const Rectangle& r) noexcept {
        if (r.empty()) return;
        box_ = any_ ? box_.united(r) : r;
        any_ = true;
    }
    bool any() const noexcept { return any_; }
    const Rectangle& box() const noexcept { return box_; }

private:
    Rectangle box_;
    bool any_ = false;
};

}  // namespace trimlet::crop
