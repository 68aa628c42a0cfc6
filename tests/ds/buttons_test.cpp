// Buttons: what the constructor builds per kind, the state words, the painter's steps through the
// drawing trace, the press and colour motion, the spinning icon and the label placement.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/registry.h"
#include "ds/element_fixture.h"
#include "paint/fixture.h"

namespace ft::ds {
namespace {

using testing::TracePainter;

BuildProps props(std::optional<std::string_view> icon = std::nullopt, NodeText label = NodeText{NodeText::Static{"Save"}}) {
    BuildProps p;
    p.label = std::move(label);
    p.icon = icon;
    p.texts = {NodeText{NodeText::Static{"Saved"}}};
    p.name_key = "common.save.name";
    p.extras = {{1, 2}};
    p.value = 3;
    p.flag = true;
    return p;
}

using testing::effect_pairs;

std::vector<std::string_view> child_tags(const Tree& t, std::uint32_t n) {
    std::vector<std::string_view> out;
    for (std::uint32_t c : t.at(n).children) out.push_back(t.at(c).tag);
    return out;
}

TEST(ButtonAdd, EveryKindAsItsTableSays) {
    struct Case {
        std::string_view tag;
        ButtonKind kind;
        float min_height;
        Sides padding;
        float gap, icon;
        bool icon_last, fixed_box, half_height;
        float hc_border, grow_y;
        std::vector<std::pair<int, int>> effects;
    };
    using K = ButtonKind;
    const Case cases[] = {
        {"btn-primary", K::Primary, 40, {0, 18, 0, 18}, 8, 16, false, false, true, 1, 0, {{0, 3}, {1, 3}}},
        {"btn-primary-icon", K::Primary, 40, {0, 18, 0, 18}, 8, 16, false, false, true, 1, 0, {{0, 3}, {1, 3}}},
        {"btn-secondary", K::Secondary, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-secondary-icon", K::Secondary, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-ghost", K::Ghost, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-danger", K::Danger, 40, {1, 19, 1, 19}, 8, 16, false, false, true, 0, 0, {}},
        {"btn-icon", K::Icon, 40, {1, 1, 1, 1}, 8, 16, false, true, false, 0, 0, {{2, 4}}},
        {"btn-small", K::Small, 32, {1, 13, 1, 13}, 8, 16, false, false, true, 0, 0, {{2, 4}}},
        {"btn-link", K::Link, 40, {3, 1, 3, 1}, 6, 14, true, false, false, 0, 2, {}},
        {"btn-foo", K::Link, 40, {3, 1, 3, 1}, 6, 14, true, false, false, 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(button::kind_of(c.tag), c.kind);
        Tree t;
        const std::uint32_t b = button::add(t, 0, props("check"), c.tag);
        const Node& n = t.at(b);
        EXPECT_EQ(n.tag, c.tag);
        EXPECT_EQ(n.parent, 0u);
        ASSERT_TRUE(n.interaction);
        EXPECT_EQ(n.interaction->kind.tag, InteractionTag::Button);
        EXPECT_TRUE(n.interaction->tab_stop);
        EXPECT_FALSE(n.interaction->group);
        EXPECT_EQ(n.name_key, "common.save.name");
        EXPECT_TRUE(std::holds_alternative<NodeText::None>(n.text.value));
        EXPECT_TRUE(n.extras.empty());
        EXPECT_EQ(n.value, 0);
        EXPECT_EQ(n.layout.direction, Direction::Row);
        EXPECT_EQ(n.layout.align, Align::Center);
        EXPECT_EQ(n.layout.justify, Justify::Center);
        EXPECT_EQ(n.layout.width.kind, c.fixed_box ? SizeKind::Fixed : SizeKind::Fit);
        EXPECT_EQ(n.layout.height.kind, c.fixed_box ? SizeKind::Fixed : SizeKind::Fit);
        if (c.fixed_box) {
            EXPECT_EQ(n.layout.width.value, 40);
        }
        EXPECT_EQ(n.layout.fixed_scales_half, c.fixed_box);
        EXPECT_EQ(n.layout.min_height, c.min_height);
        EXPECT_EQ(n.layout.min_height_scales_half, c.half_height);
        EXPECT_EQ(n.layout.padding.top, c.padding.top);
        EXPECT_EQ(n.layout.padding.right, c.padding.right);
        EXPECT_EQ(n.layout.padding.bottom, c.padding.bottom);
        EXPECT_EQ(n.layout.padding.left, c.padding.left);
        EXPECT_EQ(n.layout.gap, c.gap);
        EXPECT_EQ(n.layout.hc_border, c.hc_border);
        EXPECT_EQ(n.layout.min_width, 0);
        EXPECT_TRUE(std::isinf(n.layout.max_width));
        EXPECT_EQ(n.hit_grow[0], 0);
        EXPECT_EQ(n.hit_grow[1], c.grow_y);
        EXPECT_EQ(effect_pairs(n), c.effects);

        const auto expected = c.icon_last ? std::vector<std::string_view>{"lbl", "i"} : std::vector<std::string_view>{"i", "lbl"};
        EXPECT_EQ(child_tags(t, b), expected);
        const Node& icon = t.at(*t.find_descendant(b, "i"));
        EXPECT_EQ(icon.variant, "check");
        EXPECT_EQ(icon.layout.width.kind, SizeKind::Fixed);
        EXPECT_EQ(icon.layout.width.value, c.icon);
        EXPECT_EQ(icon.layout.height.value, c.icon);
        EXPECT_TRUE(icon.layout.fixed_scales);
        EXPECT_FALSE(icon.interaction);
        const Node& label = t.at(*t.find_descendant(b, "lbl"));
        EXPECT_EQ(std::get<NodeText::Static>(label.text.value).text, "Save");
        ASSERT_EQ(label.texts.size(), 1u);
        EXPECT_TRUE(label.layout.wrap_text);
        EXPECT_TRUE(label.layout.shrinkable);
        EXPECT_EQ(label.layout.width.kind, SizeKind::Fit);
        ASSERT_TRUE(label.layout.text_style);
        EXPECT_EQ(*label.layout.text_style, c.kind == K::Small ? text::Style::custom_exact(130, 130, 500)
                                                               : text::Style::named(text::Style::Kind::Label));
    }
}

TEST(ButtonAdd, TheWizardWayGivesTheButtonAndItsLabelOnly) {
    Tree t;
    BuildProps p;
    p.label = NodeText{NodeText::Key{"setup.install.action.label", {}}};
    const std::uint32_t b = button::add(t, 0, p, "btn-primary");
    EXPECT_EQ(t.size(), 3u);  // the root, the button and its label
    EXPECT_EQ(child_tags(t, b), std::vector<std::string_view>{"lbl"});
    EXPECT_FALSE(t.at(b).name_key);
    // Without label and icon a button is a lone node.
    const std::uint32_t bare = button::add(t, 0, BuildProps{}, "btn-icon");
    EXPECT_TRUE(t.at(bare).children.empty());
}

TEST(ButtonRegistry, TheNineRecordsUseTheButtonFunctions) {
    for (std::string_view tag : {"btn-primary", "btn-secondary", "btn-ghost", "btn-danger", "btn-icon", "btn-small",
                                 "btn-link", "btn-primary-icon", "btn-secondary-icon"}) {
        const ElementSpec* spec = registry::find_spec(tag);
        ASSERT_NE(spec, nullptr) << tag;
        EXPECT_EQ(spec->paint, &button::paint);
        EXPECT_EQ(spec->set_variant, &button::set_variant);
        Tree t;
        const std::uint32_t b = spec->build(t, 0, props("loader"));
        EXPECT_EQ(t.at(b).tag, tag);
        EXPECT_EQ(t.at(b).children.size(), 2u);
        const bool own_samples = tag == "btn-icon" || tag == "btn-small" || tag == "btn-primary-icon" || tag == "btn-secondary-icon";
        EXPECT_EQ(spec->sample_for("loading"), own_samples ? "loading" : "") << tag;
        EXPECT_EQ(spec->sample_for("hover"), "");
    }
    EXPECT_EQ(button::sample_for("done"), "done");
    EXPECT_EQ(button::sample_for("back"), "back");
    EXPECT_EQ(button::sample_for("default"), "");
}

std::string_view key_of(const NodeText& t) {
    if (const auto* k = std::get_if<NodeText::Key>(&t.value)) return k->key;
    if (const auto* s = std::get_if<NodeText::Static>(&t.value)) return s->text;
    return "<none>";
}

TEST(ButtonVariant, EveryWordOnSeveralKindsWithAndWithoutAnIcon) {
    struct Case {
        std::string_view tag, word;
        bool with_icon;
        std::uint16_t flags;
        std::uint8_t cursor;
        std::vector<std::string_view> children;  // "i:<name>" or "lbl:<text>"
        std::string_view name_key;
        std::vector<std::pair<int, int>> effects, icon_effects;
    };
    const Case cases[] = {
        {"btn-secondary", "loading", false, flags::BUSY, 5, {"i:loader", "lbl:common.progress.exporting.label"}, "common.save.name", {{2, 4}}, {{6, 0}}},
        {"btn-secondary", "loading", true, flags::BUSY, 5, {"i:loader", "lbl:common.progress.exporting.label"}, "common.save.name", {{2, 4}}, {{6, 0}}},
        {"btn-primary-icon", "loading", true, flags::BUSY, 5, {"i:loader", "lbl:common.progress.saving.label"}, "common.save.name", {{0, 3}, {1, 3}}, {{6, 0}}},
        {"btn-link", "loading", false, flags::BUSY, 5, {"lbl:common.progress.exporting.label", "i:loader"}, "common.save.name", {}, {{6, 0}}},
        {"btn-small", "done", false, flags::DONE, 0, {"i:check", "lbl:help.about.copied.label"}, "common.save.name", {{2, 4}}, {}},
        {"btn-link", "done", false, flags::DONE, 0, {"lbl:help.about.copied.label", "i:check"}, "common.save.name", {}, {}},
        {"btn-icon", "checking", true, flags::BUSY | flags::DISABLED, 5, {"i:search", "lbl:Save"}, "common.save.name", {}, {{6, 0}}},
        {"btn-icon", "checking", false, flags::BUSY | flags::DISABLED, 5, {"lbl:Save"}, "common.save.name", {}, {}},
        {"btn-icon", "back", true, 0, 0, {"i:arrow-left", "lbl:Save"}, "lookup.back.action.name", {{2, 4}}, {}},
        {"btn-icon", "back", false, 0, 0, {"lbl:Save"}, "lookup.back.action.name", {{2, 4}}, {}},
        {"btn-ghost", "hover", false, flags::HOVER, 0, {"lbl:Save"}, "common.save.name", {{1, 0}}, {}},
        {"btn-primary", "hover", false, flags::HOVER, 0, {"lbl:Save"}, "common.save.name", {{0, 3}, {1, 3}}, {}},
        {"btn-primary", "disabled", true, flags::DISABLED, 0, {"i:search", "lbl:Save"}, "common.save.name", {}, {}},
        {"btn-danger", "pressed", false, flags::PRESSED, 0, {"lbl:Save"}, "common.save.name", {}, {}},
        {"btn-small", "focus", false, flags::FOCUS | flags::FOCUS_VISIBLE, 0, {"lbl:Save"}, "common.save.name", {{2, 4}}, {}},
        {"btn-small", "default", false, 0, 0, {"lbl:Save"}, "common.save.name", {{2, 4}}, {}},
        {"btn-small", "sparkle", false, 0, 0, {"lbl:Save"}, "common.save.name", {{2, 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::string(c.word) + (c.with_icon ? " with icon" : ""));
        Tree t;
        const std::uint32_t b = button::add(t, 0, props(c.with_icon ? std::optional<std::string_view>("search") : std::nullopt), c.tag);
        button::set_variant(t, b, c.word);
        const Node& n = t.at(b);
        EXPECT_EQ(n.flags, c.flags);
        EXPECT_EQ(n.cursor, c.cursor);
        EXPECT_EQ(n.name_key, c.name_key);
        EXPECT_EQ(effect_pairs(n), c.effects);
        std::vector<std::string> got, want;
        for (std::uint32_t ch : n.children) {
            const Node& part = t.at(ch);
            got.push_back(part.tag == "i" ? "i:" + std::string(part.variant) : "lbl:" + std::string(key_of(part.text)));
            if (part.tag == "i") {
                EXPECT_EQ(effect_pairs(part), c.icon_effects);
                EXPECT_EQ(part.layout.width.value, button::kind_of(c.tag) == ButtonKind::Link ? 14 : 16);
            }
        }
        for (std::string_view w : c.children) want.emplace_back(w);
        EXPECT_EQ(got, want);
    }
}

TEST(ButtonVariant, IconLabelWithoutALabelChildDropsTheText) {
    Tree t;
    const std::uint32_t b = button::add(t, 0, props("search", NodeText{}), "btn-icon");
    button::set_icon_label(t, b, "check", NodeText{NodeText::Owned{"dropped"}});
    EXPECT_EQ(child_tags(t, b), std::vector<std::string_view>{"i"});
    EXPECT_EQ(t.at(t.at(b).children[0]).variant, "check");
}

}  // namespace
}  // namespace ft::ds
