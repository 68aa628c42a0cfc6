/*
 * Strokes the built-in line icons and skpath outlines with Direct2D. An icon document is found by
 * name, split into path, circle and rect elements, and turned into geometries once per name in the
 * painter's icon cache. It is then stroked under a pixel-snapped transform, and unrotated icons
 * also keep stroked realizations per scale and width. Outlines become path geometry segment by
 * segment, with conics split into quadratic curves. In record mode, icon and arc calls only mix
 * their parameters into the paint record.
 */
#include "core/ui/ds/paint/shape_draw.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ui/ds/paint/op_trace.h"
#include "skpath/path_geometry.h"
#include "skpath/svg.h"

// Each icon document is linked as bytes with its own length, and document() reads it only through
// that length.
extern "C" const unsigned char ft_icon_alert[];
extern "C" const unsigned long long ft_icon_alert_size;
extern "C" const unsigned char ft_icon_app_window[];
extern "C" const unsigned long long ft_icon_app_window_size;
extern "C" const unsigned char ft_icon_archive[];
extern "C" const unsigned long long ft_icon_archive_size;
extern "C" const unsigned char ft_icon_arrow_left[];
extern "C" const unsigned long long ft_icon_arrow_left_size;
extern "C" const unsigned char ft_icon_arrow_right[];
extern "C" const unsigned long long ft_icon_arrow_right_size;
extern "C" const unsigned char ft_icon_bell[];
extern "C" const unsigned long long ft_icon_bell_size;
extern "C" const unsigned char ft_icon_bell_off[];
extern "C" const unsigned long long ft_icon_bell_off_size;
extern "C" const unsigned char ft_icon_bell_ring[];
extern "C" const unsigned long long ft_icon_bell_ring_size;
extern "C" const unsigned char ft_icon_check[];
extern "C" const unsigned long long ft_icon_check_size;
extern "C" const unsigned char ft_icon_check_circle[];
extern "C" const unsigned long long ft_icon_check_circle_size;
extern "C" const unsigned char ft_icon_chevron_down[];
extern "C" const unsigned long long ft_icon_chevron_down_size;
extern "C" const unsigned char ft_icon_chevron_right[];
extern "C" const unsigned long long ft_icon_chevron_right_size;
extern "C" const unsigned char ft_icon_chevron_up[];
extern "C" const unsigned long long ft_icon_chevron_up_size;
extern "C" const unsigned char ft_icon_clock[];
extern "C" const unsigned long long ft_icon_clock_size;
extern "C" const unsigned char ft_icon_copy[];
extern "C" const unsigned long long ft_icon_copy_size;
extern "C" const unsigned char ft_icon_cpu[];
extern "C" const unsigned long long ft_icon_cpu_size;
extern "C" const unsigned char ft_icon_download[];
extern "C" const unsigned long long ft_icon_download_size;
extern "C" const unsigned char ft_icon_drive[];
extern "C" const unsigned long long ft_icon_drive_size;
extern "C" const unsigned char ft_icon_drive_network[];
extern "C" const unsigned long long ft_icon_drive_network_size;
extern "C" const unsigned char ft_icon_external_link[];
extern "C" const unsigned long long ft_icon_external_link_size;
extern "C" const unsigned char ft_icon_eye[];
extern "C" const unsigned long long ft_icon_eye_size;
extern "C" const unsigned char ft_icon_eye_off[];
extern "C" const unsigned long long ft_icon_eye_off_size;
extern "C" const unsigned char ft_icon_file_text[];
extern "C" const unsigned long long ft_icon_file_text_size;
extern "C" const unsigned char ft_icon_filter[];
extern "C" const unsigned long long ft_icon_filter_size;
extern "C" const unsigned char ft_icon_folder[];
extern "C" const unsigned long long ft_icon_folder_size;
extern "C" const unsigned char ft_icon_folder_open[];
extern "C" const unsigned long long ft_icon_folder_open_size;
extern "C" const unsigned char ft_icon_folder_shared[];
extern "C" const unsigned long long ft_icon_folder_shared_size;
extern "C" const unsigned char ft_icon_folder_tree[];
extern "C" const unsigned long long ft_icon_folder_tree_size;
extern "C" const unsigned char ft_icon_help[];
extern "C" const unsigned long long ft_icon_help_size;
extern "C" const unsigned char ft_icon_history[];
extern "C" const unsigned long long ft_icon_history_size;
extern "C" const unsigned char ft_icon_info[];
extern "C" const unsigned long long ft_icon_info_size;
extern "C" const unsigned char ft_icon_layers[];
extern "C" const unsigned long long ft_icon_layers_size;
extern "C" const unsigned char ft_icon_loader[];
extern "C" const unsigned long long ft_icon_loader_size;
extern "C" const unsigned char ft_icon_lock[];
extern "C" const unsigned long long ft_icon_lock_size;
extern "C" const unsigned char ft_icon_lock_open[];
extern "C" const unsigned long long ft_icon_lock_open_size;
extern "C" const unsigned char ft_icon_message_square[];
extern "C" const unsigned long long ft_icon_message_square_size;
extern "C" const unsigned char ft_icon_minus[];
extern "C" const unsigned long long ft_icon_minus_size;
extern "C" const unsigned char ft_icon_more_horizontal[];
extern "C" const unsigned long long ft_icon_more_horizontal_size;
extern "C" const unsigned char ft_icon_mouse_pointer[];
extern "C" const unsigned long long ft_icon_mouse_pointer_size;
extern "C" const unsigned char ft_icon_palette[];
extern "C" const unsigned long long ft_icon_palette_size;
extern "C" const unsigned char ft_icon_panel_bottom[];
extern "C" const unsigned long long ft_icon_panel_bottom_size;
extern "C" const unsigned char ft_icon_power[];
extern "C" const unsigned long long ft_icon_power_size;
extern "C" const unsigned char ft_icon_refresh[];
extern "C" const unsigned long long ft_icon_refresh_size;
extern "C" const unsigned char ft_icon_search[];
extern "C" const unsigned long long ft_icon_search_size;
extern "C" const unsigned char ft_icon_sliders[];
extern "C" const unsigned long long ft_icon_sliders_size;
extern "C" const unsigned char ft_icon_table[];
extern "C" const unsigned long long ft_icon_table_size;
extern "C" const unsigned char ft_icon_text_cursor_input[];
extern "C" const unsigned long long ft_icon_text_cursor_input_size;
extern "C" const unsigned char ft_icon_toggle_right[];
extern "C" const unsigned long long ft_icon_toggle_right_size;
extern "C" const unsigned char ft_icon_trash[];
extern "C" const unsigned long long ft_icon_trash_size;
extern "C" const unsigned char ft_icon_user[];
extern "C" const unsigned long long ft_icon_user_size;
extern "C" const unsigned char ft_icon_wifi_off[];
extern "C" const unsigned long long ft_icon_wifi_off_size;
extern "C" const unsigned char ft_icon_win_close[];
extern "C" const unsigned long long ft_icon_win_close_size;
extern "C" const unsigned char ft_icon_win_max[];
extern "C" const unsigned long long ft_icon_win_max_size;
extern "C" const unsigned char ft_icon_win_min[];
extern "C" const unsigned long long ft_icon_win_min_size;
extern "C" const unsigned char ft_icon_win_restore[];
extern "C" const unsigned long long ft_icon_win_restore_size;
extern "C" const unsigned char ft_icon_x[];
extern "C" const unsigned long long ft_icon_x_size;
extern "C" const unsigned char ft_icon_x_circle[];
extern "C" const unsigned long long ft_icon_x_circle_size;

namespace {

// The size is held by address. An extern constant defined elsewhere is not a constant expression,
// but its address is, and that lets kDocs be constexpr.
struct IconDoc {
    std::string_view name;
    const unsigned char* bytes;
    const unsigned long long* size;
};

// One row per built-in icon, in the order names() returns them; document() takes the first exact
// match.
constexpr IconDoc kDocs[] = {
    {"alert", ft_icon_alert, &ft_icon_alert_size},
    {"app-window", ft_icon_app_window, &ft_icon_app_window_size},
    {"archive", ft_icon_archive, &ft_icon_archive_size},
    {"arrow-left", ft_icon_arrow_left, &ft_icon_arrow_left_size},
    {"arrow-right", ft_icon_arrow_right, &ft_icon_arrow_right_size},
    {"bell", ft_icon_bell, &ft_icon_bell_size},
    {"bell-off", ft_icon_bell_off, &ft_icon_bell_off_size},
    {"bell-ring", ft_icon_bell_ring, &ft_icon_bell_ring_size},
    {"check", ft_icon_check, &ft_icon_check_size},
    {"check-circle", ft_icon_check_circle, &ft_icon_check_circle_size},
    {"chevron-down", ft_icon_chevron_down, &ft_icon_chevron_down_size},
    {"chevron-right", ft_icon_chevron_right, &ft_icon_chevron_right_size},
    {"chevron-up", ft_icon_chevron_up, &ft_icon_chevron_up_size},
    {"clock", ft_icon_clock, &ft_icon_clock_size},
    {"copy", ft_icon_copy, &ft_icon_copy_size},
    {"cpu", ft_icon_cpu, &ft_icon_cpu_size},
    {"download", ft_icon_download, &ft_icon_download_size},
    {"drive", ft_icon_drive, &ft_icon_drive_size},
    {"drive-network", ft_icon_drive_network, &ft_icon_drive_network_size},
    {"external-link", ft_icon_external_link, &ft_icon_external_link_size},
    {"eye", ft_icon_eye, &ft_icon_eye_size},
    {"eye-off", ft_icon_eye_off, &ft_icon_eye_off_size},
    {"file-text", ft_icon_file_text, &ft_icon_file_text_size},
    {"filter", ft_icon_filter, &ft_icon_filter_size},
    {"folder", ft_icon_folder, &ft_icon_folder_size},
    {"folder-open", ft_icon_folder_open, &ft_icon_folder_open_size},
    {"folder-shared", ft_icon_folder_shared, &ft_icon_folder_shared_size},
    {"folder-tree", ft_icon_folder_tree, &ft_icon_folder_tree_size},
    {"help", ft_icon_help, &ft_icon_help_size},
    {"history", ft_icon_history, &ft_icon_history_size},
    {"info", ft_icon_info, &ft_icon_info_size},
    {"layers", ft_icon_layers, &ft_icon_layers_size},
    {"loader", ft_icon_loader, &ft_icon_loader_size},
    {"lock", ft_icon_lock, &ft_icon_lock_size},
    {"lock-open", ft_icon_lock_open, &ft_icon_lock_open_size},
    {"message-square", ft_icon_message_square, &ft_icon_message_square_size},
    {"minus", ft_icon_minus, &ft_icon_minus_size},
    {"more-horizontal", ft_icon_more_horizontal, &ft_icon_more_horizontal_size},
    {"mouse-pointer", ft_icon_mouse_pointer, &ft_icon_mouse_pointer_size},
    {"palette", ft_icon_palette, &ft_icon_palette_size},
    {"panel-bottom", ft_icon_panel_bottom, &ft_icon_panel_bottom_size},
    {"power", ft_icon_power, &ft_icon_power_size},
    {"refresh", ft_icon_refresh, &ft_icon_refresh_size},
    {"search", ft_icon_search, &ft_icon_search_size},
    {"sliders", ft_icon_sliders, &ft_icon_sliders_size},
    {"table", ft_icon_table, &ft_icon_table_size},
    {"text-cursor-input", ft_icon_text_cursor_input, &ft_icon_text_cursor_input_size},
    {"toggle-right", ft_icon_toggle_right, &ft_icon_toggle_right_size},
    {"trash", ft_icon_trash, &ft_icon_trash_size},
    {"user", ft_icon_user, &ft_icon_user_size},
    {"wifi-off", ft_icon_wifi_off, &ft_icon_wifi_off_size},
    {"win-close", ft_icon_win_close, &ft_icon_win_close_size},
    {"win-max", ft_icon_win_max, &ft_icon_win_max_size},
    {"win-min", ft_icon_win_min, &ft_icon_win_min_size},
    {"win-restore", ft_icon_win_restore, &ft_icon_win_restore_size},
    {"x", ft_icon_x, &ft_icon_x_size},
    {"x-circle", ft_icon_x_circle, &ft_icon_x_circle_size},
};

}  // namespace

namespace ft::ds {

namespace icons {

namespace {

std::array<std::string_view, std::size(kDocs)> make_names() {
    std::array<std::string_view, std::size(kDocs)> out;
    for (std::size_t i = 0; i < std::size(kDocs); ++i) out[i] = kDocs[i].name;
    return out;
}

// Returns an attribute as a float, or 0 when it is missing or not wholly a number: "12.5" gives
// 12.5, while "12px" or " 3" gives 0.
float number(std::string_view element, std::string_view name) {
    const std::optional<std::string_view> v = parse_attr(element, name);
    if (!v) return 0;
    float out = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
    return ec == std::errc{} && end == v->data() + v->size() ? out : 0.0f;
}

d2d::Point2F pt(skpath::Point p) { return {p.x, p.y}; }

// Lets the conic branch catch coordinates large enough to overflow once multiplied.
bool finite_products(skpath::Point a, skpath::Point b, skpath::Point c) {
    return std::isfinite(a.x * a.y) && std::isfinite(b.x * b.y) && std::isfinite(c.x * c.y);
}

}  // namespace

// Built once on the first call, the views point at kDocs' static names.
std::span<const std::string_view> names() {
    static const auto all = make_names();
    return all;
}

// Linear search by exact name. An unknown name gives an empty view, which read turns into no
// shapes.
std::string_view document(std::string_view name) {
    for (const IconDoc& d : kDocs)
        if (d.name == name) return {reinterpret_cast<const char*>(d.bytes), static_cast<std::size_t>(*d.size)};
    return {};
}

// Returns the text between the quotes of name="…", from its first occurrence. The needle needs a
// space before the name and double quotes, so single-quoted or unquoted values are not found. The
// space also means asking for x never matches inside rx=.
std::optional<std::string_view> parse_attr(std::string_view element, std::string_view name) {
    const std::string needle = " " + std::string(name) + "=\"";
    const std::size_t at = element.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + needle.size();
    const std::size_t end = element.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return element.substr(start, end - start);
}

// Splits the document at each '<' and sorts the text up to the next '<' by its leading word.
// Closing tags, other elements, pieces under four characters, paths without d and paths the SVG
// parser rejects are all dropped. Missing circle and rect numbers become 0, and geometry is left
// null for draw to fill.
std::vector<IconShape> read(std::string_view doc) {
    std::vector<IconShape> out;
    std::size_t pos = doc.find('<');
    while (pos != std::string_view::npos) {
        const std::size_t next = doc.find('<', pos + 1);
        const std::string_view piece =
            doc.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1);
        pos = next;
        if (piece.size() < 4) continue;
        if (piece.starts_with("path")) {
            const std::optional<std::string_view> d = parse_attr(piece, "d");
            if (!d) continue;
            std::optional<skpath::Path> path = skpath::svg::parse_path(*d);
            if (!path) continue;
            out.push_back({std::move(*path), nullptr});
        } else if (piece.size() >= 6 && piece.starts_with("circle")) {
            out.push_back({IconCircle{number(piece, "cx"), number(piece, "cy"), number(piece, "r")}, nullptr});
        } else if (piece.starts_with("rect")) {
            out.push_back({IconRect{number(piece, "x"), number(piece, "y"), number(piece, "width"),
                                    number(piece, "height"), number(piece, "rx")},
                           nullptr});
        }
    }
    return out;
}

// Each level divides the error e by 4, and the first of levels 1 to 3 that brings e to 0.01 or
// below is taken, else 4. A quarter circle of radius 12 (w ≈ 0.7071, k ≈ −0.0429, |p0 − 2c + p| ≈
// 16.97) has e ≈ 0.73, and e/64 ≈ 0.0114 is still too large, so it takes 4 levels. At radius 1.5,
// e ≈ 0.091 and 2 levels suffice.
unsigned conic_quad_levels(skpath::Point p0, skpath::Point c, skpath::Point p, float w) {
    // The conic's distance from its quadratic is |k|·|p0 − 2c + p|; k is negative for every arc
    // (w < 1), so its size, not its sign, decides how finely the arc is split.
    const float k = (w - 1) / (4 * (w + 1));
    const float e = std::abs(k) * std::hypot(p0.x - 2 * c.x + p.x, p0.y - 2 * c.y + p.y);
    for (unsigned n = 1; n <= 3; ++n)
        if (e / static_cast<float>(1u << (2 * n)) <= 0.01f) return n;
    return 4;
}

// Nothing is drawn without a context and a factory. An unknown name caches an empty shape list
// under that name.
void draw(Painter& painter, std::string_view name, Rect r, Color color, float angle, float stroke_width) {
    if (!painter.context || !painter.factory) return;
    const std::string key(name);
    std::shared_ptr<const std::vector<IconShape>> shapes;
    if (auto it = painter.icon_cache.find(key); it != painter.icon_cache.end()) {
        shapes = it->second;
    } else {
        std::vector<IconShape> read_shapes = read(document(name));
        for (IconShape& s : read_shapes) {
            // A geometry that cannot be made stays null, and its shape is skipped at draw time.
            if (auto* path = std::get_if<skpath::Path>(&s.shape)) {
                s.geometry = Painter::build_path_geometry(*painter.factory, *path);
            } else if (auto* c = std::get_if<IconCircle>(&s.shape)) {
                if (auto g = painter.factory->CreateEllipseGeometry({{c->cx, c->cy}, c->r, c->r})) s.geometry = *g;
            } else if (auto* q = std::get_if<IconRect>(&s.shape)) {
                if (auto g = painter.factory->CreateRoundedRectangleGeometry(
                        {{q->x, q->y, q->x + q->width, q->y + q->height}, q->rx, q->rx}))
                    s.geometry = *g;
            }
        }
        shapes = std::make_shared<const std::vector<IconShape>>(std::move(read_shapes));
        painter.icon_cache.emplace(key, shapes);
    }

    const d2d::Matrix3x2F m = painter.context->GetTransform();
    // These are r's device edges rounded to whole pixels. The icon is then drawn under its own
    // transform, which replaces the current one.
    const float left = std::floor(m.dx + m.m11 * r.x + 0.5f), top = std::floor(m.dy + m.m22 * r.y + 0.5f);
    const float right = std::floor(m.dx + m.m11 * (r.x + r.w) + 0.5f);
    const float bottom = std::floor(m.dy + m.m22 * (r.y + r.h) + 0.5f);
    // q is r.w in device pixels divided by 24, used for both axes, so r.w 16 at scale 1.5 gives q
    // = 1.
    const float q = r.w * painter.scale / 24;
    // Folds the angle into [0, 360): −90 becomes 270 and 450 becomes 90, so whole turns count as
    // unrotated.
    float a = std::fmod(angle, 360.0f);
    if (a < 0) a += 360;

    d2d::BrushRef brush = painter.solid_brush(color);
    d2d::StrokeStyleRef style = painter.icon_stroke_style();
    if (!brush || !style) return;
    // Scales first, moves to the snapped corner, then rotates about the snapped box's centre. The
    // stroke width, given in the same units as the shapes, is scaled with them.
    d2d::Matrix3x2F T = d2d::Matrix3x2F::scale(q, q) * d2d::Matrix3x2F::translation(left, top);
    if (a != 0) T = T * d2d::D2D1MakeRotateMatrix(a, {(left + right) / 2, (top + bottom) / 2});

    std::shared_ptr<const std::vector<d2d::RealizationRef>> realizations;
    // Only unrotated icons use realizations, keyed by name and the exact bits of q and the stroke
    // width. The tolerance 0.25 / q is a quarter device pixel. If any realization fails, none is
    // cached, the geometries are stroked this time, and the next call tries again.
    if (a == 0) {
        const RealizationKey rk{key, std::bit_cast<std::uint32_t>(q), std::bit_cast<std::uint32_t>(stroke_width)};
        if (auto it = painter.realization_cache.find(rk); it != painter.realization_cache.end()) {
            realizations = it->second;
        } else {
            std::vector<d2d::RealizationRef> made;
            bool ok = true;
            for (const IconShape& s : *shapes) {
                if (!s.geometry) continue;
                auto one =
                    painter.context->CreateStrokedGeometryRealization(s.geometry, 0.25f / q, stroke_width, style);
                if (!one) {
                    ok = false;
                    break;
                }
                made.push_back(*one);
            }
            if (ok) {
                realizations = std::make_shared<const std::vector<d2d::RealizationRef>>(std::move(made));
                painter.realization_cache.insert_or_assign(rk, realizations);
            }
        }
    }
    const d2d::Matrix3x2F saved = painter.context->GetTransform();
    painter.context->SetTransform(T);
    if (realizations) {
        for (const d2d::RealizationRef& one : *realizations) painter.context->DrawGeometryRealization(one, brush);
    } else {
        // Rotated icons and failed realizations take this path, stroking the cached geometries
        // under T.
        for (const IconShape& s : *shapes)
            if (s.geometry) painter.context->DrawGeometry(s.geometry, brush, stroke_width, style);
    }
    painter.context->SetTransform(saved);
}

}  // namespace icons

namespace {

// Each name byte is mixed as a tag, and 0xff ends the name so it cannot run into the rectangle.
// Then come the rectangle with y as mix_y sees it, the colour, and the angle for the rotated form
// only.
void icon_record(PaintRecord& rec, RecordOp tag, std::string_view name, Rect r, Color color, const float* angle) {
    rec.op(tag, [&](std::uint64_t& h) {
        for (char c : name) record::mix_tag(h, static_cast<std::uint8_t>(c));
        record::mix_tag(h, 0xff);
        rec.mix_rect(h, r);
        record::mix_color(h, color);
        if (angle) record::mix_f32(h, *angle);
    });
}

// Sets round caps on ends and dashes, the given join and a miter limit of 4. Returns null without
// a factory or when creation fails.
d2d::StrokeStyleRef make_style(Painter& p, d2d::LineJoin join) {
    if (!p.factory) return nullptr;
    d2d::StrokeStyleProperties props;
    props.start_cap = props.end_cap = props.dash_cap = d2d::CapStyle::Round;
    props.line_join = join;
    props.miter_limit = 4.0f;
    props.dash_style = d2d::DashStyle::Solid;
    props.dash_offset = 0;
    auto made = p.factory->CreateStrokeStyle(props);
    return made ? *made : nullptr;
}

}  // namespace

// Uses stroke width 1.5 in icon units. Record mode only adds the record hash under the Icon tag.
void Painter::icon(std::string_view name, Rect r, Color color) {
    const OpTrace traced(*this, "icon", {r.x, r.y, r.w, r.h, 0},
                         [&] { return std::string(name) + " " + trace_colour(color); });
    if (record) return icon_record(*record, RecordOp::Icon, name, r, color, nullptr);
    icons::draw(*this, name, r, color, 0, 1.5f);
}

// In degrees, normalised by icons::draw. Record mode uses its own tag and mixes the angle.
void Painter::icon_rotated(std::string_view name, Rect r, Color color, float angle) {
    const OpTrace traced(*this, "icon", {r.x, r.y, r.w, r.h, angle},
                         [&] { return std::string(name) + " " + trace_colour(color); });
    if (record) return icon_record(*record, RecordOp::IconRotated, name, r, color, &angle);
    icons::draw(*this, name, r, color, angle, 1.5f);
}

// Made on first use and kept; a failed creation stays null, so the next call tries again.
d2d::StrokeStyleRef Painter::icon_stroke_style() {
    if (!icon_style) icon_style = make_style(*this, d2d::LineJoin::Round);
    return icon_style;
}

// Same pattern as icon_stroke_style, with miter-or-bevel joins for stroke_path.
d2d::StrokeStyleRef Painter::path_stroke_style() {
    if (!path_style) path_style = make_style(*this, d2d::LineJoin::MiterOrBevel);
    return path_style;
}

// Returns null when the geometry, its sink or closing the sink fails. A figure opens lazily at its
// first drawing segment from the last move point, so a lone move makes no figure. A later move
// ends the figure open, Close ends it closed and resets the current point to its start, and a
// figure still open at the end ends open.
d2d::GeometryRef Painter::build_path_geometry(d2d::Factory& factory, const skpath::Path& path) {
    auto geometry = factory.CreatePathGeometry();
    if (!geometry) return nullptr;
    auto opened = d2d::open_path_geometry(*geometry);
    if (!opened) return nullptr;
    d2d::GeometrySink& sink = **opened;
    skpath::Segments segments(path, false);
    skpath::Point start{}, current{};
    bool in_figure = false;
    const auto begin = [&] {
        if (!in_figure) sink.BeginFigure(icons::pt(start), d2d::FigureBegin::Filled);
        in_figure = true;
    };
    while (std::optional<skpath::PathSegment> seg = segments.next()) {
        switch (seg->kind) {
        case skpath::PathSegment::Kind::MoveTo:
            if (in_figure) sink.EndFigure(d2d::FigureEnd::Open);
            in_figure = false;
            start = current = seg->p[0];
            break;
        case skpath::PathSegment::Kind::LineTo:
            begin();
            sink.AddLine(icons::pt(seg->p[0]));
            current = seg->p[0];
            break;
        case skpath::PathSegment::Kind::QuadTo:
            begin();
            sink.AddQuadraticBezier(icons::pt(seg->p[0]), icons::pt(seg->p[1]));
            current = seg->p[1];
            break;
        case skpath::PathSegment::Kind::CubicTo:
            begin();
            sink.AddBezier(icons::pt(seg->p[0]), icons::pt(seg->p[1]), icons::pt(seg->p[2]));
            current = seg->p[2];
            break;
        case skpath::PathSegment::Kind::ConicTo: {
            begin();
            const skpath::Point c = seg->p[0], p = seg->p[1];
            // A conic whose point products overflow becomes one quadratic with the same control
            // point.
            if (!icons::finite_products(current, c, p)) {
                sink.AddQuadraticBezier(icons::pt(c), icons::pt(p));
            } else {
                // The split gives 2^n quadratics, written as control and end pairs after the
                // current point: n = 2 fills 8 points and n = 4 fills all 32. A non-finite result
                // sets every point but the last to the control point.
                const unsigned n = icons::conic_quad_levels(current, c, p, seg->weight);
                std::array<skpath::Point, 32> quads{};
                const std::size_t count = std::size_t{2} << n;
                skpath::path_geometry::conic_to_quads({current, c, p, seg->weight}, std::span(quads).first(count), n);
                bool finite = true;
                for (std::size_t i = 0; i < count; ++i)
                    finite = finite && std::isfinite(quads[i].x) && std::isfinite(quads[i].y);
                if (!finite)
                    for (std::size_t i = 0; i + 1 < count; ++i) quads[i] = c;
                for (std::size_t i = 0; i < count; i += 2)
                    sink.AddQuadraticBezier(icons::pt(quads[i]), icons::pt(quads[i + 1]));
            }
            current = p;
            break;
        }
        case skpath::PathSegment::Kind::Close:
            if (in_figure) sink.EndFigure(d2d::FigureEnd::Closed);
            in_figure = false;
            current = start;
            break;
        }
    }
    if (in_figure) sink.EndFigure(d2d::FigureEnd::Open);
    if (d2d::failed(sink.Close())) return nullptr;
    return *geometry;
}

// The extra matrix is applied before the current transform, which is restored afterwards. Record
// mode neither draws nor adds to the record, and the geometry is rebuilt on each call.
void Painter::stroke_path(const skpath::Path& path, const std::optional<d2d::Matrix3x2F>& extra, float width,
                          Color color) {
    const OpTrace traced(*this, "stroke_path", {width}, [&] { return trace_colour(color); });
    if (record || !context || !factory) return;
    d2d::GeometryRef geometry = build_path_geometry(*factory, path);
    if (!geometry) return;
    d2d::BrushRef b = solid_brush(color);
    d2d::StrokeStyleRef style = path_stroke_style();
    if (!style || !b) return;
    const d2d::Matrix3x2F saved = context->GetTransform();
    if (extra) context->SetTransform(*extra * saved);
    context->DrawGeometry(geometry, b, width, style);
    context->SetTransform(saved);
}

// Draws a quarter arc of radius 13.5 with stroke width 1, sweeping 90 degrees clockwise from
// start. Angles count clockwise from straight up, with a point at (cx + 13.5 sin a, cy − 13.5 cos
// a). Start 0 runs from (cx, cy − 13.5) to (cx + 13.5, cy).
void Painter::arc_segment(float cx, float cy, float start, Color color) {
    const OpTrace traced(*this, "arc_segment", {cx, cy, start}, [&] { return trace_colour(color); });
    // Hashes the same centre, radius, width, start and sweep that the drawing uses.
    if (record) {
        PaintRecord& rec = *record;
        rec.op(RecordOp::ArcSegment, [&](std::uint64_t& h) {
            record::mix_f32(h, cx);
            rec.mix_y(h, cy);
            record::mix_f32(h, 13.5f);
            record::mix_f32(h, 1.0f);
            record::mix_f32(h, start);
            record::mix_f32(h, 90.0f);
            record::mix_color(h, color);
        });
        return;
    }
    const float a0 = start * 3.14159265f / 180, a1 = (start + 90) * 3.14159265f / 180;
    // Produces the shortest round-trip text of a float, or "0" when formatting fails.
    const auto text = [](float v) {
        char buf[32];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return ec == std::errc{} ? std::string(buf, end) : std::string("0");
    };
    // The arc is written as SVG path text with small-arc 0 and sweep 1, parsed, and then stroked
    // by stroke_path like any other outline.
    const std::string d = "M" + text(cx + 13.5f * std::sin(a0)) + " " + text(cy - 13.5f * std::cos(a0)) +
        "A13.5 13.5 0 0 1 " + text(cx + 13.5f * std::sin(a1)) + " " + text(cy - 13.5f * std::cos(a1));
    std::optional<skpath::Path> path = skpath::svg::parse_path(d);
    if (!path) return;
    stroke_path(*path, std::nullopt, 1.0f, color);
}

}  // namespace ft::ds
