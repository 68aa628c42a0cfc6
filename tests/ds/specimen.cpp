/*
 * Builds a design-system specimen into a fresh tree, lays it out and paints the same frame three
 * times, then checks the paint traces and pixels and compares the pixels with a reviewed PNG.
 * build sets up the Environment and root node, the render_* entry points choose which effects run
 * at which phase, and the private render runs a record pass, a pixel pass and a repeat pixel pass.
 * All three passes share one Transitions object. check_image runs gtest checks on the
 * SpecimenResult, then writes or compares the golden file depending on FT_UPDATE_GOLDEN.
 */
#include "ds/specimen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>

#include "core/i18n/languages.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "paint/fixture.h"

namespace ft::ds::testing {

std::string SpecimenEnv::name() const {
    std::string n = contrast ? "hc" : light ? "light" : "dark";
    if (dpi_scale != 1.0f) n += "-" + std::to_string(static_cast<int>(std::lround(96 * dpi_scale))) + "dpi";
    if (text_scale != 1.0f) n += "-text" + std::to_string(static_cast<int>(std::lround(100 * text_scale)));
    return n;
}

// The same list is used to override the theme in frame_theme and as the allowed set in
// foreign_pixels, so a high-contrast picture can only pass with these colours.
std::vector<Color> contrast_colours() {
    return {Color::hex(0x000000), Color::hex(0xFFFFFF), Color::hex(0xFFFF00), Color::hex(0x3FF23F),
            Color::hex(0x1AEBFF), Color::hex(0x000000), Color::hex(0x000000), Color::hex(0xFFFFFF)};
}

// Returns default props for tags that match nothing. The table, the dropdown, the check box and
// the radio group can all fill texts or label, and the later if/else chain can overwrite them.
BuildProps sample_props(std::string_view tag) {
    struct Sample {
        std::string_view tag, label, icon;
    };
    static constexpr Sample table[] = {
        {"btn-primary", "Install", ""},
        {"btn-secondary", "Cancel", ""},
        {"btn-ghost", "Show details", ""},
        {"btn-danger", "Remove", ""},
        {"btn-icon", "", "sliders"},
        {"btn-small", "Copy", "copy"},
        {"btn-link", "Open the log", "external-link"},
        {"btn-primary-icon", "Update", "download"},
        {"btn-secondary-icon", "Export", "download"},
    };
    BuildProps p;
    for (const Sample& s : table) {
        if (s.tag != tag) continue;
        if (!s.label.empty()) p.label = NodeText{NodeText::Static{s.label}};
        if (!s.icon.empty()) p.icon = s.icon;
        // Only the icon-only button gets a name key, because it has no visible label.
        if (tag == "btn-icon") p.name_key = "common.settings.name";
    }
    // The dropdown's options: the time ranges of the history filter.
    if (tag == "dropdown") {
        for (std::string_view k : {"history.filter.time_any.label", "history.filter.time_24h.label",
                                   "history.filter.time_7d.label", "history.filter.time_30d.label"})
            p.texts.push_back(NodeText{NodeText::Key{k, {}}});
        p.name_key = "history.filter.time.name";
    }
    // The choices and inputs: a check box with the confirm dialog's label, a radio group with
    // three of the survey's reasons.
    const auto key = [](std::string_view k) { return NodeText{NodeText::Key{k, {}}}; };
    if (tag == "checkbox") p.label = key("common.dialog.dont_show.label");
    if (tag == "radio") {
        p.texts = {key("setup.survey.reason_one_problem.label"), key("setup.survey.reason_price.label"),
                   key("setup.survey.reason_other.label")};
        p.value = -1;
    }
    // Selection controls: members need texts (their catalogue words act on the second and third),
    // and the chip a count.
    if (tag == "segmented" || tag == "tabs") {
        p.texts = {NodeText{NodeText::Static{"Light"}}, NodeText{NodeText::Static{"Dark"}},
                   NodeText{NodeText::Static{"System"}}};
    } else if (tag == "chip") {
        p.label = key("history.tabs.created.label");
        p.icon = "filter";
        p.texts = {NodeText{NodeText::Static{"128"}}};
    } else if (tag == "slider") {
        p.value = 30;
    } else if (tag == "valuebox") {
        p.value = 30;
    }
    return p;
}

namespace {

// Drawing calls without the serial numbers of device objects, which each painter counts anew.
std::vector<std::string> without_serials(std::vector<std::string> calls) {
    // Static so the pattern is compiled once. For example, "FillRect #12" becomes "FillRect #", so
    // two painters' traces can be compared.
    static const std::regex serial("#[0-9]+");
    for (std::string& c : calls) c = std::regex_replace(c, serial, "#");
    return calls;
}

// The laid-out tree, the specimen's node index under root 0, and the environment it was laid out
// with, which the theme later reuses.
struct Built {
    Tree tree;
    std::uint32_t node = 0;
    Environment env;
};

// The width of the column a filling specimen is shown in: the setup window's content width.
constexpr float specimen_column = 496;

Built build(const SpecimenEnv& e, const std::function<std::uint32_t(Tree&)>& make) {
    Built b;
    b.env.light = e.light ? 1 : 0;
    b.env.high_contrast = e.contrast ? 1 : 0;
    // Turns the scale into a dpi, e.g. 1.25 becomes 120.
    b.env.dpi = static_cast<std::uint32_t>(std::lround(96 * e.dpi_scale));
    b.env.text_scale = e.text_scale;
    // Records the current language generation, so keyed texts resolve against the language now
    // loaded.
    b.env.generation = i18n::language_generation.load();
    Node& root = b.tree.at(0);
    root.layout.direction = Direction::Column;
    root.layout.width = SizeSpec::fit();
    root.layout.height = SizeSpec::fit();
    // Room for the record margin (24) around the specimen and a ring beyond it to check.
    root.layout.padding = Sides::all(32);
    b.node = make(b.tree);
    // A specimen that fills its row has no width of its own: in the Fit root it would take its
    // narrowest layout (a wrapping heading one letter a line), so it gets the column a page gives it.
    if (b.node != 0 && b.tree.at(b.node).layout.width.kind == SizeKind::Fill)
        b.tree.at(0).layout.width = SizeSpec::fixed(specimen_column + 64);
    // Lays out against a 900 by 10000 area.
    layout::layout_tree(b.tree, b.env, 900, 10000);
    return b;
}

Theme frame_theme(const Built& b, const SpecimenEnv& e, std::span<const EffectPhase> effects,
                  motion::Transitions& transitions) {
    // Each pass calls this anew with the same transitions object, so every pass gets the same
    // theme.
    Theme t = theme::for_frame(b.env, effects, transitions);
    if (e.contrast) {
        const auto c = contrast_colours();
        t.window = c[0], t.window_text = c[1], t.hot_light = c[2], t.gray_text = c[3];
        t.highlight = c[4], t.highlight_text = c[5], t.button_face = c[6], t.button_text = c[7];
    }
    // Forces the caret on in every pass, so all three passes draw it the same way.
    t.caret_visible = 1;
    return t;
}

// Declared here because the public entry points below call it before its definition.
SpecimenResult render(Built& b, const SpecimenEnv& e, const std::vector<EffectPhase>& effects);

}  // namespace

SpecimenResult render_specimen(const ElementSpec& spec, std::string_view variant, const SpecimenEnv& e,
                               std::optional<float> spin_phase, const BuildProps* props) {
    Built b = build(e, [&](Tree& tree) {
        // Caller props win. Otherwise the tag's sample props are used.
        const std::uint32_t node = spec.build(tree, 0, props ? *props : sample_props(spec.tag));
        spec.set_variant(tree, node, variant);
        return node;
    });
    std::vector<EffectPhase> effects;
    if (spin_phase)
        for (std::uint32_t d : b.tree.descendants(b.node))
            for (const NodeEffect& fx : b.tree.at(d).effects)
                if (fx.effect == 6) effects.push_back({6, d, *spin_phase});
    return render(b, e, effects);
}

SpecimenResult render_specimen_animated(const ElementSpec& spec, std::string_view variant, const SpecimenEnv& e,
                                        float phase) {
    Built b = build(e, [&](Tree& tree) {
        const std::uint32_t node = spec.build(tree, 0, sample_props(spec.tag));
        spec.set_variant(tree, node, variant);
        return node;
    });
    std::vector<EffectPhase> effects;
    for (std::uint32_t d : b.tree.descendants(b.node))
        for (const NodeEffect& fx : b.tree.at(d).effects) effects.push_back({fx.effect, d, phase});
    return render(b, e, effects);
}

SpecimenResult render_tree(const SpecimenEnv& e, const std::function<std::uint32_t(Tree&)>& make) {
    Built b = build(e, make);
    // Runs with no effect phases.
    return render(b, e, {});
}

namespace {

SpecimenResult render(Built& b, const SpecimenEnv& e, const std::vector<EffectPhase>& effects) {
    // A frozen frame clock: every property's first query starts at its target.
    motion::Transitions transitions;
    SpecimenResult out;
    // The rectangle is read before painting and sizes the pixel surfaces below.
    out.node = b.tree.at(b.node).rect;
    {
        TracePainter tp(e.dpi_scale);
        // Turning on the record makes this pass fill the op counts and open-node list used by the
        // balance checks.
        tp.p.record.emplace();
        tp.p.op_trace = &out.ops;
        const Theme t = frame_theme(b, e, effects, transitions);
        paint::paint_tree(tp.p, b.tree, t, std::nullopt);
        // Sums the counts from every slot into one total, which check_into requires to be above
        // zero.
        for (std::uint32_t n : tp.p.record->op_counts) out.record_ops += n;
        out.open_records = tp.p.record->open_nodes.size();
    }
    const Rect& n = out.node;
    {
        // The surface reaches 32 DIPs past the node's right and bottom edges, matching the root's
        // padding, so the ring beyond the record margin gets drawn.
        PixelPainter pp(n.x + n.w + 32, n.y + n.h + 32, e.dpi_scale);
        pp.p.op_trace = &out.direct_ops;
        const Theme t = frame_theme(b, e, effects, transitions);
        paint::paint_tree(pp.p, b.tree, t, std::nullopt);
        out.calls = without_serials(pp.draws());
        out.open_layers = pp.p.layer_stack.size();
        const d2d::Surface& s = pp.finish();
        out.pixels = d2d::Surface(s.width(), s.height());
        for (int y = 0; y < s.height(); ++y)
            std::copy_n(s.data() + y * s.stride(), 4 * s.width(), out.pixels.data() + y * out.pixels.stride());
        // Marks the surface dirty after writing its raw bytes directly.
        out.pixels.mark_dirty();
    }
    {
        // The same frame again, on a fresh painter: painters keep nothing between calls.
        PixelPainter again(n.x + n.w + 32, n.y + n.h + 32, e.dpi_scale);
        const Theme t = frame_theme(b, e, effects, transitions);
        paint::paint_tree(again.p, b.tree, t, std::nullopt);
        // check_into compares this trace with calls, so drawing state that leaks between paints
        // shows up as a mismatch.
        out.second = without_serials(again.draws());
        again.finish();
    }
    return out;
}

}  // namespace

// Only presence is checked, so any value, even an empty one, turns updating on.
bool updating() { return std::getenv("FT_UPDATE_GOLDEN") != nullptr; }

std::filesystem::path source_dir() {
    const char* root = std::getenv("FT_SOURCE_DIR");
    // Falls back to the working directory when the variable is unset.
    return std::filesystem::path(root ? root : ".");
}

namespace {

// Pixels with a channel off by more than 3; at most 0.5 % may be.
long differing(const d2d::Surface& a, const d2d::Surface& b) {
    // Reads b at a's coordinates. check_into makes sure the sizes match before calling this.
    long n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            // Checks all four bytes, alpha included. A pixel counts once, at its first channel off
            // by more than 3, e.g. 200 against 204.
            for (int s = 0; s < 32; s += 8)
                if (std::abs(int((p >> s) & 0xff) - int((q >> s) & 0xff)) > 3) {
                    ++n;
                    break;
                }
        }
    return n;
}

// The checks of check_image; fatal failures return early, hence the out-parameter.
void check_into(const std::filesystem::path& path, const SpecimenEnv& env, const SpecimenResult& r, float margin,
                bool& written) {
    // ASSERT_* returns from this void function on failure, so the later checks are skipped.
    ASSERT_FALSE(r.calls.empty());
    ASSERT_FALSE(r.ops.empty());
    EXPECT_EQ(r.ops, r.direct_ops) << "the record pass and the drawing pass issue different operations";
    const auto balanced = [&](std::string_view push, std::string_view pop) {
        long depth = 0;
        for (const std::string& op : r.ops) {
            // rfind(x, 0) == 0 tests for a prefix. A pop before its push makes the depth negative,
            // e.g. push, pop, pop reaches -1 and fails.
            depth += op.rfind(push, 0) == 0;
            depth -= op.rfind(pop, 0) == 0;
            if (depth < 0) return false;
        }
        return depth == 0;
    };
    EXPECT_TRUE(balanced("push_layer", "pop_layer"));
    EXPECT_TRUE(balanced("push_clip", "pop_clip"));
    EXPECT_TRUE(balanced("begin_effect", "end_effect"));
    EXPECT_EQ(r.calls, r.second) << "a second paint at the same time draws differently";
    EXPECT_EQ(r.open_layers, 0u);
    EXPECT_EQ(r.open_records, 0u);
    EXPECT_GT(r.record_ops, 0u);
    const auto count = [&](std::string_view prefix) {
        return std::count_if(r.calls.begin(), r.calls.end(),
                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(count("PushLayer"), count("PopLayer"));
    EXPECT_EQ(count("PushAxisAlignedClip"), count("PopAxisAlignedClip"));
    const float s = env.dpi_scale;
    const float m = margin;
    // Widens the node by the margin and scales it to device pixels. Left and top are floored and
    // right and bottom ceiled, so the box only grows: x 32 minus 24 at scale 1.5 gives 12.
    EXPECT_EQ(
        pixels_outside(r.pixels, int(std::floor((r.node.x - m) * s)), int(std::floor((r.node.y - m) * s)),
                       int(std::ceil((r.node.x + r.node.w + m) * s)), int(std::ceil((r.node.y + r.node.h + m) * s))),
        0);
    if (env.contrast) {
        EXPECT_EQ(foreign_pixels(r.pixels, contrast_colours()), 0);
    }

    // When updating, the PNG is written and the comparison is skipped. The checks above still run.
    if (updating()) {
        ASSERT_TRUE(r.pixels.write_png(path.string()).ok());
        written = true;
        return;
    }
    auto golden = d2d::Surface::read_png(path.string());
    ASSERT_TRUE(golden.ok()) << path << " (FT_UPDATE_GOLDEN=1 writes it)";
    // A size mismatch is fatal here, before differing reads both surfaces.
    ASSERT_EQ(golden->width(), r.pixels.width());
    ASSERT_EQ(golden->height(), r.pixels.height());
    // Allows 0.5 %, e.g. at most 560 of 112000 pixels in a 560 by 200 image.
    EXPECT_LE(differing(r.pixels, *golden), long(golden->width()) * golden->height() / 200);
}

}  // namespace

bool check_image(const std::filesystem::path& path, const SpecimenEnv& env, const SpecimenResult& r, float margin) {
    // Labels every failure below with the image's file stem.
    SCOPED_TRACE(path.stem().string());
    bool written = false;
    check_into(path, env, r, margin, written);
    // True only when a golden file was written and no earlier fatal check returned first.
    return written;
}

long pixels_outside(const d2d::Surface& s, int left, int top, int right, int bottom) {
    long n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if ((x < left || x >= right || y < top || y >= bottom) && (s.pixel(x, y) >> 24) > 2) ++n;
    return n;
}

long foreign_pixels(const d2d::Surface& s, const std::vector<Color>& allowed) {
    // Antialiased text blends each channel on its own (subpixel coverage), so a pixel passes when
    // every channel lies between the channels of one pair of allowed colours (or one colour and
    // transparency, which leaves that colour after unpremultiplying).
    const auto between = [](float v, std::uint8_t a, std::uint8_t c) {
        // Allows 6 levels of slack on each side of the pair's range.
        return v >= std::min(a, c) - 6.0f && v <= std::max(a, c) + 6.0f;
    };
    const auto blend_of_allowed = [&](float r, float g, float b) {
        // Each colour is also paired with itself, so a single allowed colour within 6 levels
        // passes. With eight colours that makes 64 pairs per pixel.
        for (const Color& a : allowed)
            for (const Color& c : allowed)
                if (between(r, a.r, c.r) && between(g, a.g, c.g) && between(b, a.b, c.b)) return true;
        return false;
    };
    long n = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
            const std::uint32_t p = s.pixel(x, y);
            const float alpha = float(p >> 24);
            if (alpha < 16) continue;  // faint edges carry too little colour to judge
            // Unpremultiplies, e.g. red 64 at alpha 128 becomes 127.5, so the true colour is
            // compared.
            const float r = float((p >> 16) & 0xff) * 255 / alpha, g = float((p >> 8) & 0xff) * 255 / alpha,
                        b = float(p & 0xff) * 255 / alpha;
            n += !blend_of_allowed(r, g, b);
        }
    return n;
}

}  // namespace ft::ds::testing
