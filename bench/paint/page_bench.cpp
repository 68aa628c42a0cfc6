// A wizard-sized page (560 × 400 DIPs at scale 1.5, masks and caches warm) painted by the painter:
// the window frame, three shadowed cards, a dozen text lines, a row of icons, the logo and the
// status orb, composed from painter operations, and the wizard's button row (Ghost, Secondary,
// a keyboard-focused Secondary and the Primary with its drop shadow, highlight and glow border)
// laid out as a tree and drawn by the button painter through the node painter. Reported in the
// same run against raw Cairo drawing the same shapes (rounded fills and strokes, each shadow as a
// blurred A8 image drawn with cairo_mask_surface, the glows as radial gradients, the same glyph
// runs with the same FreeType face via cairo_show_glyphs, the logo bitmap), and as the repaint of
// the hovered Primary's damage rectangle, clipped as a frame clips it, against raw Cairo painting
// the same page through the same clip.
//
// Run with --benchmark_repetitions=5: besides mean, median and deviation every figure gets its p99
// across the repetitions, and each run reports `iter_p99_ms`, the 99th percentile of its single
// iterations (the figure a frame deadline meets or misses).
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/orb.h"
#include "core/ui/ds/paint/shape_draw.h"
#include "core/ui/ds/paint/text_paint.h"
#include "core/ui/ds/paint/theme.h"
#include "paint/golden_scene.h"
#include "paint/percentile.h"
#include "raw_cairo.h"
#include "plat/d2d/trace.h"

namespace ft::ds {
namespace {

using Clock = std::chrono::steady_clock;

constexpr float kWidth = 560, kHeight = 400, kScale = 1.5f;

using bench::p99;

// ---- the page ---------------------------------------------------------------------------------

struct Line {
    text::TextLayout layout;
    float x, y;
    bool secondary;
};

struct Button {
    std::string_view tag;
    std::string_view label;
    std::uint16_t flags;
};

// The wizard's button row: the two on the left, then the two on the right.
const Button kButtons[] = {{"btn-ghost", "Options", std::uint16_t{0}},
                           {"btn-secondary", "Repair", 0},
                           {"btn-secondary", "Back", flags::FOCUS | flags::FOCUS_VISIBLE},
                           {"btn-primary", "Install", 0}};
constexpr std::size_t kPrimary = 3;
constexpr float kCardRadius = 12, kButtonRadius = 10;
const Rect kCards[] = {{16, 48, 528, 148}, {16, 208, 258, 128}, {286, 208, 258, 128}};
const Rect kLogo{32, 64, 48, 48};
const Rect kOrb{530, 9, 14, 14};
constexpr float kIconY = 232, kIconX = 302, kIconSize = 20, kIconStep = 28;
constexpr std::size_t kIconCount = 8;

class Page {
public:
    explicit Page(bool primary_hovered = false) {
        using K = text::Style::Kind;
        const auto add = [&](std::string_view s, K kind, float x, float y, bool secondary) {
            lines.push_back(
                {text::layout_styled(s, text::Style::named(kind), env, std::nullopt, false).value(), x, y, secondary});
        };
        add("Ferntracker Setup", K::Label, 12, 9, false);
        add("Ready to install", K::PageTitle, 96, 64, false);
        add("Ferntracker 4.2 will be installed for all users of this computer.", K::Body, 96, 104, true);
        add("About 180 MB of disk space is needed; 41 GB is free on drive C.", K::Body, 96, 124, true);
        add("Setup keeps your settings and projects from the earlier version.", K::Body, 96, 144, true);
        add("Install location", K::SectionTitle, 32, 222, false);
        add("C:\\Program Files\\Ferntracker", K::Body, 32, 250, true);
        add("Components", K::SectionTitle, 302, 270, false);
        for (std::string_view name : icons::names()) {
            if (icon_names.size() == kIconCount) break;
            icon_names.emplace_back(name);
        }
        // The button row at the page's foot: 16 in from the sides, 16 up from the bottom.
        Node& root = tree.at(0);
        root.layout.direction = Direction::Column;
        root.layout.width = SizeSpec::fixed(kWidth);
        root.layout.height = SizeSpec::fixed(kHeight);
        root.layout.justify = Justify::End;
        root.layout.padding = Sides::all(16);
        Node row;
        row.layout.direction = Direction::Row;
        row.layout.width = SizeSpec::fill();
        row.layout.height = SizeSpec::fit();
        row.layout.gap = 12;
        const std::uint32_t r = tree.push_node(0, std::move(row));
        for (std::size_t i = 0; i < std::size(kButtons); ++i) {
            if (i == 2) {
                Node spacer;
                spacer.layout.width = SizeSpec::fill();
                spacer.layout.height = SizeSpec::fixed(1);
                tree.push_node(r, std::move(spacer));
            }
            BuildProps props;
            props.label = NodeText{NodeText::Static{kButtons[i].label}};
            buttons.push_back(button::add(tree, r, props, kButtons[i].tag));
            tree.at(buttons.back()).flags |= kButtons[i].flags;
        }
        if (primary_hovered) tree.at(buttons[kPrimary]).flags |= flags::HOVER;
        layout::layout_tree(tree, env, kWidth, kHeight);
    }

    // The page as its nodes would paint it: each part left out, as the node painter leaves a node
    // out, when it lies beyond the visible rectangle grown by 24.
    void paint(Painter& p) const {
        const Palette& c = theme.palette;
        const Rect* visible = p.visible ? &*p.visible : nullptr;
        const auto near = [visible](Rect r) { return near_visible(visible, r); };
        // The window: background, title bar with the orb, the frame's border.
        p.fill_solid({0, 0, kWidth, kHeight}, c.bg);
        if (near({0, 0, kWidth, 32})) {
            p.fill_solid({0, 0, kWidth, 32}, c.surface_1_flat);
            p.line_segment(0, 32, kWidth, 32, c.border_subtle);
        }
        p.stroke_rect({0.5f, 0.5f, kWidth - 1, kHeight - 1}, 8, 1, Paint::solid(c.border_subtle));
        if (near(kOrb)) paint::status_orb(p, kOrb, 1, 0, 0, theme);
        // Cards: shadow, gradient fill, gradient border.
        for (const Rect& r : kCards) {
            if (!near(r)) continue;
            p.shadow(r, kCardRadius, c.sh_2, true);
            p.fill_rect(r, kCardRadius, c.surface_1);
            p.stroke_rect(r, kCardRadius, 1, c.gborder);
        }
        if (near(kLogo)) p.logo(LogoForm::MarkOnDark, kLogo);
        for (std::size_t i = 0; i < icon_names.size(); ++i)
            if (const Rect r = icon_rect(i); near(r)) p.icon(icon_names[i], r, c.text_primary);
        for (const Line& l : lines)
            if (near(line_rect(l))) paint::text(p, l.layout, l.x, l.y, l.secondary ? c.text_secondary : c.text_primary);
        // The buttons, by the node painter (which leaves out what lies outside the visible rectangle).
        paint::paint_tree(p, tree, theme, std::nullopt);
    }

    static bool near_visible(const Rect* visible, Rect r) {
        if (!visible) return true;
        const Rect& v = *visible;
        return v.x + v.w > r.x - 24 && r.x + r.w + 24 > v.x && v.y + v.h > r.y - 24 && r.y + r.h + 24 > v.y;
    }
    static Rect icon_rect(std::size_t i) {
        return {kIconX + kIconStep * static_cast<float>(i), kIconY, kIconSize, kIconSize};
    }
    static Rect line_rect(const Line& l) { return {l.x, l.y, l.layout.width, l.layout.height}; }

    Rect button_rect(std::size_t i) const { return tree.at(buttons[i]).rect; }

    static Environment at_scale() {
        Environment e;
        e.dpi = static_cast<std::uint32_t>(96 * kScale);
        return e;
    }

    Environment env = at_scale();
    motion::Transitions transitions;
    Theme theme = theme::for_frame(env, {}, transitions);  // no effect playing: glows at rest
    std::vector<Line> lines;
    std::vector<std::string> icon_names;
    Tree tree;
    std::vector<std::uint32_t> buttons;
};

// ---- the same page in raw Cairo ----------------------------------------------------------------

using bench::icon_path;
using bench::rounded;
using bench::source;

// A blurred rounded rectangle as an A8 image (three box passes a direction), drawn once.
struct ShadowMask {
    cairo_surface_t* surface = nullptr;
    double x = 0, y = 0;  // device position
    Color color;
};

ShadowMask make_mask(Rect r, float radius, const ShadowLayer& l) {
    const double s = kScale, sigma = l.blur / 2 * s, pad = std::ceil(3 * sigma) + 1;
    const double x = (r.x + l.dx - l.spread) * s - pad, y = (r.y + l.dy - l.spread) * s - pad;
    const int w = static_cast<int>(std::ceil((r.w + 2 * l.spread) * s + 2 * pad));
    const int h = static_cast<int>(std::ceil((r.h + 2 * l.spread) * s + 2 * pad));
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(m);
    rounded(cr, pad, pad, (r.w + 2 * l.spread) * s, (r.h + 2 * l.spread) * s, (radius + l.spread) * s);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(m);
    const int rad = std::max(1, static_cast<int>(sigma * 0.87));
    unsigned char* px = cairo_image_surface_get_data(m);
    const int stride = cairo_image_surface_get_stride(m);
    std::vector<float> a(static_cast<std::size_t>(w * h)), t(a.size());
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) a[static_cast<std::size_t>(j * w + i)] = px[j * stride + i];
    const auto pass = [&](int n, int lines, auto index) {
        for (int k = 0; k < lines; ++k) {
            float sum = 0;
            for (int d = -rad; d <= rad; ++d) sum += a[index(k, std::clamp(d, 0, n - 1))];
            for (int i = 0; i < n; ++i) {
                t[index(k, i)] = sum / static_cast<float>(2 * rad + 1);
                sum += a[index(k, std::min(i + rad + 1, n - 1))] - a[index(k, std::max(i - rad, 0))];
            }
        }
        std::swap(a, t);
    };
    for (int p = 0; p < 3; ++p) {
        pass(w, h, [w](int k, int i) { return static_cast<std::size_t>(k * w + i); });
        pass(h, w, [w](int k, int i) { return static_cast<std::size_t>(i * w + k); });
    }
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            px[j * stride + i] =
                static_cast<unsigned char>(std::clamp(a[static_cast<std::size_t>(j * w + i)], 0.f, 255.f));
    cairo_surface_mark_dirty(m);
    return {m, x, y, l.color};
}

struct RawRun {
    cairo_font_face_t* face;
    double em;
    std::vector<cairo_glyph_t> glyphs;
    Color color;
    Rect box;  // the line's or the button's rectangle
};

// What the painter's page draws, prepared once as a hand-written Cairo painter would keep it: the
// shadow masks, the logo bitmap (the painter's own cached one), icon paths and positioned glyphs.
class RawPage {
public:
    RawPage(const Page& page, const Painter& warm)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 840, 600)) {
        const Palette& c = page.theme.palette;
        for (const Rect& r : kCards)
            for (const ShadowLayer& l : c.sh_2) masks.push_back(make_mask(r, kCardRadius, l));
        for (const auto& [key, entry] : warm.bitmap_cache)
            if (entry.kind == BitmapEntry::Colour && entry.bitmap && entry.width == std::lround(kLogo.w * kScale))
                logo = entry.bitmap->pixels().get();
        for (const std::string& name : page.icon_names)
            if (auto it = warm.icon_cache.find(name); it != warm.icon_cache.end())
                icons.push_back(icon_path(*it->second));
        const auto add_runs = [&](const text::TextLayout& layout, float x, float y, Color colour, Rect box) {
            for (const kern::KernedRun& run : *layout.draw_runs()) {
                RawRun raw{font_face(run.face), run.em_size * kScale, {}, colour, box};
                for (const kern::KernedGlyph& g : run.glyphs)
                    raw.glyphs.push_back(
                        {g.index, std::round((g.x + x) * kScale * 4) / 4, std::floor((g.y + y) * kScale + 0.5)});
                runs.push_back(std::move(raw));
            }
        };
        for (const Line& l : page.lines)
            add_runs(l.layout, l.x, l.y, l.secondary ? c.text_secondary : c.text_primary, Page::line_rect(l));
        // The buttons' labels where the button painter puts them, and the Primary's drop shadow.
        for (std::size_t i = 0; i < page.buttons.size(); ++i) {
            const std::uint32_t b = page.buttons[i];
            buttons.push_back(page.button_rect(i));
            const auto label = page.tree.find_descendant(b, "lbl");
            if (!label || !page.tree.at(*label).text_layout) continue;
            const auto [x, y] = paint::label_origin(page.tree, b, *label, i == kPrimary ? 0.0f : 1.0f, kScale);
            add_runs(*page.tree.at(*label).text_layout, x, y, i == kPrimary ? Color::hex(0xFFFFFF) : c.btn2_text,
                     page.button_rect(i));
        }
        const ShadowLayer drop{0, 6, 18, -6, Color::hex(0xFF7A1A, 0.6f), 0};
        primary_shadow = make_mask(buttons[kPrimary], kButtonRadius, drop);
        cr = cairo_create(surface);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);
    }
    ~RawPage() {
        cairo_destroy(cr);
        for (ShadowMask& m : masks) cairo_surface_destroy(m.surface);
        cairo_surface_destroy(primary_shadow.surface);
        for (cairo_path_t* p : icons) cairo_path_destroy(p);
        for (cairo_font_face_t* f : faces) cairo_font_face_destroy(f);
        cairo_surface_destroy(surface);
    }
    RawPage(const RawPage&) = delete;
    RawPage& operator=(const RawPage&) = delete;

    // The page, or what of it lies in the damage rectangle (then cleared and clipped to it).
    void paint(const Page& page, const Rect* damage = nullptr) {
        const Palette& c = page.theme.palette;
        const double s = kScale;
        // The same parts left out as the painter's page leaves out.
        const auto near = [damage](Rect r) { return Page::near_visible(damage, r); };
        cairo_save(cr);
        if (damage) {
            cairo_rectangle(cr, damage->x * s, damage->y * s, damage->w * s, damage->h * s);
            cairo_clip(cr);
        }
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_scale(cr, s, s);
        source(cr, c.bg);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        cairo_set_line_width(cr, 1);
        if (near({0, 0, kWidth, 32})) {
            source(cr, c.surface_1_flat);
            cairo_rectangle(cr, 0, 0, kWidth, 32);
            cairo_fill(cr);
            source(cr, c.border_subtle);
            cairo_move_to(cr, 0, 32);
            cairo_line_to(cr, kWidth, 32);
            cairo_stroke(cr);
        }
        source(cr, c.border_subtle);
        rounded(cr, 0.5, 0.5, kWidth - 1, kHeight - 1, 8);
        cairo_stroke(cr);
        // The orb: a glowing dot and a ring.
        if (near(kOrb)) {
            const double ox = kOrb.x + kOrb.w / 2, oy = kOrb.y + kOrb.h / 2;
            glow(ox - 10, oy - 10, 20, 20, c.glow_ember);
            source(cr, c.accent);
            cairo_arc(cr, ox, oy, 6.25, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_arc(cr, ox, oy, 2.5, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_restore(cr);

        std::size_t m = 0;
        for (const Rect& r : kCards) {
            if (!near(r)) {
                m += c.sh_2.size();
                continue;
            }
            for (std::size_t k = 0; k < c.sh_2.size(); ++k, ++m) {
                source(cr, masks[m].color);
                cairo_mask_surface(cr, masks[m].surface, masks[m].x, masks[m].y);
            }
            cairo_save(cr);
            cairo_scale(cr, s, s);
            rounded(cr, r.x, r.y, r.w, r.h, kCardRadius);
            gradient(r, c.surface_1_flat, c.surface_2_flat);
            cairo_fill_preserve(cr);
            gradient(r, c.border_subtle, c.control_border);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        if (logo && near(kLogo)) {
            cairo_set_source_surface(cr, logo, std::round(kLogo.x * s), std::round(kLogo.y * s));
            cairo_paint(cr);
        }
        cairo_save(cr);
        source(cr, c.text_primary);
        cairo_set_line_width(cr, 1.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        for (std::size_t i = 0; i < icons.size(); ++i) {
            if (!near(Page::icon_rect(i))) continue;
            cairo_save(cr);
            cairo_translate(cr, std::floor((kIconX + kIconStep * static_cast<double>(i)) * s + 0.5),
                            std::floor(kIconY * s + 0.5));
            cairo_scale(cr, kIconSize * s / 24, kIconSize * s / 24);
            cairo_new_path(cr);
            cairo_append_path(cr, icons[i]);
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        cairo_restore(cr);

        // The buttons: the focused one's ring, the Primary's drop shadow, glow clipped to its
        // shape and top light, the Secondary's gradient fill and border, the Ghost bare.
        if (!damage || touches(*damage, buttons[kPrimary], 30)) {
            source(cr, primary_shadow.color);
            cairo_mask_surface(cr, primary_shadow.surface, primary_shadow.x, primary_shadow.y);
        }
        cairo_save(cr);
        cairo_scale(cr, s, s);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const Rect& r = buttons[i];
            if (damage && !touches(*damage, r, 6)) continue;
            if (kButtons[i].flags & flags::FOCUS_VISIBLE) {
                cairo_set_line_width(cr, 2);
                source(cr, c.focus_ring);
                rounded(cr, r.x - 3, r.y - 3, r.w + 6, r.h + 6, kButtonRadius + 3);
                cairo_stroke(cr);
                source(cr, c.bg);
                rounded(cr, r.x - 1, r.y - 1, r.w + 2, r.h + 2, kButtonRadius + 1);
                cairo_stroke(cr);
            }
            if (i == kPrimary) {
                rounded(cr, r.x, r.y, r.w, r.h, kButtonRadius);
                gradient(r, c.border_subtle, c.control_border);
                cairo_fill_preserve(cr);
                cairo_save(cr);
                cairo_clip(cr);
                glow(r.x, r.y, 60, 35, c.glow_hot);
                glow(r.x, r.y, 35, 60, c.glow_hot);
                source(cr, Color::hex(0xFFFFFF, 0.18f));
                cairo_rectangle(cr, r.x, r.y, r.w, 1 / s);
                cairo_fill(cr);
                cairo_restore(cr);
                rounded(cr, r.x + 1.5, r.y + 1.5, r.w - 3, r.h - 3, kButtonRadius);
                source(cr, c.accent);
                cairo_fill(cr);
            } else if (std::string_view(kButtons[i].tag) == "btn-secondary") {
                rounded(cr, r.x, r.y, r.w, r.h, kButtonRadius);
                gradient(r, c.surface_1_flat, c.surface_2_flat);
                cairo_fill(cr);
                rounded(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, kButtonRadius - 0.5);
                source(cr, c.btn2_border);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
        }
        cairo_restore(cr);

        for (const RawRun& run : runs) {
            if (!near(run.box)) continue;
            cairo_set_font_face(cr, run.face);
            cairo_set_font_size(cr, run.em);
            source(cr, run.color);
            cairo_show_glyphs(cr, run.glyphs.data(), static_cast<int>(run.glyphs.size()));
        }
        cairo_restore(cr);
        cairo_surface_flush(surface);
    }

private:
    // Whether a rectangle grown by `grow` DIPs meets the damage (a hand-written painter's culling).
    static bool touches(const Rect& damage, const Rect& r, float grow) {
        return r.x - grow < damage.x + damage.w && damage.x < r.x + r.w + grow && r.y - grow < damage.y + damage.h &&
            damage.y < r.y + r.h + grow;
    }
    void gradient(Rect r, Color a, Color b) {
        cairo_pattern_t* g = cairo_pattern_create_linear(r.x, r.y, r.x, r.y + r.h);
        cairo_pattern_add_color_stop_rgba(g, 0, a.r / 255.0, a.g / 255.0, a.b / 255.0, a.alpha);
        cairo_pattern_add_color_stop_rgba(g, 1, b.r / 255.0, b.g / 255.0, b.b / 255.0, b.alpha);
        cairo_set_source(cr, g);
        cairo_pattern_destroy(g);
    }
    // A soft radial light over a box (the painter blurs its gradient; a Cairo painter would draw
    // the gradient with a wider falloff instead).
    void glow(double x, double y, double w, double h, Color c) {
        cairo_save(cr);
        cairo_translate(cr, x + w / 2, y + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1.6);
        cairo_pattern_add_color_stop_rgba(g, 0, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.alpha);
        cairo_pattern_add_color_stop_rgba(g, 1, c.r / 255.0, c.g / 255.0, c.b / 255.0, 0);
        cairo_set_source(cr, g);
        cairo_rectangle(cr, -1.6, -1.6, 3.2, 3.2);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        cairo_restore(cr);
    }
    cairo_font_face_t* font_face(const std::shared_ptr<dwrite::FontFace>& face) {
        for (std::size_t i = 0; i < face_of.size(); ++i)
            if (face_of[i] == face.get()) return faces[i];
        face_of.push_back(face.get());
        faces.push_back(cairo_ft_font_face_create_for_ft_face(face->ft_face(), 0));
        return faces.back();
    }

    cairo_surface_t* surface;
    cairo_t* cr = nullptr;
    std::vector<ShadowMask> masks;
    ShadowMask primary_shadow;
    std::vector<Rect> buttons;
    cairo_surface_t* logo = nullptr;
    std::vector<cairo_path_t*> icons;
    std::vector<RawRun> runs;
    std::vector<const dwrite::FontFace*> face_of;
    std::vector<cairo_font_face_t*> faces;
};

// ---- the benchmarks ----------------------------------------------------------------------------

// Paints the page once through the painter as a frame does (begin, transform, end).
void paint_page(testing::SceneTarget& target, const Page& page, const Rect* damage) {
    Painter& p = target.painter;
    bench::begin_frame(p);
    p.context->BeginDraw();
    p.context->SetTransform(d2d::Matrix3x2F::scale(kScale, kScale));
    p.visible = damage ? *damage : Rect{0, 0, kWidth, kHeight};
    if (damage) p.push_clip(*damage);
    page.paint(p);
    if (damage) p.pop_clip();
    (void)p.context->EndDraw();
}

// Paints the page (or its damage) through the painter and through raw Cairo in turn. The time
// column is the painter's alone (manual time); the counters give both sides and the ratio.
void painter_vs_cairo(benchmark::State& state, const Page& page, const Rect* damage) {
    d2d::ScopedSettings settings(d2d::Backend::Pixels, /*traced=*/false);
    testing::SceneTarget target(kWidth, kHeight, kScale);
    paint_page(target, page, nullptr);  // masks, artwork, icons and brushes warm
    RawPage raw(page, target.painter);
    raw.paint(page);
    double ours = 0, cairo = 0;
    std::vector<double> times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        paint_page(target, page, damage);
        const auto t1 = Clock::now();
        raw.paint(page, damage);
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        cairo += std::chrono::duration<double>(t2 - t1).count();
        times.push_back(a * 1e3);
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["painter_ms"] = ours / n * 1e3;
    state.counters["cairo_ms"] = cairo / n * 1e3;
    state.counters["ratio"] = cairo > 0 ? ours / cairo : 0;
    state.counters["iter_p99_ms"] = p99(times);
}

void wizard_page_vs_cairo(benchmark::State& state) {
    const Page page;
    painter_vs_cairo(state, page, nullptr);
}
BENCHMARK(wizard_page_vs_cairo)->UseManualTime()->Unit(benchmark::kMillisecond)->ComputeStatistics("p99", p99);

// The hovered Primary's damage: its rectangle grown by a focus ring's reach, rounded out to whole
// device pixels as a frame's dirty rectangle is, and the page painted through that clip with the
// painter's visible rectangle set to it.
void button_damage_repaint(benchmark::State& state) {
    const Page page(/*primary_hovered=*/true);
    const Rect b = page.button_rect(kPrimary);
    const float grow = 6;
    const auto out = [](float v, bool up) { return (up ? std::ceil(v * kScale) : std::floor(v * kScale)) / kScale; };
    const float x0 = out(b.x - grow, false), y0 = out(b.y - grow, false);
    const Rect damage{x0, y0, out(b.x + b.w + grow, true) - x0, out(b.y + b.h + grow, true) - y0};
    painter_vs_cairo(state, page, &damage);
}
BENCHMARK(button_damage_repaint)->UseManualTime()->Unit(benchmark::kMicrosecond)->ComputeStatistics("p99", p99);

}  // namespace
}  // namespace ft::ds
