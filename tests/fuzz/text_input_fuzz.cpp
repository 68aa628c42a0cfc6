// Keyboard, clipboard and UI Automation text reaches the text inputs as any bytes: decoding must
// stay inside the text, valid UTF-8 must come back unchanged, a text area must never hold more
// than its maximum with a counter that agrees, and both paint passes must take any anchor and
// caret, also past the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/gpu.h"
#include "core/ui/ds/paint/record.h"
#include "plat/d2d/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ft;
    using namespace ft::ds;
    if (size < 5) return 0;
    const std::uint32_t anchor = data[0] | (data[1] << 8);
    const std::uint32_t caret = data[2] | (data[3] << 8);
    const std::uint8_t flags_byte = data[4];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);

    std::vector<char32_t> chars = inputs::to_chars(bytes);
    if (chars.size() != inputs::count_chars(bytes)) __builtin_trap();
    const std::string once = inputs::chars_to_string(std::move(chars));
    if (inputs::chars_to_string(inputs::to_chars(once)) != once) __builtin_trap();  // valid UTF-8 is a fixed point

    Tree tree;
    tree.at(0).layout.direction = Direction::Column;
    const std::uint32_t area =
        textarea::add(tree, 0, NodeText{NodeText::Static{"Why"}}, NodeText{NodeText::Static{"More"}});
    textarea::set_text(tree, area, bytes);
    const std::uint32_t n = inputs::count_chars(inputs::field_text(tree, area));
    if (n > 2000 || n != tree.at(area).caret) __builtin_trap();
    const std::string_view state = tree.at(*tree.find_descendant(area, "count")).variant;
    if ((n >= 2000) != (state == "full")) __builtin_trap();
    tree.at(area).anchor = anchor;
    tree.at(area).caret = caret;

    BuildProps props;
    props.label = NodeText{NodeText::Owned{std::string(bytes.substr(0, 300))}};
    const std::uint32_t field = input_text::build(tree, 0, props);
    tree.at(field).anchor = caret;
    tree.at(field).caret = anchor;
    const std::uint16_t f = (flags_byte & 1 ? flags::FOCUS : 0) | (flags_byte & 2 ? flags::DISABLED : 0);
    tree.at(field).flags = f;
    tree.at(area).flags = f;
    Environment env;
    env.high_contrast = (flags_byte >> 2) & 1;
    layout::layout_tree(tree, env, 400, 2000);

    // One painter on the trace back end for the whole run.
    static d2d::ScopedSettings settings(d2d::Backend::Trace, false);
    static auto painter = Painter::create(gpu::create_device(GpuDriver::Hardware).value(), false);
    if (!painter) return 0;
    motion::Transitions transitions;
    const Theme theme = theme::for_frame(env, {}, transitions);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) painter->record.emplace();
        else painter->record.reset();
        input_text::paint(*painter, tree, field, theme);
        textarea::paint(*painter, tree, area, theme);
    }
    return 0;
}
