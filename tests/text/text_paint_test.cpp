// Text painting: glyph snapping, the antialias decision, fitting to a width, placement in a
// node's box and the record fingerprint.
#include <gtest/gtest.h>

#include "core/ui/ds/paint/text_paint.h"
#include "paint/fixture.h"
#include "plat/display.h"
#include "plat/testing/sim_machine.h"

namespace ft::ds::paint {
namespace {

using testing::TracePainter;

// Exercises the paint side of text: snap_glyph_x and text_antialias directly, then text, text_at
// and node_text. These run against a TracePainter that records calls as strings, or a PixelPainter
// that renders pixels. Layouts come from layout_styled in the default 96-dpi environment, and
// TextNode puts one into a one-node tree whose box, padding and end alignment drive placement. The
// antialias mode is read from the text of the first DrawGlyphRun call. Font smoothing comes either
// from an injected source function, reset by SmoothingGuard, or from display settings on a
// simulated machine, whose injected failures are cleared after each case.
Environment env96() { return {}; }

text::TextLayout layout(std::string_view s, text::Style style = text::Style::named(text::Style::Kind::Body),
                        std::optional<float> width = std::nullopt, bool wrap = false) {
    // A gtest ASSERT cannot be used in a function returning a value, so a failed layout is
    // reported with EXPECT before value() is taken.
    auto l = text::layout_styled(s, style, env96(), width, wrap);
    EXPECT_TRUE(l.ok()) << l.error().text();
    return std::move(l).value();
}

// Settings that text_antialias is expected to map to aliased and to grayscale text respectively;
// they differ only in their second and fourth fields.
FontSmoothing smoothing_off() { return {true, false, true, true}; }
FontSmoothing grayscale_type() { return {true, true, true, false}; }

// Restores the system settings seam after a test changed it.
// One node of a tree holding a laid-out text in its layout box.
struct TextNode {
    Tree tree;
    std::uint32_t node = 0;
    TextNode(Rect box, float pad_left, float pad_right, std::string_view tag, text::TextLayout l,
             bool align_end = false) {
        Node n;
        n.tag = tag;
        n.layout_rect = box;
        n.layout.padding.left = pad_left;
        n.layout.padding.right = pad_right;
        n.layout.text_align_end = align_end;
        n.text_layout = std::move(l);
        // node is the index push_node returns; the layout now lives in the tree, so tests read
        // fields such as fitted through layout().
        node = tree.push_node(0, std::move(n));
    }
    text::TextLayout& layout() { return *tree.nodes[node].text_layout; }
};

struct SmoothingGuard {
    // Runs at scope exit, also after a failed ASSERT returns early, so an injected source never
    // reaches later tests.
    ~SmoothingGuard() { set_font_smoothing_source(nullptr); }
};

std::string glyph_call(const TracePainter& t) {
    auto calls = t.calls({"DrawGlyphRun"});
    // Empty when no glyph run was drawn; otherwise it holds the first call's text, which names the
    // antialias mode.
    return calls.empty() ? std::string() : calls.front();
}

TEST(TextPaint, GlyphsSnapToQuarterPixelsOrWholeOnesWhenAliased) {
    struct Case {
        float in;
        bool aliased;
        float out;
    } cases[] = {
        {10.30f, false, 10.25f}, {10.40f, false, 10.50f}, {10.0f, false, 10.0f}, {10.874f, false, 10.75f},
        {10.875f, false, 11.0f}, {-0.2f, false, -0.25f},  {10.4f, true, 10.0f},  {10.5f, true, 11.0f},
    };
    // Quarter pixels round half up: 10.375 lies between 10.25 and 10.5, so 10.30 becomes 10.25 and
    // 10.40 becomes 10.5, and 10.875 goes up to 11. Aliased rounds to whole pixels, so 10.4
    // becomes 10 and 10.5 becomes 11.
    for (const auto& c : cases) EXPECT_EQ(snap_glyph_x(c.in, c.aliased), c.out) << c.in;
}

TEST(TextPaint, ClearTypeOnlyOverAKnownOpaqueAreaAtModestSizes) {
    TracePainter t;
    Painter& p = t.p;
    const DeviceRect text_box{10, 10, 50, 30};
    EXPECT_EQ(text_antialias(p, {}, text_box, 14), d2d::TextAntialiasMode::Grayscale);  // nothing opaque known
    // An opaque 100 × 100 area covering the box is what turns ClearType on at size 14.
    p.opacity_groups.back().opaque.push_back({0, 0, 100, 100});
    EXPECT_EQ(text_antialias(p, {}, text_box, 14), d2d::TextAntialiasMode::ClearType);
    EXPECT_EQ(text_antialias(p, {}, text_box, 60), d2d::TextAntialiasMode::Grayscale);  // 40 DIPs at 1.5
    EXPECT_EQ(text_antialias(p, {}, {90, 10, 120, 30}, 14), d2d::TextAntialiasMode::Grayscale);  // sticks out
    EXPECT_EQ(text_antialias(p, grayscale_type(), text_box, 14), d2d::TextAntialiasMode::Grayscale);
    EXPECT_EQ(text_antialias(p, smoothing_off(), text_box, 14), d2d::TextAntialiasMode::Aliased);
    FontSmoothing unknown{false, false, false, false};  // both queries failed
    EXPECT_EQ(text_antialias(p, unknown, text_box, 14), d2d::TextAntialiasMode::Grayscale);
    p.group_depth = 1;  // inside an opacity layer
    EXPECT_EQ(text_antialias(p, {}, text_box, 14), d2d::TextAntialiasMode::Grayscale);
    // Reset before the next check, so it tests only the overlay marker.
    p.group_depth = 0;
    p.opacity_groups.back().overlay_opaque.emplace();  // opaque areas drawn before an animation no longer count
    EXPECT_EQ(text_antialias(p, {}, text_box, 14), d2d::TextAntialiasMode::Grayscale);
}

TEST(TextPaint, DrawsOverAnOpaqueFillInClearTypeAndLargeTextInGrayscale) {
    // custom_exact(400, …) is a 40 px size; drawn at 1.5, it falls among the large sizes expected
    // in grayscale.
    for (auto [scale, style, mode] : {std::tuple{1.0f, text::Style::named(text::Style::Kind::Body), "cleartype"},
                                      std::tuple{1.5f, text::Style::custom_exact(400, 100, 400), "grayscale"}}) {
        TracePainter t(scale);
        t.p.fill_solid({0, 0, 400, 100}, Color::hex(0xFFFFFF));
        auto l = layout("Ferntracker", style);
        // Clears only the recorded calls; the expected ClearType shows the white fill is still
        // known to the painter.
        t.clear();
        text(t.p, l, 8, 8, Color::hex(0x101010));
        std::string call = glyph_call(t);
        EXPECT_NE(call.find(mode), std::string::npos) << call;
    }
}

TEST(TextPaint, SmoothingOffDrawsAliasedAtWholePixels) {
    SmoothingGuard guard;
    set_font_smoothing_source(&smoothing_off);
    TracePainter t(1.5f);
    auto l = layout("Wave");
    // A fractional x of 3.1 makes snapping visible: 3.1 × 1.5 = 4.65 before the glyph offsets.
    text(t.p, l, 3.1f, 5, Color::hex(0));
    const std::string call = glyph_call(t);
    EXPECT_NE(call.find("aliased"), std::string::npos) << call;
    // Every glyph origin (x0 + offset) × 1.5 lands on a whole pixel.
    const auto& run = l.runs.kerned->front();
    for (const auto& g : run.glyphs) {
        // Each pixel x is (offset + 3.1) × 1.5, snapped as aliased, and must already be whole.
        float gx = snap_glyph_x((g.x + 3.1f) * 1.5f, true);
        EXPECT_EQ(gx, std::floor(gx));
    }
}

// The antialiasing follows the machine's font smoothing settings, asked on every text drawn.
class SystemSmoothing : public ft::testing::SimMachine {
protected:
    void TearDown() override {
        // Failures are cleared here as well, in case an assertion leaves the loop before its own
        // clear.
        win::clear_injected_failures();
        SimMachine::TearDown();
    }
    static void set(bool on, std::uint32_t type) {
        win::DisplaySettings d = win::display_settings();
        d.font_smoothing = on;
        d.font_smoothing_type = type;
        // A fatal failure in this helper returns only from the helper, not from the test.
        ASSERT_TRUE(win::set_display_settings(d).ok());
    }
};

TEST_F(SystemSmoothing, TheSystemSettingsChooseTheTextAntialiasing) {
    struct Case {
        bool on;
        std::uint32_t type;
        bool query_fails;
        const char* mode;
    };
    const Case cases[] = {
        {true, win::FE_FONTSMOOTHINGCLEARTYPE, false, "cleartype"},
        {true, win::FE_FONTSMOOTHINGSTANDARD, false, "grayscale"},
        {false, win::FE_FONTSMOOTHINGCLEARTYPE, false, "aliased"},
        {false, win::FE_FONTSMOOTHINGSTANDARD, false, "aliased"},
        {false, win::FE_FONTSMOOTHINGSTANDARD, true, "grayscale"},  // neither query answers
    };
    for (const Case& c : cases) {
        set(c.on, c.type);
        // Armed after set_display_settings has succeeded, so only the queries made while drawing
        // fail.
        if (c.query_fails) win::inject_failure("SystemParametersInfoW", win::ERROR_ACCESS_DENIED, 2);
        TracePainter t;
        t.p.fill_solid({0, 0, 400, 100}, Color::hex(0xFFFFFF));
        auto l = layout("Ferntracker");
        t.clear();
        text(t.p, l, 8, 8, Color::hex(0x101010));
        const std::string call = glyph_call(t);
        EXPECT_NE(call.find(c.mode), std::string::npos) << c.mode << ": " << call;
        // Cleared per case, so the next case's query is not affected.
        win::clear_injected_failures();
    }
}

TEST_F(SystemSmoothing, SmoothingOffLeavesOnlyTheTextAndTheBackgroundColours) {
    // Black text on white: smoothed edges blend into greys, aliased ones never do.
    for (const bool on : {true, false}) {
        set(on, win::FE_FONTSMOOTHINGSTANDARD);
        // Scale 1.5 and x 6.3 put glyph edges off the pixel grid, where smoothing produces partial
        // coverage.
        testing::PixelPainter target(200, 40, 1.5f);
        target.p.fill_solid({0, 0, 200, 40}, Color::hex(0xFFFFFF));
        auto l = layout("Wave of grey");
        text(target.p, l, 6.3f, 8, Color::hex(0x000000));
        const d2d::Surface& px = target.finish();
        std::size_t black = 0, between = 0;
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x) {
                const std::uint32_t v = px.pixel(x, y);
                // Only exact opaque black and opaque white count as the two colours; any other
                // value is a blended pixel.
                if (v == 0xFF000000u) ++black;
                else if (v != 0xFFFFFFFFu) ++between;
            }
        // More than 20 black pixels shows that text was drawn at all, in both modes.
        EXPECT_GT(black, 20u) << on;
        if (on) EXPECT_GT(between, 20u) << "smoothed edges";
        else EXPECT_EQ(between, 0u) << "aliased glyphs have no partly covered pixels";
    }
}

TEST(TextPaint, FittingTrimsWithAnEllipsisWithinTheBox) {
    auto probe = layout("Ferntracker records which process created each file");
    // The text must be wider than the box for trimming to happen.
    ASSERT_GT(probe.width, 120.0f);
    TracePainter t;
    {
        TextNode box({0, 0, 100, 20}, 0, 0, "p", layout("Ferntracker records which process created each file"));
        auto& l = box.layout();
        // In a 100-wide box, the drawn width, ellipsis included, is expected between 80 and 100,
        // and fitted marks the layout as trimmed.
        float drawn = text_at(t.p, box.tree, box.node, Color::hex(0), 0, 0);
        EXPECT_LE(drawn, 100.0f);
        EXPECT_GT(drawn, 80.0f);
        EXPECT_TRUE(l.fitted);
        // The last run is the ellipsis, drawn after the text that fits.
        auto runs = l.draw_runs();
        ASSERT_GE(runs->size(), 2u);
        EXPECT_GT(runs->back().glyphs.front().x, runs->front().glyphs.front().x);
        // The ellipsis run must end within half a pixel of the box edge.
        EXPECT_LE(runs->back().end_x, 100.5f);
    }
    {
        auto probe_width = layout("Ferntracker records which process created each file").width;
        // 0.3 narrower than the text is below the 0.5 tolerance, so the full width is drawn and
        // nothing is trimmed.
        TextNode box({0, 0, probe_width - 0.3f, 20}, 0, 0, "p",
                     layout("Ferntracker records which process created each file"));
        auto& l = box.layout();
        EXPECT_EQ(text_at(t.p, box.tree, box.node, Color::hex(0), 0, 0), l.width);  // within the 0.5 tolerance
        EXPECT_FALSE(l.fitted);
    }
    {
        auto l = layout("Ferntracker records which process created each file",
                        text::Style::named(text::Style::Kind::Body), 200.0f, true);
        ASSERT_GE(l.line_count, 2u);
        TextNode box({0, 0, 100, 60}, 0, 0, "p", l);
        EXPECT_EQ(text_at(t.p, box.tree, box.node, Color::hex(0), 0, 0), l.width);
        // TextNode took l by value and holds its own copy, so that copy is read back to see what
        // drawing recorded.
        l = box.layout();  // two lines are never trimmed
        EXPECT_FALSE(l.fitted);
    }
}

TEST(TextPaint, TrailingAlignedLinesEndAtTheContentEdge) {
    auto l = layout("Ferntracker records which process created each file", text::Style::named(text::Style::Kind::Body),
                    150.0f, true);
    ASSERT_GE(l.line_count, 2u);
    TracePainter t;
    // Box x 20, width 170, padding 10 on each side: a 150-wide content area matching the wrap
    // width, aligned to its end.
    TextNode box({20, 0, 170, 80}, 10, 10, "p", l, true);
    t.p.context->SetTransform(d2d::Matrix3x2F::identity());
    text_at(t.p, box.tree, box.node, Color::hex(0), 30, 0);
    // While drawing, the layout was trailing-aligned: each line's kerned end sits near x + 150.
    ASSERT_EQ(l.dwrite_layout->GetTextAlignment(), dwrite::TextAlignment::Leading);
    l.dwrite_layout->SetTextAlignment(dwrite::TextAlignment::Trailing);
    auto runs = l.draw_runs();
    l.dwrite_layout->SetTextAlignment(dwrite::TextAlignment::Leading);
    // The last line has no trailing space: it ends at the edge; the others start right of 0.
    EXPECT_NEAR(runs->back().end_x, 150.0f, 0.5f);
    for (const auto& run : *runs) EXPECT_GT(run.glyphs.front().x, 1.0f);
}

TEST(TextPaint, LabelCapitalsCentreOnTheBoxWithTheBaselineOnAPixel) {
    TracePainter t(1.5f);
    auto l = layout("Label");
    l.height = 20;
    l.cap_height = 10;
    l.baseline = 15;
    // A fixed height of 20, cap height 10 and baseline 15 make the expected position computable by
    // hand.
    TextNode box({0, 100, 200, 20}, 0, 0, "lbl", l);
    // round((100 + 10 + 5) × 1.5) / 1.5 − 15 = 173 / 1.5 − 15.
    text_at(t.p, box.tree, box.node, Color::hex(0), 0, 173.0f / 1.5f - 15);
    const std::string direct = glyph_call(t);
    t.clear();
    node_text(t.p, box.tree, box.node, Color::hex(0), 0);
    // The "lbl" node must produce the same call as the hand-placed draw.
    EXPECT_EQ(glyph_call(t), direct);
    EXPECT_FALSE(direct.empty());
}

TEST(TextPaint, RecordModeFingerprintsGlyphsColourAndPlace) {
    auto hash_of = [](std::string_view s, Color c, float x) {
        TracePainter t;
        // In record mode, text is folded into the open node's entry hash instead of issuing
        // DrawGlyphRun.
        PaintRecord::begin(t.p, {0, 0, 800, 600}, 0);
        t.p.record->open_node(1, {0, 0, 800, 600});
        auto l = layout(s);
        text(t.p, l, x, 10, c);
        auto entries = PaintRecord::finish(t.p);
        EXPECT_TRUE(t.calls({"DrawGlyphRun"}).empty());
        return entries.at(0).hash;
    };
    const auto base = hash_of("Install", Color::hex(0), 4);
    EXPECT_EQ(hash_of("Install", Color::hex(0), 4), base);
    // A one-letter change, a one-unit change in red and a one-DIP move must each change the hash.
    EXPECT_NE(hash_of("Instal", Color::hex(0), 4), base);
    EXPECT_NE(hash_of("Install", Color::hex(0x010000), 4), base);
    EXPECT_NE(hash_of("Install", Color::hex(0), 5), base);
    // An empty text draws nothing but still counts as an operation.
    EXPECT_NE(hash_of("", Color::hex(0), 4), hash_of("", Color::hex(0), 6));
}

}  // namespace
}  // namespace ft::ds::paint
