// Regions as GDI keeps them: a set of pixels described by non-overlapping rectangles in y-x bands
// (rows of equal top and bottom, each row sorted by x, touching rows with the same spans merged),
// so that GetRegionData gives the same rectangles Windows would for the same area. Window update
// regions are regions too (window.h).
#pragma once

#include "plat/window.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ft::win {

inline constexpr int ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// The value behind an HRGN.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);
    bool empty() const { return rects_.empty(); }
    const std::vector<RECT>& rects() const { return rects_; }
    RECT bounds() const;
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int kind() const;
    bool contains(POINT p) const;
    void offset(std::int32_t dx, std::int32_t dy);
    static Region combine(const Region& a, const Region& b, int mode);
    friend bool operator==(const Region&, const Region&) = default;

private:
    std::vector<RECT> rects_;
};

HRGN CreateRectRgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
HRGN CreateRectRgnIndirect(const RECT& rect);
// dest = a (mode) b; the kind of the result, ERROR for an unknown handle or mode.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, std::int32_t dx, std::int32_t dy);
bool SetRectRgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
int GetRgnBox(HRGN region, RECT& box);
bool PtInRegion(HRGN region, std::int32_t x, std::int32_t y);
// RGNDATA: a 32-byte header {dwSize 32, iType RDH_RECTANGLES 1, nCount, nRgnSize, rcBound} and
// 16 bytes a rectangle. With an empty (or too small) buffer: the size needed, else the bytes
// written (0 for an unknown region).
std::uint32_t GetRegionData(HRGN region, std::uint32_t size, void* data);
bool DeleteObject(HRGN region);
// The region behind a handle (a copy), for the layer's own use.
std::optional<Region> region_of(HRGN region);
bool set_region(HRGN handle, Region value);

}  // namespace ft::win
