// Paths shown in tooltips come from the machine: any bytes must give a hinted text that, without
// the inserted word joiners and zero-width spaces, is the path again, and a tooltip that lays out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/layout.h"

namespace {

std::string without_hints(std::string s) {
    for (std::string_view mark : {std::string_view("\xE2\x81\xA0"), std::string_view("\xE2\x80\x8B")})
        for (std::size_t at; (at = s.find(mark)) != std::string::npos;) s.erase(at, mark.size());
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ft;
    if (size < 3) return 0;
    ds::Environment env;
    env.text_scale = 1.0f + static_cast<float>(data[0] & 7) * 0.25f;
    const bool limited = (data[0] & 8) != 0;
    const float room = static_cast<float>(data[1] | (data[2] << 8)) / 32.0f;  // 0 to 2048 DIPs
    const std::string path(reinterpret_cast<const char*>(data) + 3, size - 3);

    const std::string hinted = ds::tooltip::hinted_path(path, env, ds::tooltip::segment_limit(env, limited, room));
    if (without_hints(hinted) != without_hints(path)) __builtin_trap();

    ds::Tree tree;
    const std::uint32_t tip = ds::tooltip::add(tree, 0, ds::NodeText{}, true);
    ds::tooltip::path_text(tree, tip, path, env, limited, room);
    layout::layout_tree(tree, env, 2000, 4000);
    if (!(tree.at(tip).rect.w <= 360 * env.text_scale + 0.01f)) __builtin_trap();
    return 0;
}
