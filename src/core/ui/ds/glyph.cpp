/*
 * Acts as a text renderer that draws nothing: the layout calls these methods while drawing, and
 * each glyph run is copied into the shared list. The renderer reports no pixel snapping, an
 * identity transform and 1 pixel per DIP. Underlines and strikethroughs are ignored, and inline
 * objects draw back through this collector, so their runs land in the same list.
 */
#include "core/ui/ds/glyph.h"

namespace ft::glyph {

using dwrite::HRESULT;
using dwrite::S_OK;

HRESULT GlyphCollector::IsPixelSnappingDisabled(void*, bool* disabled) {
    *disabled = true;
    return S_OK;
}

HRESULT GlyphCollector::GetCurrentTransform(void*, dwrite::Matrix* transform) {
    *transform = dwrite::Matrix{};
    return S_OK;
}

HRESULT GlyphCollector::GetPixelsPerDip(void*, float* pixels_per_dip) {
    *pixels_per_dip = 1.0f;
    return S_OK;
}

HRESULT GlyphCollector::DrawGlyphRun(void*, float x, float y, dwrite::MeasuringMode, const dwrite::GlyphRun* run,
                                     const void*, void*) {
    // Empty or faceless runs are skipped but still return S_OK, so drawing goes on.
    if (!run || run->glyphIndices.empty() || !run->fontFace) return S_OK;
    GlyphRun out;
    out.indices = run->glyphIndices;
    // When the counts differ, zero offsets are used, so `offsets` always has one entry per index.
    if (run->glyphOffsets.size() == run->glyphIndices.size()) out.offsets = run->glyphOffsets;
    else out.offsets.assign(run->glyphIndices.size(), dwrite::GlyphOffset{});
    out.face = run->fontFace;
    out.em_size = run->fontEmSize;
    out.baseline_x = x;
    out.baseline_y = y;
    runs_->push_back(std::move(out));
    return S_OK;
}

HRESULT GlyphCollector::DrawUnderline(void*, float, float, const void*, void*) { return S_OK; }
HRESULT GlyphCollector::DrawStrikethrough(void*, float, float, const void*, void*) { return S_OK; }

HRESULT GlyphCollector::DrawInlineObject(void* context, float x, float y, dwrite::InlineObject* object, bool sideways,
                                         bool rtl, void* effect) {
    if (!object) return S_OK;
    // Passing `this` as the renderer routes the object's own glyph runs into the same list.
    return object->Draw(context, this, x, y, sideways, rtl, effect);
}

}  // namespace ft::glyph
