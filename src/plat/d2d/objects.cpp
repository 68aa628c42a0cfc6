/*
 * Implements the drawing objects: brush factories, bitmaps over a Cairo pixel surface, command
 * lists backed by a Cairo recording surface, and effects holding inputs and indexed property
 * values. Every object takes its id from the one shared counter in trace.cpp, so ids differ across
 * all kinds. Fallible calls first ask fault_for for an injected HRESULT under their name and
 * return it before doing anything. Bitmap pixel access flushes the Cairo surface before touching
 * raw memory and marks it dirty after writing, so raw memory and Cairo's own drawing stay in step.
 */
#include "plat/d2d/objects.h"

#include <cairo.h>

#include <atomic>
#include <cstring>

#include "plat/d2d/trace.h"

namespace ft::d2d {

// Uses the same counter as brushes, images and traces, so a stop collection never shares an id
// with another object.
std::uint64_t GradientStopCollection::next_id() { return next_object_id(); }

// Each factory sets only the fields its kind uses; the others keep their defaults.
BrushRef Brush::solid(ColorF color) {
    auto b = std::make_shared<Brush>();
    b->kind_ = Kind::Solid;
    b->color_ = color;
    b->id_ = next_object_id();
    return b;
}

BrushRef Brush::linear(LinearGradientBrushProperties p, StopCollectionRef stops) {
    auto b = std::make_shared<Brush>();
    b->kind_ = Kind::Linear;
    b->linear_ = p;
    b->stops_ = std::move(stops);
    b->id_ = next_object_id();
    return b;
}

BrushRef Brush::radial(RadialGradientBrushProperties p, StopCollectionRef stops) {
    auto b = std::make_shared<Brush>();
    b->kind_ = Kind::Radial;
    b->radial_ = p;
    b->stops_ = std::move(stops);
    b->id_ = next_object_id();
    return b;
}

std::string Brush::describe() const {
    std::string s;
    switch (kind_) {
    case Kind::Solid: s = "solid(" + color_text(color_) + ")"; break;
    case Kind::Linear:
        s = "linear(" + num(linear_.start.x) + "," + num(linear_.start.y) + " " + num(linear_.end.x) + "," +
            num(linear_.end.y) + " stops=" + std::to_string(stops_ ? stops_->stops().size() : 0) + ")";
        break;
    case Kind::Radial:
        s = "radial(" + num(radial_.center.x) + "," + num(radial_.center.y) + " " + num(radial_.radius_x) + "," +
            num(radial_.radius_y) + " stops=" + std::to_string(stops_ ? stops_->stops().size() : 0) + ")";
        break;
    }
    // The default opacity 1 and the identity transform are left out, so a plain red brush reads
    // "solid(1,0,0,1)".
    if (opacity_ != 1) s += " opacity=" + num(opacity_);
    if (!transform_.is_identity())
        s += " transform=[" + num(transform_.m11) + "," + num(transform_.m12) + "," + num(transform_.m21) + "," +
            num(transform_.m22) + "," + num(transform_.dx) + "," + num(transform_.dy) + "]";
    return s;
}

Image::Image() : id_(next_object_id()) {}

// The surface format follows the pixel format: A8_UNORM gives an alpha-only surface, an ignored
// alpha mode gives Bgrx, and everything else gives premultiplied Bgra.
Bitmap::Bitmap(SizeU size, BitmapProperties1 props)
    : size_(size),
      props_(props),
      pixels_(static_cast<int>(size.width), static_cast<int>(size.height),
              props.pixel_format.format == DxgiFormat::A8_UNORM        ? Surface::Format::A8
                  : props.pixel_format.alpha_mode == AlphaMode::Ignore ? Surface::Format::Bgrx
                                                                       : Surface::Format::Bgra) {}

HRESULT Bitmap::CopyFromBitmap(Point2F dest_point, const Bitmap& source, RectU r) {
    if (HRESULT hr = fault_for("CopyFromBitmap"); failed(hr)) return hr;
    // The copy below moves 4 bytes per pixel, so alpha-only bitmaps on either side are refused.
    if (source.pixels_.format() == Surface::Format::A8 || pixels_.format() == Surface::Format::A8) return E_INVALIDARG;
    // The destination point is truncated to whole pixels.
    const int dx = static_cast<int>(dest_point.x), dy = static_cast<int>(dest_point.y);
    const int w = static_cast<int>(r.right) - static_cast<int>(r.left);
    const int h = static_cast<int>(r.bottom) - static_cast<int>(r.top);
    // An empty or inverted source rectangle copies nothing and succeeds before any bounds check.
    if (w <= 0 || h <= 0) return S_OK;
    if (static_cast<int>(r.right) > source.pixels_.width() || static_cast<int>(r.bottom) > source.pixels_.height() ||
        dx + w > pixels_.width() || dy + h > pixels_.height() || dx < 0 || dy < 0)
        return E_INVALIDARG;
    // Flushing both surfaces makes any pending Cairo drawing reach memory before the raw bytes are
    // read or overwritten.
    source.pixels_.flush();
    pixels_.flush();
    for (int y = 0; y < h; ++y) {
        // For r = {2,3,6,5}, w = 4 and h = 2: each row copies 16 bytes starting 8 bytes into
        // source row 3 + y.
        const std::uint8_t* from = source.pixels_.data() + (r.top + y) * source.pixels_.stride() + r.left * 4;
        std::uint8_t* to = pixels_.data() + (dy + y) * pixels_.stride() + dx * 4;
        std::memcpy(to, from, static_cast<std::size_t>(w) * 4);
    }
    // Tells Cairo the bytes changed outside it, so it drops anything it cached from the old
    // contents.
    pixels_.mark_dirty();
    return S_OK;
}

HRESULT Bitmap::Map(MapOptions, MappedRect* out) {
    if (HRESULT hr = fault_for("Map"); failed(hr)) return hr;
    // Only a bitmap made with CPU read access can be mapped, and only once until Unmap.
    if (mapped_ || (props_.options & BITMAP_OPTIONS_CPU_READ) == 0) return D2DERR_WRONG_STATE;
    pixels_.flush();
    mapped_ = true;
    out->pitch = static_cast<std::uint32_t>(pixels_.stride());
    // The caller gets the surface's own storage, not a copy.
    out->bits = pixels_.data();
    return S_OK;
}

HRESULT Bitmap::Unmap() {
    if (!mapped_) return D2DERR_WRONG_STATE;
    mapped_ = false;
    return S_OK;
}

std::string Bitmap::describe() const {
    return "bitmap(" + std::to_string(size_.width) + "x" + std::to_string(size_.height) +
        (props_.pixel_format.format == DxgiFormat::A8_UNORM ? " a8)" : ")");
}

CommandList::CommandList(bool pixels) {
    // A null extents pointer makes Cairo's recording surface unbounded; without pixels the list
    // records nothing.
    if (pixels) recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
}

CommandList::~CommandList() {
    if (recording_) cairo_surface_destroy(recording_);
}

HRESULT CommandList::Close() {
    if (HRESULT hr = fault_for("Close"); failed(hr)) return hr;
    // A list closes once; a second Close gives D2DERR_WRONG_STATE.
    if (closed_) return D2DERR_WRONG_STATE;
    closed_ = true;
    if (recording_) cairo_surface_flush(recording_);
    return S_OK;
}

std::string CommandList::describe() const { return "commandlist"; }

const char* effect_name(EffectId id) {
    switch (id) {
    case EffectId::GaussianBlur: return "GaussianBlur";
    case EffectId::Shadow: return "Shadow";
    case EffectId::AffineTransform2D: return "2DAffineTransform";
    case EffectId::Composite: return "Composite";
    case EffectId::ColorMatrix: return "ColorMatrix";
    }
    return "?";
}

void Effect::SetInput(std::uint32_t index, ImageRef input) {
    // Setting an input past the end grows the list, and the gaps hold null references that
    // describe prints as "none".
    if (inputs_.size() <= index) inputs_.resize(index + 1);
    inputs_[index] = std::move(input);
}

HRESULT Effect::SetValue(std::uint32_t index, EffectValue value) {
    if (HRESULT hr = fault_for("SetValue"); failed(hr)) return hr;
    // A later value for the same index replaces the earlier one.
    values_[index] = std::move(value);
    return S_OK;
}

const EffectValue* Effect::value(std::uint32_t index) const {
    auto it = values_.find(index);
    return it == values_.end() ? nullptr : &it->second;
}

float Effect::float_value(std::uint32_t index, float fallback) const {
    const EffectValue* v = value(index);
    // No conversion between types: a uint32 stored where a float is asked for yields the fallback,
    // as does a missing index.
    return v && std::holds_alternative<float>(*v) ? std::get<float>(*v) : fallback;
}

std::uint32_t Effect::uint_value(std::uint32_t index, std::uint32_t fallback) const {
    const EffectValue* v = value(index);
    return v && std::holds_alternative<std::uint32_t>(*v) ? std::get<std::uint32_t>(*v) : fallback;
}

std::string Effect::describe() const {
    std::string s = std::string(effect_name(kind_)) + "(";
    bool first = true;
    // Values print in ascending index order because they are kept in a std::map, e.g.
    // "GaussianBlur(0=3 in=bitmap(8x8))".
    for (const auto& [index, v] : values_) {
        if (!first) s += " ";
        first = false;
        s += std::to_string(index) + "=";
        if (auto f = std::get_if<float>(&v)) s += num(*f);
        else if (auto u = std::get_if<std::uint32_t>(&v)) s += std::to_string(*u);
        else if (auto c = std::get_if<ColorF>(&v)) s += "(" + color_text(*c) + ")";
        else if (auto m = std::get_if<Matrix3x2F>(&v))
            s += "[" + num(m->m11) + "," + num(m->m12) + "," + num(m->m21) + "," + num(m->m22) + "," + num(m->dx) +
                "," + num(m->dy) + "]";
        else if (auto m5 = std::get_if<Matrix5x4F>(&v)) {
            s += "[";
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 4; ++c) s += num(m5->m[r][c]) + (r == 4 && c == 3 ? "" : ",");
            s += "]";
        }
    }
    // With no values the text goes straight from "(" to "in=".
    s += values_.empty() ? "in=" : " in=";
    for (std::size_t i = 0; i < inputs_.size(); ++i)
        s += (i ? "," : "") + (inputs_[i] ? inputs_[i]->describe() : std::string("none"));
    return s + ")";
}

}  // namespace ft::d2d
