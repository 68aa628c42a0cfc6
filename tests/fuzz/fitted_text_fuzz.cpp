// File and folder names shown in the kit are outside input: fitting them to a column and
// measuring them must give a clean result for any bytes, with the stored fonts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ui/ds/elements/data_b.h"
#include "core/ui/ds/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ft;
    if (size < 4) return 0;
    const std::uint8_t flags = data[0];
    const float room = static_cast<float>(data[1] | (data[2] << 8)) / 16.0f;  // 0 to 4096 DIPs
    const float height = static_cast<float>(data[3]) / 4.0f;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);

    const text::Style style =
        (flags & 1) ? text::Style::named(text::Style::Kind::Body) : text::Style::custom(130, 130, 400);
    if (auto r = data_b::fit_with_ellipsis(text, style, room, height)) {
        if (!(r->shift >= 0)) __builtin_trap();
    }

    ds::Tree tree;
    ds::Node n;
    n.text = ds::NodeText{ds::NodeText::Owned{text}};
    n.layout.width = ds::SizeSpec::fit();
    n.layout.height = ds::SizeSpec::fit();
    n.layout.wrap_text = (flags & 2) != 0;
    n.layout.fit_min = (flags & 4) ? 9.0f : 0.0f;
    n.layout.narrow_above_lines = (flags >> 3) & 3;
    n.layout.text_style = style;
    const auto node = tree.push_node(0, std::move(n));
    ds::Environment env;
    env.text_scale = 1.0f + static_cast<float>((flags >> 5) & 7) * 0.25f;
    layout::layout_tree(tree, env, room, 1000);
    layout::measure_text(tree, node, room, env);
    return 0;
}
