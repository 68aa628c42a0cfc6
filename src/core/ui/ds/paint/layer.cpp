// Layers: an opacity and an optional rectangle or rounded-rectangle mask over what is drawn until
// the matching pop. A rounded mask bookmarks the enclosing opacity group's coverage lists, so that
// opaque fills made inside it do not count outside it.
#include <algorithm>
#include <cmath>

#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

// Without an extent, the layer's bounds stay infinite.
void Painter::push_layer(const LayerMask& mask, float opacity) { push_layer_within(mask, opacity, std::nullopt); }

void Painter::push_layer(const LayerMask& mask, float opacity, Rect extent) {
    push_layer_within(mask, opacity, extent);
}

// Records a stack entry that pop_layer unwinds, and opens a new opacity group when the clamped
// opacity is below 1.
void Painter::push_layer_within(const LayerMask& mask, float opacity, const std::optional<Rect>& extent) {
    const OpTrace traced(*this, "push_layer",
                         {static_cast<float>(static_cast<std::uint32_t>(mask.kind)), mask.rect.x, mask.rect.y,
                          mask.rect.w, mask.rect.h, mask.radius, opacity});
    // Opacity is clamped to [0, 1] for drawing, but the record hash mixes the raw value.
    const float op = std::clamp(opacity, 0.0f, 1.0f);
    // In record mode, the mask kind, the rectangle fields (only for rectangle masks) and the
    // opacity are hashed. The hash goes both into the record and onto clip_hashes for pop_layer to
    // remove; no stack entry or group is made.
    if (record) {
        std::uint64_t v = record::FNV_BASIS;
        record::mix_u32(v, static_cast<std::uint32_t>(mask.kind));
        if (mask.kind == MaskKind::Rectangle) {
            record::mix_f32(v, mask.rect.x);
            record->mix_y(v, mask.rect.y);
            record::mix_f32(v, mask.rect.w);
            record::mix_f32(v, mask.rect.h);
            record::mix_f32(v, mask.radius);
        }
        record::mix_f32(v, opacity);
        record->mix_op(RecordOp::PushLayer, v);
        record->clip_hashes.push_back(v);
        return;
    }
    if (!context) return;
    const d2d::Matrix3x2F m = context->GetTransform();
    StackEntry e;
    e.kind = StackEntry::LayerKind;
    e.transform = m;
    e.mask = mask;
    e.opacity = op;
    // A rounded mask takes this path; a square rectangle mask (radius 0) or any other kind takes
    // the branch below.
    if (mask.kind == MaskKind::Rectangle && mask.radius > 0) {
        // The mask is made in device pixels so its edges land on whole pixels.
        const float left = std::floor(m.m11 * mask.rect.x + m.dx + 0.5f);
        const float top = std::floor(m.m22 * mask.rect.y + m.dy + 0.5f);
        const float right = std::floor(m.m11 * (mask.rect.x + mask.rect.w) + m.dx + 0.5f);
        const float bottom = std::floor(m.m22 * (mask.rect.y + mask.rect.h) + m.dy + 0.5f);
        // The radius is scaled by `scale` and capped at half the width and height, e.g. radius 8
        // at scale 2 on a 20-pixel-wide mask gives 10. A mask with no area gets a zero-size
        // rectangle.
        Result<d2d::GeometryRef> geometry = right - left > 0 && bottom - top > 0
            ? factory->CreateRoundedRectangleGeometry(
                  {{left, top, right, bottom},
                   std::max(0.0f, std::min({mask.radius * scale, (right - left) / 2, (bottom - top) / 2})),
                   std::max(0.0f, std::min({mask.radius * scale, (right - left) / 2, (bottom - top) / 2}))})
            : factory->CreateRectangleGeometry({left, top, left, top});
        if (geometry) {
            if (auto layer = context->CreateLayer()) {
                // The geometry is already in device pixels, so the layer is pushed under identity.
                // If geometry or layer creation fails, nothing is pushed, but the stack entry is
                // still added with layer_pushed false.
                context->SetTransform(d2d::Matrix3x2F::identity());
                context->PushLayer({{left, top, std::ceil(std::max(right, left)), std::ceil(std::max(bottom, top))},
                                    *geometry,
                                    d2d::AntialiasMode::PerPrimitive,
                                    d2d::Matrix3x2F::identity(),
                                    op},
                                   *layer);
                context->SetTransform(m);
                e.layer_pushed = true;
            }
        }
        // The bookmark is taken before this push opens its own group, so it refers to the
        // enclosing group that pop_layer trims.
        if (!opacity_groups.empty()) {
            const OpacityGroup& g = opacity_groups.back();
            e.saved_opaque = g.opaque.size();
            e.saved_overlay = g.overlay_opaque ? g.overlay_opaque->size() : 0;
            e.kind = StackEntry::LayerWithBookmark;
        }
    } else if (auto layer = context->CreateLayer()) {
        d2d::GeometryRef geometry;
        if (mask.kind == MaskKind::Rectangle) {
            auto made = factory->CreateRectangleGeometry(
                {mask.rect.x, mask.rect.y, mask.rect.x + mask.rect.w, mask.rect.y + mask.rect.h});
            if (made) geometry = *made;
        }
        // The group's bounds in whole device pixels: the extent given, rounded outwards.
        d2d::RectF bounds = d2d::infinite_rect();
        if (extent) {
            const float left = std::floor(m.m11 * extent->x + m.dx), top = std::floor(m.m22 * extent->y + m.dy);
            const float right = std::ceil(m.m11 * (extent->x + extent->w) + m.dx);
            const float bottom = std::ceil(m.m22 * (extent->y + extent->h) + m.dy);
            if (m.m12 == 0 && m.m21 == 0 && std::isfinite(left) && std::isfinite(top) && std::isfinite(right) &&
                std::isfinite(bottom))
                bounds = {left, top, std::max(left, right), std::max(top, bottom)};
        }
        const bool bounded = !(bounds == d2d::infinite_rect());
        // When bounded, the bounds are device pixels, so the context switches to identity and the
        // transform moves into the layer's mask transform. When unbounded, the context transform
        // applies to the geometry directly.
        if (bounded) context->SetTransform(d2d::Matrix3x2F::identity());
        context->PushLayer(
            {bounds, geometry, d2d::AntialiasMode::PerPrimitive, bounded ? m : d2d::Matrix3x2F::identity(), op},
            *layer);
        if (bounded) context->SetTransform(m);
        e.layer_pushed = true;
    }
    layer_stack.push_back(e);
    // Opacity below 1 starts a fresh opacity group for what is drawn inside; an opacity of exactly
    // 1 shares the enclosing group.
    if (op < 1) {
        ++group_depth;
        opacity_groups.emplace_back();
    }
}

void Painter::pop_layer() {
    const OpTrace traced(*this, "pop_layer", {});
    if (record) {
        record->mix_op(RecordOp::PopLayer, 0);
        if (!record->clip_hashes.empty()) record->clip_hashes.pop_back();
        return;
    }
    // A clip on top is never removed here, and an empty stack makes the call a no-op.
    if (layer_stack.empty() || layer_stack.back().kind == StackEntry::Clip) return;
    const StackEntry e = layer_stack.back();
    layer_stack.pop_back();
    if (e.layer_pushed && context) context->PopLayer();
    if (e.opacity < 1) {
        if (group_depth > 0) --group_depth;
        // The bottom group is never popped.
        if (opacity_groups.size() >= 2) opacity_groups.pop_back();
    }
    // The layer's own group has already been popped, so back() is the group the bookmark was taken
    // from. Opaque and overlay entries added inside the rounded mask are cut off here.
    if (e.kind == StackEntry::LayerWithBookmark && !opacity_groups.empty()) {
        OpacityGroup& g = opacity_groups.back();
        if (g.opaque.size() > e.saved_opaque) g.opaque.resize(e.saved_opaque);
        if (g.overlay_opaque && g.overlay_opaque->size() > e.saved_overlay) g.overlay_opaque->resize(e.saved_overlay);
    }
}

}  // namespace ft::ds
