// Menus: the rows every menu is made of, the history row's action set, the menu painter's colour
// table and geometry through the operation trace, and the three menu kinds' builders and
// catalogue states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n/languages.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/op_trace.h"
#include "core/ui/ds/registry.h"
#include "ds/element_fixture.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

// Wraps a view in the Static alternative of NodeText, so builders get literal labels rather than
// language keys.
NodeText mn_static(std::string_view s) { return NodeText{NodeText::Static{s}}; }

// Lists the tags of node n's direct children in their tree order. Grandchildren are not included,
// so this checks the order in which a builder attaches icon, label, count and check.
std::vector<std::string_view> mn_child_tags(const Tree& t, std::uint32_t n) {
    std::vector<std::string_view> out;
    for (std::uint32_t c : t.at(n).children) out.push_back(t.at(c).tag);
    return out;
}

// Returns the key only when the text holds the Key alternative. Static and Owned texts give an
// empty view, so comparing them with a key fails.
std::string_view mn_key_of(const NodeText& t) {
    if (const auto* k = std::get_if<NodeText::Key>(&t.value)) return k->key;
    return {};
}

// Returns the owned string, or a visible marker for any other alternative, so a failed expectation
// shows that the text was not Owned rather than printing an empty string.
std::string mn_owned(const NodeText& t) {
    if (const auto* o = std::get_if<NodeText::Owned>(&t.value)) return o->text;
    return "(not owned)";
}

// ---- rows ----------------------------------------------------------------------------------------

TEST(MenuRows, ChildOrdersAndTheRowsFields) {
    Tree t;
    const std::uint32_t m = menu::append_root(t, 0, "ctx-menu", 260, std::nullopt);
    // Two rows carry the same label, one without an icon name and one with one. The expected tags
    // show that the icon child "i" is added before "lbl", and only when a name is given.
    const std::uint32_t plain = menu::append_item(t, m, mn_static("Copy"), std::nullopt);
    const std::uint32_t with_icon = menu::append_item(t, m, mn_static("Copy"), "copy");
    EXPECT_EQ(mn_child_tags(t, plain), (std::vector<std::string_view>{"lbl"}));
    EXPECT_EQ(mn_child_tags(t, with_icon), (std::vector<std::string_view>{"i", "lbl"}));
    const Node& r = t.at(with_icon);
    EXPECT_EQ(r.tag, "menu-item");
    // An item row joins the interaction group of its menu (the menu's own index m) and is not a
    // tab stop of its own.
    EXPECT_EQ(r.interaction->kind.tag, InteractionTag::MenuItem);
    EXPECT_EQ(r.interaction->group, m);
    EXPECT_FALSE(r.interaction->tab_stop);
    EXPECT_EQ(r.role->control_type, static_cast<std::uint8_t>(ControlType::MenuItem));
    EXPECT_EQ(std::vector<std::uint8_t>(r.role->patterns.begin(), r.role->patterns.end()),
              std::vector<std::uint8_t>{pattern::Invoke});
    // Item rows are expected to have cursor 3, while the option rows below expect 0.
    EXPECT_EQ(r.cursor, 3);
    EXPECT_EQ(r.layout.min_height, 32);
    EXPECT_TRUE(r.layout.min_height_scales_half);
    EXPECT_EQ(r.layout.gap, 10);
    EXPECT_EQ(r.layout.padding.left, 10);
    EXPECT_EQ(r.layout.padding.top, 0);
    // Item rows and option rows are both expected to start with the same single effect pair.
    EXPECT_EQ(testing::effect_pairs(r), (std::vector<std::pair<int, int>>{{2, 4}}));
    EXPECT_EQ(t.at(r.children[0]).variant, "copy");
    EXPECT_TRUE(t.at(r.children[0]).layout.fixed_scales);

    // The four combinations of count and selection. In every expected tag list the label comes
    // first, then the count, then the check.
    struct Case {
        std::optional<std::int64_t> count;
        bool selected;
        std::vector<std::string_view> tags;
    };
    const Case cases[] = {
        {std::nullopt, false, {"lbl"}},
        {7, false, {"lbl", "count"}},
        {std::nullopt, true, {"lbl", "check"}},
        {7, true, {"lbl", "count", "check"}},
    };
    // Every option goes into the same tree and menu, so each pass gets a new row index and its
    // children are checked on that row alone.
    for (const Case& c : cases) {
        const std::uint32_t o = menu::append_option(t, m, mn_static("All"), c.count, c.selected);
        EXPECT_EQ(mn_child_tags(t, o), c.tags);
        const Node& on = t.at(o);
        EXPECT_EQ(on.interaction->kind.tag, InteractionTag::SelectableRow);
        EXPECT_EQ(on.role->control_type, static_cast<std::uint8_t>(ControlType::ListItem));
        EXPECT_EQ(on.cursor, 0);
        // The builder sets exactly SELECTED or nothing. No hover or focus bit is expected on a
        // fresh option.
        EXPECT_EQ(on.flags, c.selected ? flags::SELECTED : 0);
        EXPECT_EQ(testing::effect_pairs(on), (std::vector<std::pair<int, int>>{{2, 4}}));
        if (c.selected) {
            EXPECT_EQ(t.at(on.children.back()).variant, "check");
        }
    }
}

// The count is turned into text when the option is appended, using the language current at that
// moment. So each case sets the language first and builds a fresh tree.
TEST(MenuRows, CountsInTheCurrentNumberFormat) {
    struct Case {
        i18n::Language language;
        std::int64_t count;
        std::string shown;
    };
    const Case cases[] = {
        {i18n::ENGLISH, 0, "0"},
        {i18n::ENGLISH, 999, "999"},
        {i18n::ENGLISH, 12345, "12,345"},
        {i18n::ENGLISH, -1234567, "-1,234,567"},
        {i18n::language_index("de"), 12345, "12.345"},
        {i18n::ENGLISH, std::numeric_limits<std::int64_t>::min() / 1024, "-9,007,199,254,740,992"},
    };
    for (const Case& c : cases) {
        i18n::write_current_language(c.language);
        Tree t;
        const std::uint32_t o = menu::append_option(t, 0, mn_static("x"), c.count, false);
        // There is no icon, so children[1] is the count that follows "lbl". It is expected to hold
        // an Owned string.
        EXPECT_EQ(mn_owned(t.at(t.at(o).children[1]).text), c.shown) << c.count;
    }
    // The language setting is global, so English is restored here. Later expectations such as
    // "1,234" in the dropdown tests and the resolved English menu name depend on it.
    i18n::write_current_language(i18n::ENGLISH);
}

// The rows of a menu as keys, "-" for a separator, with a "!" after disabled rows.
std::vector<std::string> mn_rows(const Tree& t, std::uint32_t m) {
    // Every non-separator child must contain a "lbl" whose key starts with the history prefix.
    // find_descendant is dereferenced unchecked, and substr throws if the key is shorter than the
    // prefix.
    std::vector<std::string> out;
    for (std::uint32_t c : t.at(m).children) {
        const Node& n = t.at(c);
        if (n.tag == "sep") {
            out.push_back("-");
            continue;
        }
        std::string s(mn_key_of(t.at(*t.find_descendant(c, "lbl")).text));
        // Drops the prefix by length only, without checking that it matches. A key
        // "history.row_menu.hide_process.x" becomes "hide_process.x", and the next line cuts it to
        // "hide_process".
        s = s.substr(std::string_view("history.row_menu.").size());
        s = s.substr(0, s.find('.'));
        if (n.flags & flags::DISABLED) s += "!";
        out.push_back(s);
    }
    return out;
}

TEST(MenuRows, HistoryItemsFollowThePresenceTable) {
    using V = std::vector<std::string>;
    struct Case {
        ctx_menu::HistoryOptions options;
        V rows;
    };
    // The five booleans are positional. The rows each one adds show the order: location, user, a
    // process filter, starter, read_only. With no filter row only one separator appears; filter
    // rows are bracketed by two separators.
    const Case cases[] = {
        {{}, {"copy_path", "-", "hide_process"}},
        {{true, false, false, false, false}, {"copy_path", "open_location", "-", "hide_process"}},
        {{false, true, false, false, false}, {"copy_path", "-", "only_user", "-", "hide_process"}},
        {{false, false, true, false, false}, {"copy_path", "-", "only_process", "-", "hide_process"}},
        {{false, false, false, true, false}, {"copy_path", "-", "only_started_by", "-", "hide_process"}},
        {{false, false, false, false, true},
         {"copy_path", "-", "only_user!", "only_process!", "only_started_by!", "-", "hide_process!"}},
        {{true, true, true, true, false},
         {"copy_path", "open_location", "-", "only_user", "only_process", "only_started_by", "-", "hide_process"}},
        {{false, true, false, false, true},
         {"copy_path", "-", "only_user!", "only_process!", "only_started_by!", "-", "hide_process!"}},
    };
    for (const Case& c : cases) {
        Tree t;
        const std::uint32_t m = menu::append_root(t, 0, "ctx-menu", 260, std::nullopt);
        const ctx_menu::HistoryRows r = ctx_menu::append_history_items(t, m, c.options);
        EXPECT_EQ(mn_rows(t, m), c.rows);
        // copy_path and hide_process are returned for every option set. The optional rows are
        // present only when the options ask for them, as checked next.
        ASSERT_TRUE(r.copy_path && r.hide_process);
        EXPECT_EQ(r.open_location.has_value(), c.options.location);
        // read_only forces the user and starter rows even when their own flags are false, as in
        // the fifth case.
        EXPECT_EQ(r.only_user.has_value(), c.options.user || c.options.read_only);
        EXPECT_EQ(r.only_starter.has_value(), c.options.starter || c.options.read_only);
        EXPECT_EQ(t.at(*r.copy_path).children.size(), 2u);  // icon and label
        EXPECT_EQ(t.at(t.at(*r.hide_process).children[0]).variant, "eye-off");
    }
}

TEST(MenuRows, ItemIndicesSkipSeparatorsAndOtherChildren) {
    // Checks which children item_indices counts. An empty menu gives none. A plain "head" node and
    // a separator are skipped, while both an item and an option count, in child order.
    Tree t;
    const std::uint32_t m = menu::append_root(t, 0, "tray-menu", 200, std::nullopt);
    EXPECT_TRUE(menu::item_indices(t, m).empty());
    Node head;
    head.tag = "head";
    t.push_node(m, std::move(head));
    const std::uint32_t a = menu::append_item(t, m, mn_static("A"), std::nullopt);
    menu::append_separator(t, m);
    const std::uint32_t b = menu::append_option(t, m, mn_static("B"), std::nullopt, true);
    EXPECT_EQ(menu::item_indices(t, m), (std::vector<std::uint32_t>{a, b}));
    // Called on a row instead of a menu, it finds nothing, because a row's children are only
    // labels and icons.
    EXPECT_TRUE(menu::item_indices(t, a).empty());
}

// ---- the painter -------------------------------------------------------------------------------------

// A menu with one row holding an icon, a label, a count and a check, laid out, and its frame.
struct MenuScene {
    Tree tree;
    testing::FrameTheme frame;
    // Node indices of the scene's menu and its one option row, set by the constructor.
    std::uint32_t menu = 0, row = 0;

    // Builds the root as a 20-padded column holding one ctx menu. The option's count is 12 and it
    // is selected, so it already has lbl, count and check. The "cpu" icon is pushed afterwards,
    // which makes it the row's last child.
    explicit MenuScene(bool light = false, bool contrast = false) {
        frame.env.light = light ? 1 : 0;
        frame.env.high_contrast = contrast ? 1 : 0;
        tree.at(0).layout.direction = Direction::Column;
        tree.at(0).layout.padding = Sides::all(20);
        menu = menu::append_root(tree, 0, "ctx-menu", 260, std::nullopt);
        row = menu::append_option(tree, menu, mn_static("Process"), 12, true);
        Node icon;
        icon.tag = "i";
        icon.variant = "cpu";
        icon.layout.width = SizeSpec::fixed(16);
        icon.layout.height = SizeSpec::fixed(16);
        tree.push_node(row, std::move(icon));
    }
    // Lays the whole tree out in a 500 by 400 area, using the frame's environment with its light
    // and contrast bits.
    void lay_out() { layout::layout_tree(tree, frame.env, 500, 400); }
    // Lays out again on every call, so flags, variants or children changed after construction
    // reach the painter. The theme is rebuilt from the frame each time. item_only picks paint_item
    // for one row, or paint for a whole menu.
    std::vector<std::string> ops(std::uint32_t node, bool item_only) {
        lay_out();
        std::vector<std::string> out;
        TracePainter tp;
        tp.p.op_trace = &out;
        const Theme theme = frame.theme();
        if (item_only) menu::paint_item(tp.p, tree, node, theme);
        else menu::paint(tp.p, tree, node, theme);
        return out;
    }
};

// The op name is the text before '('. An op without '(' gives npos, so substr returns the whole
// string.
std::string mn_name(const std::string& op) { return op.substr(0, op.find('(')); }
// Keeps the matching ops in trace order, so [0] and [1] below refer to draw order.
std::vector<std::string> mn_named(const std::vector<std::string>& ops, std::string_view name) {
    std::vector<std::string> out;
    for (const std::string& op : ops)
        if (mn_name(op) == name) out.push_back(op);
    return out;
}
// The size check comes first, because the unsigned subtraction would wrap if the tail were longer
// than s.
bool mn_ends(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// Formats a colour the same way the trace does, so suffix comparisons match the recorded ops.
std::string mn_hex(Color c) { return trace_colour(c); }

TEST(MenuPaint, EveryRowOfTheColourTableInBothThemes) {
    // Short local names for the state bits, so each table row lists its flag combination
    // compactly.
    enum Bits : std::uint16_t { H = flags::HOVER, P = flags::PRESSED, S = flags::SELECTED, D = flags::DISABLED };
    for (bool light : {false, true}) {
        const Palette& p = light ? palette::light() : palette::dark();
        // Each theme has its own danger colour, fixed here rather than taken from the palette.
        const Color danger = Color::hex(light ? 0xB42328 : 0xF2676B);
        const Color chosen = light ? Color::hex(0x9E4506) : p.accent;
        struct Case {
            std::uint16_t flags;
            bool danger;
            std::optional<Color> background;
            Color label, icon, check, count;
            bool sweep;
        };
        // DISABLED wins over hover and selection: no fill, no sweep and every part muted. Hover
        // and pressed add the hover-tint fill, selection alone does not. Danger recolours label
        // and icon but never the check. Only a hover-only row shows its count in text_primary.
        const Case cases[] = {
            {D | H | S, true, std::nullopt, p.text_muted, p.text_muted, p.text_muted, p.text_muted, false},
            {H | S, true, p.hover_tint_danger, danger, danger, p.accent_ink, p.text_secondary, true},
            {H | S, false, p.hover_tint, chosen, p.accent_ink, p.accent_ink, p.text_secondary, true},
            {H, false, p.hover_tint, p.text_primary, p.text_secondary, p.accent_ink, p.text_primary, true},
            {P, false, p.hover_tint, p.text_primary, p.text_secondary, p.accent_ink, p.text_secondary, true},
            {S, true, std::nullopt, danger, danger, p.accent_ink, p.text_secondary, true},
            {S, false, std::nullopt, chosen, p.accent_ink, p.accent_ink, p.text_secondary, true},
            {0, false, std::nullopt, p.text_primary, p.text_secondary, p.accent_ink, p.text_secondary, true},
        };
        for (const Case& c : cases) {
            // Prints theme, flags and danger for each case, so a failure names the row of the
            // table.
            SCOPED_TRACE(::testing::PrintToString(std::make_tuple(light, c.flags, c.danger)));
            // A fresh scene per case keeps flags, variant and transition state from leaking into
            // the next row.
            MenuScene s(light);
            s.tree.at(s.row).flags = c.flags;
            if (c.danger) s.tree.at(s.row).variant = "danger";
            const auto ops = s.ops(s.row, true);
            const auto fills = mn_named(ops, "fill_rect");
            if (c.background) {
                ASSERT_EQ(fills.size(), 1u);
                // A background is exactly one fill_rect whose last arguments are 8.00 and the
                // expected colour.
                EXPECT_TRUE(mn_ends(fills[0], ",8.00 " + mn_hex(*c.background) + ")")) << fills[0];
            } else {
                EXPECT_TRUE(fills.empty());
            }
            EXPECT_EQ(mn_named(ops, "sweep").size(), c.sweep ? 1u : 0u);
            const auto icons = mn_named(ops, "icon");
            // The check is drawn before the row's own cpu icon, although it comes earlier in child
            // order.
            ASSERT_EQ(icons.size(), 2u);
            EXPECT_TRUE(mn_ends(icons[0], "check " + mn_hex(c.check) + ")")) << icons[0];
            EXPECT_TRUE(mn_ends(icons[1], "cpu " + mn_hex(c.icon) + ")")) << icons[1];
            const auto texts = mn_named(ops, "text");
            // The label's text op comes first and the count's second.
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_TRUE(mn_ends(texts[0], mn_hex(c.label) + ")")) << texts[0];
            EXPECT_TRUE(mn_ends(texts[1], mn_hex(c.count) + ")")) << texts[1];
        }
    }
}

TEST(MenuPaint, FocusRingAndSweepFollowKeyboardFocusOnly) {
    constexpr std::uint16_t keyboard = flags::FOCUS | flags::FOCUS_VISIBLE;
    struct Case {
        std::uint16_t flags;
        std::vector<std::string> names;
        std::string sweep;
    };
    // Expected op order is fill, sweep, ring, texts, icons. A disabled row still gets the keyboard
    // ring but no sweep. FOCUS without FOCUS_VISIBLE gives an idle sweep and no ring. Hover makes
    // the sweep active without any ring.
    const Case cases[] = {
        {flags::DISABLED | keyboard, {"stroke_rect", "text", "text", "icon", "icon"}, ""},
        {flags::FOCUS, {"sweep", "text", "text", "icon", "icon"}, "idle"},
        {keyboard, {"sweep", "stroke_rect", "text", "text", "icon", "icon"}, "active"},
        {flags::HOVER, {"fill_rect", "sweep", "text", "text", "icon", "icon"}, "active"},
    };
    for (const Case& c : cases) {
        MenuScene s;
        s.tree.at(s.row).flags = c.flags;
        const auto ops = s.ops(s.row, true);
        std::vector<std::string> names;
        for (const std::string& op : ops) names.push_back(mn_name(op));
        EXPECT_EQ(names, c.names) << c.flags;
        const auto rings = mn_named(ops, "stroke_rect");
        if (!rings.empty()) {
            // The ring's arguments end with 8.00, 2.00 and the dark palette's focus-ring colour;
            // the scene is dark by default.
            EXPECT_TRUE(mn_ends(rings[0], ",8.00,2.00 " + mn_hex(palette::dark().focus_ring) + ")"));
        }
        if (!c.sweep.empty()) {
            // The sweep op's last argument is its state word, "idle" or "active".
            EXPECT_TRUE(mn_ends(mn_named(ops, "sweep")[0], c.sweep + ")"));
        }
    }
}

TEST(MenuPaint, SweepOpacityFadesIn200ms) {
    MenuScene s;
    // Layout is done once, because paint_at does not lay out. Its painter has no op trace, since
    // only the transition table is inspected.
    s.lay_out();
    const auto paint_at = [&](double now) {
        s.frame.transitions.now = now;
        TracePainter tp;
        const Theme theme = s.frame.theme();
        menu::paint_item(tp.p, s.tree, s.row, theme);
    };
    // The first paint, at time 0, is without hover. The hovered paint at time 10 is the one
    // expected to start the 200 ms fade from 0.
    paint_at(0);
    s.tree.at(s.row).flags |= flags::HOVER;
    paint_at(10);
    const motion::Transition* t = s.frame.transitions.find(s.row, "sweep-opacity");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->duration, 200);
    EXPECT_EQ(t->from[0], 0);
    EXPECT_GT(t->to[0], 0);
    // Started at 10 with a duration of 200, the fade ends at 210. So it still runs at 150 and has
    // stopped at 211.
    s.frame.transitions.now = 150;
    EXPECT_TRUE(s.frame.transitions.is_running(s.row, "sweep-opacity"));
    s.frame.transitions.now = 211;
    EXPECT_FALSE(s.frame.transitions.is_running(s.row, "sweep-opacity"));
}

TEST(MenuPaint, IconsOnTheLabelsFirstLineCountOnTheRowsCentreLine) {
    MenuScene s(false, false);
    // A second row whose label wraps onto two lines, and a third without a label.
    const std::uint32_t tall = menu::append_item(
        s.tree, s.menu, mn_static("A label long enough to wrap onto a second line inside the narrow menu it lives in"),
        "copy");
    // Lets the long label wrap in the narrow menu, so this row's label spans more than one line,
    // as checked after the loop.
    s.tree.at(*s.tree.find_descendant(tall, "lbl")).layout.wrap_text = true;
    // A row built by hand: fixed 40 high, with an icon and no "lbl". It tests where icons go when
    // there is no label to align to.
    const std::uint32_t bare = s.tree.push_node(s.menu, Node{});
    s.tree.at(bare).tag = "menu-item";
    s.tree.at(bare).layout.height = SizeSpec::fixed(40);
    Node icon;
    icon.tag = "i";
    icon.variant = "copy";
    icon.layout.width = SizeSpec::fixed(16);
    icon.layout.height = SizeSpec::fixed(16);
    const std::uint32_t bare_icon = s.tree.push_node(bare, std::move(icon));
    s.lay_out();

    for (std::uint32_t row : {s.row, tall}) {
        const std::uint32_t lbl = *s.tree.find_descendant(row, "lbl");
        const auto ops = s.ops(row, true);
        // The expected icon centre is the label's first-line centre, not the row's middle. For the
        // wrapped row the two differ.
        const float want = paint::first_line_center(s.tree, lbl, 16, 1);
        for (const std::string& op : mn_named(ops, "icon")) {
            float x, y;
            ASSERT_EQ(std::sscanf(op.c_str(), "icon(%f,%f", &x, &y), 2);
            // The trace prints coordinates with two decimals, so the expected value is rounded to
            // hundredths before comparing.
            EXPECT_FLOAT_EQ(y, std::round(want * 100) / 100) << op;
        }
    }
    EXPECT_GT(s.tree.at(*s.tree.find_descendant(tall, "lbl")).text_layout->line_count, 1u);

    const auto ops = s.ops(s.row, true);
    const Node& count = s.tree.at(*s.tree.find_descendant(s.row, "count"));
    const text::TextLayout& l = *count.text_layout;
    float x, y;
    // The second text op is the count, because the label is drawn first.
    ASSERT_EQ(std::sscanf(mn_named(ops, "text")[1].c_str(), "text(%f,%f", &x, &y), 2);
    const Rect& r = s.tree.at(s.row).rect;
    // The count's cap-height middle (top + baseline - cap_height / 2) must lie within half a pixel
    // of the row's vertical centre. Its top is also snapped to a whole pixel.
    EXPECT_NEAR(y + l.baseline - l.cap_height / 2, r.y + r.h / 2, 0.5f);
    EXPECT_EQ(y, std::round(y));
    EXPECT_FLOAT_EQ(x, std::round(count.layout_rect.x * 100) / 100);

    const auto bare_ops = s.ops(bare, true);
    const auto bare_icons = mn_named(bare_ops, "icon");
    ASSERT_EQ(bare_icons.size(), 1u);
    ASSERT_EQ(std::sscanf(bare_icons[0].c_str(), "icon(%f,%f", &x, &y), 2);
    // Without a label, the bare row's icon is drawn at its own laid-out top.
    EXPECT_FLOAT_EQ(y, std::round(s.tree.at(bare_icon).rect.y * 100) / 100);
}

TEST(MenuPaint, HighContrastHighlightsOnlyHoverAndSelection) {
    constexpr std::uint16_t keyboard = flags::FOCUS | flags::FOCUS_VISIBLE;
    struct Case {
        std::uint16_t flags;
        bool danger;
        // 0 means resting, 1 highlighted, 2 disabled, as the existing note says. look picks the
        // expected fill and text colour.
        int look;  // 0 resting, 1 highlighted, 2 disabled
        bool ring;
    };
    // In high contrast, ON, ACTIVE and PRESSED stay resting. Only hover and selection highlight,
    // and danger changes nothing. Disabled wins over hover. Keyboard focus draws a ring in the
    // highlight colour with no fill.
    const Case cases[] = {
        {0, false, 0, false},
        {flags::ON, false, 0, false},
        {flags::ACTIVE, false, 0, false},
        {flags::PRESSED, false, 0, false},
        {flags::HOVER, false, 1, false},
        {flags::SELECTED, true, 1, false},
        {flags::DISABLED | flags::HOVER, true, 2, false},
        {keyboard, false, 0, true},
    };
    for (const Case& k : cases) {
        MenuScene s(false, true);
        s.tree.at(s.row).flags = k.flags;
        if (k.danger) s.tree.at(s.row).variant = "danger";
        const Theme theme = s.frame.theme();
        const Color text = k.look == 1 ? theme.highlight_text : k.look == 2 ? theme.gray_text : theme.button_text;
        const auto ops = s.ops(s.row, true);
        const auto fills = mn_named(ops, "fill_rect");
        EXPECT_EQ(fills.size(), k.look == 1 ? 1u : 0u) << k.flags;
        if (k.look == 1) {
            EXPECT_TRUE(mn_ends(fills[0], mn_hex(theme.highlight) + ")"));
        }
        // Every text and icon op must carry that one colour, including the check and the count.
        for (const std::string& op : ops)
            if (mn_name(op) == "text" || mn_name(op) == "icon") {
                EXPECT_TRUE(mn_ends(op, mn_hex(text) + ")")) << op;
            }
        const auto rings = mn_named(ops, "stroke_rect");
        EXPECT_EQ(rings.size(), k.ring ? 1u : 0u);
        if (k.ring) {
            EXPECT_TRUE(mn_ends(rings[0], mn_hex(theme.highlight) + ")"));
        }
        // The sweep is drawn in each case except the disabled one.
        EXPECT_EQ(mn_named(ops, "sweep").size(), k.look == 2 ? 0u : 1u);
    }
}

TEST(MenuPaint, SurfaceSeparatorsAndOtherChildren) {
    for (bool contrast : {false, true}) {
        MenuScene s(false, contrast);
        // A separator and a registry-built secondary button are added after the scene's option
        // row. This tests how paint treats children that are not rows.
        const std::uint32_t sep = menu::append_separator(s.tree, s.menu);
        BuildProps props;
        props.label = mn_static("Open");
        const ElementSpec* button = registry::find_spec("btn-secondary");
        button->build(s.tree, s.menu, props);
        const auto ops = s.ops(s.menu, false);
        const Rect& m = s.tree.at(s.menu).rect;
        const Rect& r = s.tree.at(sep).rect;
        const Theme theme = s.frame.theme();
        const Palette& p = theme.palette;
        char buf[160];
        // High contrast starts with 2 surface ops, face fill then outline; otherwise with 3:
        // shadow, outer fill, inner fill.
        std::vector<std::string> head(ops.begin(), ops.begin() + (contrast ? 2 : 3));
        if (contrast) {
            std::snprintf(buf, sizeof buf, "fill_rect(%.2f,%.2f,%.2f,%.2f,8.00 %s)", m.x, m.y, m.w, m.h,
                          mn_hex(theme.button_face).c_str());
            EXPECT_EQ(head[0], buf);
            EXPECT_EQ(mn_name(head[1]), "stroke_rect");
            EXPECT_TRUE(mn_ends(head[1], mn_hex(theme.button_text) + ")"));
        } else {
            EXPECT_EQ(mn_name(head[0]), "shadow");
            // The outer fill covers the whole menu with radius 8 in gborder. The inner fill, inset
            // 1 on every side (w - 2 by h - 2) with radius 7, leaves a 1-pixel border ring.
            std::snprintf(buf, sizeof buf, "fill_rect(%.2f,%.2f,%.2f,%.2f,8.00 %s)", m.x, m.y, m.w, m.h,
                          trace_paint(p.gborder).c_str());
            EXPECT_EQ(head[1], buf);
            std::snprintf(buf, sizeof buf, "fill_rect(%.2f,%.2f,%.2f,%.2f,7.00 %s)", m.x + 1, m.y + 1, m.w - 2, m.h - 2,
                          trace_paint(p.surface_2).c_str());
            EXPECT_EQ(head[2], buf);
        }
        // The separator is drawn as a 1-high fill inset 4 on each side and 6 down. A separator at
        // x 20 and 260 wide gives a line from x 24 that is 252 wide.
        std::snprintf(buf, sizeof buf, "fill_rect(%.2f,%.2f,%.2f,1.00,0.00 %s)", r.x + 4, r.y + 6, r.w - 8,
                      mn_hex(contrast ? theme.window_text : p.border_subtle).c_str());
        EXPECT_NE(std::find(ops.begin(), ops.end(), std::string(buf)), ops.end()) << buf;
        // The button is left to the node painter, after the rows and the separator.
        const auto sep_at = std::find(ops.begin(), ops.end(), std::string(buf));
        // The button's label text shows up only after the separator fill.
        EXPECT_NE(std::find_if(sep_at, ops.end(), [](const std::string& op) { return mn_name(op) == "text"; }),
                  ops.end());
    }
    MenuScene empty;
    // A menu with no children, separate from the scene's own menu. Painting it gives only its
    // surface ops.
    const std::uint32_t bare = menu::append_root(empty.tree, 0, "edit-menu", 200, std::nullopt);
    const auto ops = empty.ops(bare, false);
    std::vector<std::string> names;
    for (const std::string& op : ops) names.push_back(mn_name(op));
    EXPECT_EQ(names, (std::vector<std::string>{"shadow", "fill_rect", "fill_rect"}));
}

// A running sweep over a bare row with keyboard focus: the danger row's band is red (its green
// and blue alike), a plain row's the glow's orange (green well above blue).
TEST(MenuPaint, DangerRowsSweepInTheDangerTint) {
    for (bool danger : {false, true}) {
        Tree t;
        const std::uint32_t m = menu::append_root(t, 0, "ctx-menu", 260, std::nullopt);
        Node bare;
        bare.tag = "menu-item";
        bare.variant = danger ? "danger" : "";
        bare.flags = flags::FOCUS | flags::FOCUS_VISIBLE;
        bare.layout.width = SizeSpec::fixed(240);
        bare.layout.height = SizeSpec::fixed(32);
        const std::uint32_t row = t.push_node(m, std::move(bare));
        // Laid out with a default Environment, while the frame below is only used for its theme
        // and effect list.
        layout::layout_tree(t, Environment{}, 400, 200);
        testing::FrameTheme frame;
        // The effect entry names this row, so paint_item draws a running sweep instead of relying
        // on the hover transition.
        frame.effects.push_back({2, row, 0.5f});
        const Rect& r = t.at(row).rect;
        testing::PixelPainter pp(r.x + r.w + 10, r.y + r.h + 10);
        const Theme theme = frame.theme();
        menu::paint_item(pp.p, t, row, theme);
        const d2d::Surface& px = pp.finish();
        std::uint32_t best = 0;
        // Scans the row's middle scanline, 4 pixels in from each edge. It keeps the pixel whose
        // top byte is largest, which is the densest part of the band.
        for (int x = int(r.x) + 4; x < int(r.x + r.w) - 4; ++x) {
            const std::uint32_t p = px.pixel(x, int(r.y + r.h / 2));
            if ((p >> 24) > (best >> 24)) best = p;
        }
        // Fails if no pixel's top byte is above 10, so the colour checks below never run on an
        // empty canvas.
        ASSERT_GT(best >> 24, 10u);
        const int g = int((best >> 8) & 0xff), b = int(best & 0xff);
        if (danger) {
            // With blue at 100, the danger band's green must stay under 129. The plain band below
            // needs green over 150.
            EXPECT_LT(g, b * 5 / 4 + 4) << std::hex << best;
        } else {
            EXPECT_GT(g, b * 3 / 2) << std::hex << best;
        }
    }
}

TEST(MenuPaint, ALongListDrawsOnlyTheRowsInView) {
    MenuScene s;
    // 30 more options after the scene's counted one make 31 rows.
    for (int i = 0; i < 30; ++i) menu::append_option(s.tree, s.menu, mn_static("Option"), std::nullopt, false);
    s.lay_out();
    const auto labels_drawn = [&](bool record) {
        std::vector<std::string> ops;
        TracePainter tp;
        // With record set, every row is painted despite the 200-high visible rect: 31 labels plus
        // one count give 32 texts.
        if (record) tp.p.record.emplace();
        tp.p.visible = Rect{0, 0, 500, 200};
        tp.p.op_trace = &ops;
        const Theme theme = s.frame.theme();
        menu::paint(tp.p, s.tree, s.menu, theme);
        return mn_named(ops, "text").size();
    };
    // The first row carries a count: two texts.
    EXPECT_EQ(labels_drawn(true), 32u);
    // Without record, only the rows meeting the 200-pixel view are drawn. The range allows for a
    // partly visible row at the edge.
    const std::size_t in_view = labels_drawn(false);
    EXPECT_GE(in_view, 5u);
    EXPECT_LE(in_view, 7u);
}

// ---- builders and catalogue states ---------------------------------------------------------------------

std::vector<std::string_view> mn_labels(const Tree& t, std::uint32_t m) {
    // Collects the label key of each row that item_indices returns, so separators are skipped and
    // each row must have a "lbl".
    std::vector<std::string_view> out;
    for (std::uint32_t r : menu::item_indices(t, m)) out.push_back(mn_key_of(t.at(*t.find_descendant(r, "lbl")).text));
    return out;
}

std::vector<bool> mn_disabled(const Tree& t, std::uint32_t m) {
    // One entry per item row, in the same order as mn_labels, true where DISABLED is set.
    std::vector<bool> out;
    for (std::uint32_t r : menu::item_indices(t, m)) out.push_back((t.at(r).flags & flags::DISABLED) != 0);
    return out;
}

TEST(EditMenu, RowsNamesAndTheCatalogueStates) {
    Tree t;
    const std::uint32_t m = edit_menu::build(t, 0, {});
    EXPECT_EQ(t.at(m).tag, "edit-menu");
    EXPECT_EQ(t.at(m).name_key, "common.edit.menu.name");
    EXPECT_EQ(t.at(m).layout.min_width, 200);
    // Three rows, a separator, then the fourth row. Each row has only a label, with no icon or
    // count.
    EXPECT_EQ(mn_child_tags(t, m),
              (std::vector<std::string_view>{"menu-item", "menu-item", "menu-item", "sep", "menu-item"}));
    EXPECT_EQ(mn_labels(t, m),
              (std::vector<std::string_view>{"common.edit.cut.label", "common.edit.copy.label",
                                             "common.edit.paste.label", "common.edit.select_all.label"}));
    for (std::uint32_t r : menu::item_indices(t, m)) {
        EXPECT_EQ(mn_child_tags(t, r), (std::vector<std::string_view>{"lbl"}));
    }
    BuildProps named;
    // A name key in the props replaces the default menu name.
    named.name_key = "common.settings.name";
    EXPECT_EQ(t.at(edit_menu::build(t, 0, named)).name_key, "common.settings.name");

    struct Case {
        std::string_view word;
        std::vector<bool> disabled;
    };
    // The rows are cut, copy, paste and select all. "empty" disables cut, copy and select all but
    // leaves paste enabled. An unknown word leaves every row enabled.
    const Case cases[] = {
        {"default", {false, false, false, false}},     {"no-selection", {true, true, false, false}},
        {"no-clipboard", {false, false, true, false}}, {"empty", {true, true, false, true}},
        {"unknown", {false, false, false, false}},
    };
    for (const Case& c : cases) {
        Tree s;
        const std::uint32_t e = edit_menu::build(s, 0, {});
        // Gives each row a hover effect plus one more entry before set_variant. This way the check
        // below can see that disabling clears a row's effects while enabled rows keep theirs.
        for (std::uint32_t r : menu::item_indices(s, e)) s.add_hover_effect(r), s.at(r).effects.push_back({2, 4, 0});
        edit_menu::set_variant(s, e, c.word);
        EXPECT_EQ(mn_disabled(s, e), c.disabled) << c.word;
        const auto rows = menu::item_indices(s, e);
        // A row's effects must be empty exactly when it is disabled.
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(s.at(rows[i]).effects.empty(), c.disabled[i]) << c.word << " row " << i;
    }
}

TEST(CtxMenu, RowsNamesAndTheCatalogueStates) {
    Tree t;
    const std::uint32_t m = ctx_menu::build(t, 0, {});
    const Node& n = t.at(m);
    EXPECT_EQ(n.name_key, "history.row_menu.menu.name");
    EXPECT_EQ(n.layout.min_width, 260);
    // The default name speaks of a file: its argument is filled.
    ASSERT_TRUE(n.name);
    // This resolves in English only because the language was restored at the end of the count
    // test.
    EXPECT_EQ(i18n::resolve_text(*n.name), "Actions for quarterly-report.xlsx");
    EXPECT_EQ(mn_rows(t, m),
              (std::vector<std::string>{"copy_path", "open_location", "-", "only_user", "only_process",
                                        "only_started_by", "-", "hide_process"}));
    BuildProps named;
    named.name_key = "history.filter.user.name";
    const std::uint32_t g = ctx_menu::build(t, 0, named);
    EXPECT_EQ(t.at(g).name_key, "history.filter.user.name");
    // With a caller's name key, no formatted default name is attached.
    EXPECT_FALSE(t.at(g).name);

    // Builds a fresh menu, applies one catalogue word, and returns the tree with the menu index so
    // each block works on its own copy.
    const auto rows_of = [](std::string_view word) {
        Tree s;
        const std::uint32_t c = ctx_menu::build(s, 0, {});
        ctx_menu::set_variant(s, c, word);
        return std::make_pair(std::move(s), c);
    };
    {
        auto [s, c] = rows_of("hover");
        const auto rows = menu::item_indices(s, c);
        // "hover" marks the second row only. Its effect pairs change to {1, 0}, while the first
        // row keeps the default pair.
        EXPECT_EQ(s.at(rows[1]).flags & flags::HOVER, flags::HOVER);
        EXPECT_EQ(testing::effect_pairs(s.at(rows[1])), (std::vector<std::pair<int, int>>{{1, 0}}));
        EXPECT_EQ(testing::effect_pairs(s.at(rows[0])), (std::vector<std::pair<int, int>>{{2, 4}}));
    }
    {
        auto [s, c] = rows_of("focus");
        EXPECT_EQ(s.at(menu::item_indices(s, c)[0]).flags, flags::FOCUS | flags::FOCUS_VISIBLE);
    }
    {
        auto [s, c] = rows_of("disabled");
        // The six rows are copy_path, open_location, the three filters and hide_process.
        // "disabled" disables the last four, and exactly those lose their effects.
        EXPECT_EQ(mn_disabled(s, c), (std::vector<bool>{false, false, true, true, true, true}));
        for (std::uint32_t r : menu::item_indices(s, c))
            EXPECT_EQ(s.at(r).effects.empty(), (s.at(r).flags & flags::DISABLED) != 0);
    }
    {
        auto [s, c] = rows_of("removed");
        // "removed" drops open_location and leaves the two separators in place.
        EXPECT_EQ(mn_rows(s, c),
                  (std::vector<std::string>{"copy_path", "-", "only_user", "only_process", "only_started_by", "-",
                                            "hide_process"}));
    }
    {
        auto [s, c] = rows_of("read-only");
        const auto rows = menu::item_indices(s, c);
        // The "read-only" word disables only hide_process, with a tooltip key. The read_only
        // history option traced above also disables the three filter rows.
        EXPECT_EQ(mn_disabled(s, c), (std::vector<bool>{false, false, false, false, false, true}));
        ASSERT_TRUE(s.at(rows[5]).tooltip);
        EXPECT_EQ(mn_key_of(*s.at(rows[5]).tooltip), "common.settings.read_only.body");
    }
}

TEST(DropdownMenu, TheBuildValueOverItsWholeRange) {
    struct Case {
        float value;
        std::optional<std::size_t> selected;
    };
    // The value is a row position. Negative, NaN, minus infinity and fractions below 1 select row
    // 0. 2.7 truncates to row 2. 3 and beyond select nothing in a three-row list.
    const Case cases[] = {
        {-1, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {0, 0},
        {0.99f, 0},
        {2.7f, 2},
        {3, std::nullopt},
        {1e30f, std::nullopt},
        {std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const Case& c : cases) {
        BuildProps p;
        for (std::string_view s : {"A", "B", "C"}) p.texts.push_back(mn_static(s));
        p.value = c.value;
        Tree t;
        const std::uint32_t l = dropdown_menu::build(t, 0, p);
        const auto rows = menu::item_indices(t, l);
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // An empty optional equals no index, so no row is expected to be on.
            const bool on = c.selected == i;
            EXPECT_EQ((t.at(rows[i]).flags & flags::SELECTED) != 0, on) << c.value << " row " << i;
            EXPECT_EQ(t.find_descendant(rows[i], "check").has_value(), on);
        }
    }
    // 2^63 is exactly representable as a float and fits in uint64, so it comes back unchanged.
    // 1e30 and infinity saturate to the maximum.
    EXPECT_EQ(dropdown_menu::selected_position(9223372036854775808.0f), 9223372036854775808ull);
    EXPECT_EQ(dropdown_menu::selected_position(1e30f), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(dropdown_menu::selected_position(std::numeric_limits<float>::infinity()),
              std::numeric_limits<std::uint64_t>::max());
}

TEST(DropdownMenu, CountsOnlyWhereExtrasSayAndAnEmptyListKeepsItsBox) {
    BuildProps p;
    for (std::string_view s : {"All", "a.exe", "b.exe", "c.exe"}) p.texts.push_back(mn_static(s));
    // The expected counts pair extras with rows by position. The first pair shows 5 on row 0, the
    // pair starting with 0 shows none on row 1, 1234 shows on row 2, and row 3 has no pair.
    p.extras = {{1, 5}, {0, 9}, {3, 1234}};
    p.name_key = "history.filter.process.name";
    Tree t;
    const std::uint32_t l = dropdown_menu::build(t, 0, p);
    const Node& n = t.at(l);
    EXPECT_EQ(n.tag, "dropdown-menu");
    EXPECT_EQ(n.name_key, "history.filter.process.name");
    EXPECT_EQ(n.interaction->kind.tag, InteractionTag::OptionList);
    EXPECT_TRUE(n.interaction->tab_stop);
    std::vector<std::string> counts;
    for (std::uint32_t r : menu::item_indices(t, l)) {
        // Every row, counted or not, joins the dropdown's interaction group.
        EXPECT_EQ(t.at(r).interaction->group, l);
        const auto c = t.find_descendant(r, "count");
        counts.push_back(c ? mn_owned(t.at(*c).text) : "-");
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"5", "-", "1,234", "-"}));

    Tree e;
    e.at(0).layout.direction = Direction::Column;
    // Empty props give the time filter's name key and no rows.
    const std::uint32_t empty = dropdown_menu::build(e, 0, {});
    EXPECT_EQ(e.at(empty).name_key, "history.filter.time.name");
    layout::layout_tree(e, Environment{}, 600, 400);
    // Even without rows, the laid-out box stays 260 wide and 14 high.
    EXPECT_EQ(e.at(empty).rect.w, 260);
    EXPECT_EQ(e.at(empty).rect.h, 14);
    EXPECT_TRUE(e.at(empty).children.empty());
}

TEST(DropdownMenu, SpecimensAreReplacedInPlace) {
    for (std::string_view word : {"with-counts", "long-name"}) {
        Tree t;
        t.at(0).layout.direction = Direction::Column;
        const std::uint32_t l = dropdown_menu::build(t, 0, {});
        // A specimen word rebuilds the rows. The dropdown keeps its node index and parent, and
        // stays the root's only child.
        dropdown_menu::set_variant(t, l, word);
        const Node& n = t.at(l);
        EXPECT_EQ(n.tag, "dropdown-menu");
        EXPECT_EQ(n.parent, 0u);
        EXPECT_EQ(t.at(0).children, (std::vector<std::uint32_t>{l}));
        const auto rows = menu::item_indices(t, l);
        ASSERT_EQ(rows.size(), 4u);
        for (std::uint32_t r : rows) {
            EXPECT_EQ(t.at(r).parent, l);
            EXPECT_EQ(t.at(r).interaction->group, l);
        }
        // In both specimens the first row is selected and has no count.
        EXPECT_EQ(t.at(rows[0]).flags, flags::SELECTED);
        EXPECT_FALSE(t.find_descendant(rows[0], "count"));
        if (word == "with-counts") {
            EXPECT_EQ(n.name_key, "history.filter.process.name");
            // "with-counts" shows a count on row 1 and gives it hover, with effect pair {1, 0}.
            // Row 2 gets keyboard focus.
            EXPECT_EQ(mn_owned(t.at(*t.find_descendant(rows[1], "count")).text), "4");
            EXPECT_EQ(t.at(rows[1]).flags, flags::HOVER);
            EXPECT_EQ(testing::effect_pairs(t.at(rows[1])), (std::vector<std::pair<int, int>>{{1, 0}}));
            EXPECT_EQ(t.at(rows[2]).flags, flags::FOCUS | flags::FOCUS_VISIBLE);
        } else {
            EXPECT_EQ(n.name_key, "history.filter.started_by.name");
            // "long-name" caps the width at 420 with scaling. Its last row has a 58-character
            // owned label and a tooltip repeating it, while row 1 has no tooltip.
            EXPECT_EQ(n.layout.max_width, 420);
            EXPECT_TRUE(n.layout.max_width_scales);
            const std::string name = mn_owned(t.at(*t.find_descendant(rows[3], "lbl")).text);
            EXPECT_EQ(name.size(), 58u);
            ASSERT_TRUE(t.at(rows[3]).tooltip);
            EXPECT_EQ(mn_owned(*t.at(rows[3]).tooltip), name);
            EXPECT_FALSE(t.at(rows[1]).tooltip);
        }
    }
    Tree t;
    const std::uint32_t l = dropdown_menu::build(t, 0, {});
    // Words that are not specimens, including the near-miss "hover-ish", leave the empty dropdown
    // with no rows.
    for (std::string_view word : {"open", "default", "hover-ish"}) dropdown_menu::set_variant(t, l, word);
    EXPECT_TRUE(t.at(l).children.empty());
}

}  // namespace
}  // namespace ft::ds
