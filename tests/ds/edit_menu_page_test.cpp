// The survey's text box with its edit menu open beside it, as the window host shows them after a
// right click on a selection: the text area focused with part of its text selected, the menu with
// Copy under the pointer. Painted in the three themes and at 144 DPI, checked like the specimens
// and compared with the reviewed images in tests/ds/golden/composite.
#include <gtest/gtest.h>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/parts.h"
#include "ds/specimen.h"

namespace ft::ds::testing {
namespace {

NodeText survey_key(std::string_view k) { return NodeText{NodeText::Key{k, {}}}; }

std::uint32_t text_box_with_edit_menu(Tree& tree) {
    Node row = parts::sized("row", SizeSpec::fit(), SizeSpec::fit(), Direction::Row);
    row.layout.gap = 12;
    const std::uint32_t r = tree.push_node(0, std::move(row));

    const std::uint32_t area =
        textarea::add(tree, r, survey_key("setup.survey.text.name"), survey_key("setup.survey.text.placeholder"));
    tree.at(area).layout.width = SizeSpec::fixed(320);
    const std::string said = "The app did what I needed for a while, but now I use a different tool for my backups.";
    // "what I needed" selected, the caret at its end.
    textarea::store_text(tree, area, said, 12, 25);
    textarea::update_counter(tree, area);
    tree.at(area).flags |= flags::FOCUS;

    const std::uint32_t menu = edit_menu::build(tree, r, BuildProps{});
    const std::vector<std::uint32_t> rows = menu::item_indices(tree, menu);
    EXPECT_EQ(rows.size(), 4u) << "Cut, Copy, Paste, Select all";
    if (rows.size() > 1) tree.at(rows[1]).flags |= flags::HOVER;
    return r;
}

TEST(Composite, TextBoxWithItsEditMenuInEveryTheme) {
    for (const SpecimenEnv env : {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true},
                                  SpecimenEnv{false, false, 1.5f}}) {
        const SpecimenResult r = render_tree(env, &text_box_with_edit_menu);
        // The menu's drop shadow reaches past the record margin, as the popup surfaces' do.
        check_image(source_dir() / "tests" / "ds" / "golden" / "composite" / ("edit-menu__" + env.name() + ".png"), env,
                    r, 48);
    }
}

}  // namespace
}  // namespace ft::ds::testing
