#include "plat/region.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace ft::win {

namespace {

bool rect_empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

bool in_rects(const std::vector<RECT>& rects, std::int32_t x, std::int32_t y) {
    for (const RECT& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

bool apply(int mode, bool a, bool b) {
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

struct Regions {
    std::mutex m;
    std::map<HRGN, Region> all;
    HRGN next = 0x4000;
};

Regions& regions() {
    static Regions* r = new Regions;  // process-wide, never freed
    return *r;
}

}  // namespace

Region::Region(const RECT& r) {
    if (!rect_empty(r)) rects_.push_back(r);
}

RECT Region::bounds() const {
    if (rects_.empty()) return {};
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

int Region::kind() const {
    if (rects_.empty()) return NULLREGION;
    return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::contains(POINT p) const { return in_rects(rects_, p.x, p.y); }

void Region::offset(std::int32_t dx, std::int32_t dy) {
    for (RECT& r : rects_) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

Region Region::combine(const Region& a, const Region& b, int mode) {
    // Every edge of either region splits the plane into cells that lie wholly inside or outside
    // each; the cells kept, joined along x and then band by band, are the canonical banding.
    std::vector<std::int32_t> xs, ys;
    for (const auto* src : {&a.rects_, &b.rects_})
        for (const RECT& r : *src) {
            xs.insert(xs.end(), {r.left, r.right});
            ys.insert(ys.end(), {r.top, r.bottom});
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    Region out;
    std::vector<RECT> prev_band;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        std::vector<RECT> band;
        for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
            const bool keep = apply(mode, in_rects(a.rects_, xs[j], ys[i]), in_rects(b.rects_, xs[j], ys[i]));
            if (!keep) continue;
            if (!band.empty() && band.back().right == xs[j]) band.back().right = xs[j + 1];
            else band.push_back({xs[j], ys[i], xs[j + 1], ys[i + 1]});
        }
        // A band that continues the one above with the same spans extends it.
        const bool same = !band.empty() && band.size() == prev_band.size() && prev_band.front().bottom == ys[i] &&
            std::equal(band.begin(), band.end(), prev_band.begin(),
                       [](const RECT& x, const RECT& y) { return x.left == y.left && x.right == y.right; });
        if (same) {
            for (std::size_t k = out.rects_.size() - band.size(); k < out.rects_.size(); ++k)
                out.rects_[k].bottom = ys[i + 1];
            for (RECT& r : prev_band) r.bottom = ys[i + 1];
        } else if (!band.empty()) {
            out.rects_.insert(out.rects_.end(), band.begin(), band.end());
            prev_band = band;
        } else {
            prev_band.clear();
        }
    }
    return out;
}

HRGN CreateRectRgn(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return CreateRectRgnIndirect(
        {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
}

HRGN CreateRectRgnIndirect(const RECT& rect) {
    auto& r = regions();
    std::lock_guard lock(r.m);
    const HRGN h = r.next++;
    r.all[h] = Region(rect);
    return h;
}

std::optional<Region> region_of(HRGN region) {
    auto& r = regions();
    std::lock_guard lock(r.m);
    auto it = r.all.find(region);
    if (it == r.all.end()) return std::nullopt;
    return it->second;
}

bool set_region(HRGN handle, Region value) {
    auto& r = regions();
    std::lock_guard lock(r.m);
    auto it = r.all.find(handle);
    if (it == r.all.end()) return false;
    it->second = std::move(value);
    return true;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    if (mode < RGN_AND || mode > RGN_COPY) return ERROR;
    auto ra = region_of(a);
    auto rb = mode == RGN_COPY ? std::optional<Region>(Region()) : region_of(b);
    if (!ra || !rb) return ERROR;
    Region result = mode == RGN_COPY ? *ra : Region::combine(*ra, *rb, mode);
    const int kind = result.kind();
    return set_region(dest, std::move(result)) ? kind : ERROR;
}

int OffsetRgn(HRGN region, std::int32_t dx, std::int32_t dy) {
    auto r = region_of(region);
    if (!r) return ERROR;
    r->offset(dx, dy);
    const int kind = r->kind();
    set_region(region, std::move(*r));
    return kind;
}

bool SetRectRgn(HRGN region, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    return set_region(region, Region(RECT{left, top, right, bottom}));
}

int GetRgnBox(HRGN region, RECT& box) {
    auto r = region_of(region);
    if (!r) return ERROR;
    box = r->bounds();
    return r->kind();
}

bool PtInRegion(HRGN region, std::int32_t x, std::int32_t y) {
    auto r = region_of(region);
    return r && r->contains({x, y});
}

std::uint32_t GetRegionData(HRGN region, std::uint32_t size, void* data) {
    auto r = region_of(region);
    if (!r) return 0;
    const auto count = static_cast<std::uint32_t>(r->rects().size());
    const std::uint32_t needed = 32 + 16 * count;
    if (!data || size < needed) return needed;
    const RECT bound = r->bounds();
    const std::uint32_t header[4] = {32, 1, count, 16 * count};
    auto* out = static_cast<unsigned char*>(data);
    std::memcpy(out, header, 16);
    std::memcpy(out + 16, &bound, 16);
    for (std::uint32_t i = 0; i < count; ++i) std::memcpy(out + 32 + 16 * i, &r->rects()[i], 16);
    return needed;
}

bool DeleteObject(HRGN region) {
    auto& r = regions();
    std::lock_guard lock(r.m);
    return r.all.erase(region) > 0;
}

}  // namespace ft::win
