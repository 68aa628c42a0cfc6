// Effect groups: drawing between begin_effect and end_effect is recorded into a command list on a
// pooled device context (one per nesting depth) and drawn back through a short chain of built-in
// effects in one DrawImage. Every failure inside a group is absorbed.
#include <algorithm>
#include <cmath>

#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/paint/painter.h"

namespace ft::ds {

namespace {

using d2d::Matrix3x2F;

// Record words of a group's rectangle: x, y′, w, h.
std::uint64_t rect_value(const PaintRecord& rec, Rect r) {
    // The y coordinate goes through the record's own `mix_y`, while x, w and h are mixed as plain
    // floats.
    std::uint64_t v = record::FNV_BASIS;
    record::mix_f32(v, r.x);
    rec.mix_y(v, r.y);
    record::mix_f32(v, r.w);
    record::mix_f32(v, r.h);
    return v;
}

// Device pixels an effect spreads a picture by: ceil(v), or a reach past any surface when v is
// not a sane length (so that nothing is skipped on its account).
std::int32_t reach_px(float v) {
    // The limit is 2^24, the point up to which floats hold every integer exactly. NaN, negative
    // values and infinity fail the test and get the far reach: 4.2 gives 5, and NaN gives
    // 16777216.
    constexpr float far = 1 << 24;
    return v >= 0 && v < far ? static_cast<std::int32_t>(std::ceil(v)) : static_cast<std::int32_t>(far);
}

// A blur reaches 3σ at device scale, so σ 2 at scale 1.5 gives 9 px. A shadow adds its offset
// rounded to whole pixels, as it is drawn. An offset adds one pixel for the linear filtering of a
// fractional move.
std::int32_t effect_reach(const GroupEffect& e, float s) {
    switch (e.kind) {
    case GroupEffect::Kind::None:
    case GroupEffect::Kind::Matrix: return 0;
    case GroupEffect::Kind::Blur: return reach_px(3 * e.sigma * s);
    case GroupEffect::Kind::Shadow:
        return reach_px(3 * e.blur * s) +
            reach_px(std::max(std::abs(std::round(e.dx * s)), std::abs(std::round(e.dy * s))));
    case GroupEffect::Kind::Offset: return reach_px(std::max(std::abs(e.dx * s), std::abs(e.dy * s))) + 1;
    }
    return 0;
}

// Whether a group over `area`, spread `reach` pixels by its effect, can show anything: what lies
// wholly outside the clips, masks and enclosing groups is not worth an effect's work.
bool reaches_clip(const Painter& p, DeviceRect area, std::int32_t reach) {
    // Enclosing groups whose command list failed drew straight to their outer target, so they are
    // skipped; every other group's area narrows the visible region.
    DeviceRect d = p.clipped({area.left - reach, area.top - reach, area.right + reach, area.bottom + reach});
    for (const EffectEntry& e : p.effect_stack)
        if (e.list)
            d = {std::max(d.left, e.area.left), std::max(d.top, e.area.top), std::min(d.right, e.area.right),
                 std::min(d.bottom, e.area.bottom)};
    return d.left < d.right && d.top < d.bottom;
}

// A rectangle snapped to device pixels as a group's rectangle is.
DeviceRect group_area(const Matrix3x2F& m, Rect r) {
    // Each edge is rounded to the nearest pixel, and only scale and translation are read from the
    // transform. With m11 1.5, dx 0, x 1.2 and w 3, left is floor(2.3) = 2 and right is floor(6.8)
    // = 6. The `max` calls keep the area from turning inside out.
    const float left = std::floor(m.m11 * r.x + m.dx + 0.5f);
    const float top = std::floor(m.m22 * r.y + m.dy + 0.5f);
    const float right = std::max(left, std::floor(m.m11 * (r.x + r.w) + m.dx + 0.5f));
    const float bottom = std::max(top, std::floor(m.m22 * (r.y + r.h) + m.dy + 0.5f));
    return {to_i32(left), to_i32(top), to_i32(right), to_i32(bottom)};
}

}  // namespace

// In record mode the group's rectangle hash becomes a BeginEffect op and is pushed on
// `clip_hashes`, which `end_effect` pops.
void Painter::begin_effect(Rect r) {
    const OpTrace traced(*this, "begin_effect", {r.x, r.y, r.w, r.h});
    if (record) {
        PaintRecord& rec = *record;
        const std::uint64_t v = rect_value(rec, r);
        rec.op(RecordOp::BeginEffect, [&](std::uint64_t& h) { record::mix_u64(h, v); });
        rec.clip_hashes.push_back(v);
        return;
    }
    if (!context) return;
    const Matrix3x2F m = target->GetTransform();
    const DeviceRect area = group_area(m, r);
    const auto left = static_cast<float>(area.left), top = static_cast<float>(area.top);
    const auto right = static_cast<float>(area.right), bottom = static_cast<float>(area.bottom);

    // Each nesting depth has its own pooled context, so a group nested inside another records into
    // `context_pool[1]` while the outer one is still open. The pool grows only when first needed.
    const std::size_t depth = effect_stack.size();
    while (context_pool.size() <= depth) {
        auto made = context->GetDevice()->CreateDeviceContext(d2d::DeviceContextOptions::None);
        if (!made) {
            // If the context or the command list cannot be made, an entry with no list is still
            // pushed so that `end_effect` stays paired. Drawing inside the group then goes
            // straight to the current target, without the effect.
            effect_stack.push_back({target, context, nullptr, area});
            return;
        }
        context_pool.push_back(*made);
    }
    const d2d::DeviceContextRef& pooled = context_pool[depth];
    auto list = pooled->CreateCommandList();
    if (!list) {
        effect_stack.push_back({target, context, nullptr, area});
        return;
    }
    pooled->SetTarget(*list);
    float dpi_x, dpi_y;
    context->GetDpi(&dpi_x, &dpi_y);
    // The pooled context copies DPI, unit mode and antialiasing so that the recorded drawing
    // matches what the outer context would have drawn.
    pooled->SetDpi(dpi_x, dpi_y);
    pooled->SetUnitMode(context->GetUnitMode());
    pooled->SetAntialiasMode(context->GetAntialiasMode());
    pooled->SetTextAntialiasMode(context->GetTextAntialiasMode());
    pooled->BeginDraw();
    pooled->SetTransform(Matrix3x2F::identity());
    // The clip is pushed under the identity transform so that it lies exactly on the device-pixel
    // area. The caller's transform is restored afterwards so that drawing coordinates inside the
    // group are unchanged.
    pooled->PushAxisAlignedClip({left, top, right, bottom}, d2d::AntialiasMode::Aliased);
    pooled->SetTransform(m);
    effect_stack.push_back({target, context, *list, area});
    target = pooled;
    context = pooled;
}

std::optional<d2d::ImageRef> Painter::color_matrix(d2d::DeviceContext& dc, const d2d::ImageRef& image,
                                                   const d2d::Matrix5x4F& matrix) {
    // Only a failure to create the effect gives `nullopt`.
    auto effect = dc.CreateEffect(d2d::EffectId::ColorMatrix);
    if (!effect) return std::nullopt;
    (*effect)->SetInput(0, image);
    // Property failures leave the effect's defaults; they are not errors of the group.
    (void)(*effect)->SetValue(d2d::COLORMATRIX_PROP_COLOR_MATRIX, matrix);
    (void)(*effect)->SetValue(d2d::COLORMATRIX_PROP_ALPHA_MODE, d2d::COLORMATRIX_ALPHA_MODE_PREMULTIPLIED);
    (void)(*effect)->SetValue(d2d::COLORMATRIX_PROP_CLAMP_OUTPUT, std::uint32_t{1});
    return (*effect)->GetOutput();
}

void Painter::end_effect(const GroupEffect& effect, float opacity) {
    const OpTrace traced(*this, "end_effect", {effect.dx, effect.dy, effect.sigma, opacity},
                         [&] { return std::to_string(static_cast<int>(effect.kind)); });
    if (record) {
        PaintRecord& rec = *record;
        // Each effect kind mixes only the fields it uses, plus the opacity, so fields that a kind
        // ignores leave the hash unchanged.
        rec.op(RecordOp::EndEffect, [&](std::uint64_t& h) {
            record::mix_u32(h, static_cast<std::uint32_t>(effect.kind));
            switch (effect.kind) {
            case GroupEffect::Kind::None: break;
            case GroupEffect::Kind::Blur: record::mix_f32(h, effect.sigma); break;
            case GroupEffect::Kind::Shadow:
                record::mix_f32(h, effect.dx);
                record::mix_f32(h, effect.dy);
                record::mix_f32(h, effect.blur);
                record::mix_color(h, effect.color);
                break;
            case GroupEffect::Kind::Matrix:
                for (float v : effect.m) record::mix_f32(h, v);
                break;
            case GroupEffect::Kind::Offset:
                record::mix_f32(h, effect.dx);
                record::mix_f32(h, effect.dy);
                break;
            }
            record::mix_f32(h, opacity);
        });
        if (!rec.clip_hashes.empty()) rec.clip_hashes.pop_back();
        return;
    }
    // An `end_effect` without a matching begin does nothing. A group whose list failed is popped
    // here and draws nothing more, since its drawing already went to the outer target.
    if (effect_stack.empty()) return;
    EffectEntry entry = std::move(effect_stack.back());
    effect_stack.pop_back();
    if (!entry.list) return;

    const d2d::DeviceContextRef pooled = context;
    // The transform is read before it is reset, and then the clip pushed under the identity
    // transform is popped under it too. `saved` is later given to the outer target, so any
    // transform change made inside the group stays in force after it.
    const Matrix3x2F saved = pooled->GetTransform();
    pooled->SetTransform(Matrix3x2F::identity());
    pooled->PopAxisAlignedClip();
    const d2d::HRESULT end = pooled->EndDraw();
    pooled->SetTarget(nullptr);
    // If `EndDraw` failed, the list is not closed, and that first failure is kept.
    const d2d::HRESULT closed = d2d::failed(end) ? end : entry.list->Close();
    target = entry.previous_target;
    context = entry.previous_context;
    target->SetTransform(saved);
    if (d2d::failed(end) || d2d::failed(closed)) return;
    const float s = scale;
    // The check uses the reach of this group's effect, so a shadow offset or blur that could still
    // carry the picture into view keeps the group alive.
    if (!reaches_clip(*this, entry.area, effect_reach(effect, s))) return;

    d2d::ImageRef image = entry.list;
    switch (effect.kind) {
    case GroupEffect::Kind::None: break;
    case GroupEffect::Kind::Blur: {
        auto blur = context->CreateEffect(d2d::EffectId::GaussianBlur);
        if (!blur) return;
        (*blur)->SetInput(0, image);
        (void)(*blur)->SetValue(d2d::GAUSSIANBLUR_PROP_STANDARD_DEVIATION, effect.sigma * s);
        (void)(*blur)->SetValue(d2d::GAUSSIANBLUR_PROP_OPTIMIZATION, d2d::OPTIMIZATION_QUALITY);
        (void)(*blur)->SetValue(d2d::GAUSSIANBLUR_PROP_BORDER_MODE, d2d::BORDER_MODE_SOFT);
        image = (*blur)->GetOutput();
        break;
    }
    case GroupEffect::Kind::Shadow: {
        auto shadow = context->CreateEffect(d2d::EffectId::Shadow);
        if (!shadow) return;
        (*shadow)->SetInput(0, image);
        (void)(*shadow)->SetValue(d2d::SHADOW_PROP_BLUR_STANDARD_DEVIATION, effect.blur * s);
        (void)(*shadow)->SetValue(d2d::SHADOW_PROP_COLOR,
                                  d2d::ColorF{effect.color.r / 255.0f, effect.color.g / 255.0f, effect.color.b / 255.0f,
                                              std::clamp(effect.color.alpha, 0.0f, 1.0f)});
        (void)(*shadow)->SetValue(d2d::SHADOW_PROP_OPTIMIZATION, d2d::OPTIMIZATION_QUALITY);
        auto moved = context->CreateEffect(d2d::EffectId::AffineTransform2D);
        if (!moved) return;
        (*moved)->SetInput(0, (*shadow)->GetOutput());
        // The shadow moves by whole pixels: an offset below half a pixel leaves it in place.
        (void)(*moved)->SetValue(d2d::AFFINE_PROP_TRANSFORM_MATRIX,
                                 Matrix3x2F::translation(std::round(effect.dx * s), std::round(effect.dy * s)));
        // The moved shadow is input 0 and the group's own picture is input 1, so the picture is
        // drawn over its shadow.
        auto composite = context->CreateEffect(d2d::EffectId::Composite);
        if (!composite) return;
        (*composite)->SetInput(0, (*moved)->GetOutput());
        (*composite)->SetInput(1, image);
        image = (*composite)->GetOutput();
        break;
    }
    case GroupEffect::Kind::Matrix: {
        const auto& k = effect.m;
        d2d::Matrix5x4F m;
        // Columns are the outputs: red' = m1·R + m2·G + m3·B, and so on; alpha passes through.
        for (int out = 0; out < 3; ++out)
            for (int in = 0; in < 3; ++in) m.m[in][out] = k[out * 3 + in];
        m.m[3][3] = 1;
        auto made = color_matrix(*context, image, m);
        if (!made) return;
        image = *made;
        break;
    }
    case GroupEffect::Kind::Offset: {
        // Unlike the shadow, this move keeps fractional offsets and filters them linearly.
        auto moved = context->CreateEffect(d2d::EffectId::AffineTransform2D);
        if (!moved) return;
        (*moved)->SetInput(0, image);
        (void)(*moved)->SetValue(d2d::AFFINE_PROP_INTERPOLATION_MODE,
                                 static_cast<std::uint32_t>(d2d::InterpolationMode::Linear));
        (void)(*moved)->SetValue(d2d::AFFINE_PROP_TRANSFORM_MATRIX,
                                 Matrix3x2F::translation(effect.dx * s, effect.dy * s));
        image = (*moved)->GetOutput();
        break;
    }
    }
    // The fade scales only alpha. An opacity of 1 or more skips it, and a negative one is clamped
    // to 0, so the picture is still drawn, fully transparent.
    if (opacity < 1.0f) {
        d2d::Matrix5x4F fade;
        for (int i = 0; i < 3; ++i) fade.m[i][i] = 1;
        fade.m[3][3] = std::max(opacity, 0.0f);
        auto made = color_matrix(*context, image, fade);
        if (!made) return;
        image = *made;
    }
    // The picture was recorded in device pixels, so it is drawn without the painter's transform.
    const Matrix3x2F current = target->GetTransform();
    target->SetTransform(Matrix3x2F::identity());
    target->DrawImage(image, d2d::InterpolationMode::Linear, d2d::CompositeMode::SourceOver);
    target->SetTransform(current);
}

void Painter::radial_glow(Rect r, float centre_x, std::span<const ColorStop> stops, float blur, float opacity) {
    const OpTrace traced(*this, "radial_glow", {r.x, r.y, r.w, r.h, centre_x, blur, opacity},
                         [&] { return std::to_string(stops.size()); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::RadialGlow, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            record::mix_f32(h, centre_x);
            PaintRecord::hash_stops(h, stops);
            record::mix_f32(h, blur);
            record::mix_f32(h, opacity);
        });
        return;
    }
    // `!(opacity > 0)` also rejects NaN. A blur that is zero, negative or NaN gives a plain fill
    // at the requested opacity.
    if (!context || !(opacity > 0)) return;
    if (!(blur > 0)) {
        radial_fill(r, centre_x, stops, opacity);
        return;
    }
    // A glow whose blur cannot reach the clip is not drawn at all.
    if (!reaches_clip(*this, group_area(target->GetTransform(), r), effect_reach(GroupEffect::blur_by(blur), scale)))
        return;
    // The gradient is drawn at full strength into the group; the blur and the fade come after.
    begin_effect(r);
    radial_fill(r, centre_x, stops, 1.0f);
    end_effect(GroupEffect::blur_by(blur), opacity);
}

// In record mode this records its own Radial op and returns, so a glow drawn through `radial` is
// recorded differently from a direct `radial_glow` call with centre 0.5.
void Painter::radial(Rect r, std::span<const ColorStop> stops, float blur, float opacity) {
    const OpTrace traced(*this, "radial", {r.x, r.y, r.w, r.h, blur, opacity},
                         [&] { return std::to_string(stops.size()); });
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::Radial, [&](std::uint64_t& h) {
            rec.mix_rect(h, r);
            PaintRecord::hash_stops(h, stops);
            record::mix_f32(h, blur);
            record::mix_f32(h, opacity);
        });
        return;
    }
    radial_glow(r, 0.5f, stops, blur, opacity);
}

void Painter::radial_fill(Rect r, float centre_x, std::span<const ColorStop> stops, float opacity) {
    const OpTrace traced(*this, "radial_fill", {r.x, r.y, r.w, r.h, centre_x, opacity},
                         [&] { return std::to_string(stops.size()); });
    if (!context) return;
    const Matrix3x2F m = context->GetTransform();
    // The edges are snapped to device pixels and mapped back to local units, so the ellipse spans
    // whole pixels. With m11 2, dx 0, x 0.3 and w 4, left is 1 and right is 9, so w becomes 4 and
    // the centre is at x 2.5.
    const float left = std::floor(m.m11 * r.x + m.dx + 0.5f), right = std::floor(m.m11 * (r.x + r.w) + m.dx + 0.5f);
    const float top = std::floor(m.m22 * r.y + m.dy + 0.5f), bottom = std::floor(m.m22 * (r.y + r.h) + m.dy + 0.5f);
    const float w = (right - left) / m.m11, h = (bottom - top) / m.m22;
    // A rectangle that snaps to no pixels, or a negative scale, gives a width or height that is
    // not positive, and nothing is drawn.
    if (!(w > 0) || !(h > 0)) return;
    d2d::BrushRef b = brush(r, Paint::radial_at(centre_x, 0.5f, std::vector<ColorStop>(stops.begin(), stops.end())));
    if (!b) return;
    b->SetOpacity(std::min(opacity, 1.0f));
    context->FillEllipse({{(left - m.dx) / m.m11 + w / 2, (top - m.dy) / m.m22 + h / 2}, w / 2, h / 2}, b);
}

}  // namespace ft::ds
