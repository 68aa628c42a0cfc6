// The test page that the frame tests and benchmarks paint: a column of four buttons.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::testing {

// A column with a title-less stack of buttons, laid out at the environment's DPI.
struct TestPage {
    SharedTree tree = std::make_shared<Tree>();
    std::vector<std::uint32_t> buttons;

    explicit TestPage(const Environment& env, float width = 560, float height = 400) {
        Node& root = tree->at(0);
        root.layout.direction = Direction::Column;
        root.layout.padding = Sides::all(24);
        root.layout.gap = 12;
        for (const char* tag : {"btn-primary", "btn-secondary", "btn-ghost", "btn-danger"}) {
            BuildProps p;
            p.label = NodeText{NodeText::Static{"Continue"}};
            buttons.push_back(button::add(*tree, 0, p, tag));
        }
        layout::layout_tree(*tree, env, width, height);
    }
};

}  // namespace ft::ds::testing
