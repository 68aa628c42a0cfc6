// The kit's text renderer: it collects the shaped glyph runs of a layout so that the kit can
// place the glyphs itself (kern.h).
#pragma once

#include <memory>
#include <vector>

#include "plat/dwrite/dwrite.h"

namespace ft::glyph {

// One run as the layout hands it over: glyphs, their offsets, the face, the size and where
// its baseline starts. The layout's own advances are not kept.
struct GlyphRun {
    std::vector<std::uint16_t> indices;
    std::vector<dwrite::GlyphOffset> offsets;
    std::shared_ptr<dwrite::FontFace> face;
    float em_size = 0;
    float baseline_x = 0;
    float baseline_y = 0;
};

using RunList = std::shared_ptr<std::vector<GlyphRun>>;

// Records every run drawn through it into a list shared with its creator. Pixel snapping is
// off and the transform is the identity, so the runs come in layout units.
class GlyphCollector final : public dwrite::TextRenderer {
public:
    explicit GlyphCollector(RunList runs) : runs_(std::move(runs)) {}
    dwrite::HRESULT IsPixelSnappingDisabled(void*, bool* disabled) override;
    dwrite::HRESULT GetCurrentTransform(void*, dwrite::Matrix* transform) override;
    dwrite::HRESULT GetPixelsPerDip(void*, float* pixels_per_dip) override;
    dwrite::HRESULT DrawGlyphRun(void*, float x, float y, dwrite::MeasuringMode, const dwrite::GlyphRun* run,
                                 const void*, void*) override;
    dwrite::HRESULT DrawUnderline(void*, float, float, const void*, void*) override;
    dwrite::HRESULT DrawStrikethrough(void*, float, float, const void*, void*) override;
    dwrite::HRESULT DrawInlineObject(void* context, float x, float y, dwrite::InlineObject* object, bool sideways,
                                     bool rtl, void* effect) override;

private:
    RunList runs_;
};

}  // namespace ft::glyph
