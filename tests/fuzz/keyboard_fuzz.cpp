// Random keyboard input to a kit window holding a wizard-like tree: keys with modifiers, typed
// values (surrogates and values that are no scalar included), input-method text of any bytes, key
// releases, application focus moves and now and then the handover of an identical rebuilt tree.
// After every step: the focus is none or on a shown, enabled element with an interaction and only
// it carries FOCUS; no text area is over its maximum; no field holds a character its kind refuses;
// anchor and caret lie within the text; the read-only field is unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/host.h"
#include "plat/window.h"

namespace {

using namespace ft;
using namespace ft::ds;

struct Wizard {
    Tree tree;
    std::uint32_t readonly = 0, field = 0, area = 0;
};

std::uint32_t control(Tree& t, std::uint32_t parent, InteractionTag kind, bool tab_stop = true,
                      std::optional<std::uint32_t> group = std::nullopt, std::string_view tag = {}) {
    Node n;
    n.tag = tag;
    n.interaction = Interaction{group, InteractionKind::of(kind), tab_stop};
    return t.push_node(parent, std::move(n));
}

Wizard build() {
    Wizard w;
    Tree& t = w.tree;
    Node hidden = Node{}.with_id("page-welcome");
    hidden.hidden = true;
    const std::uint32_t h = t.push_node(0, std::move(hidden));
    control(t, control(t, h, InteractionTag::Button), InteractionTag::Button);
    const std::uint32_t body = t.push_node(0, Node{}.with_id("page-options"));
    control(t, body, InteractionTag::Checkbox);
    control(t, body, InteractionTag::Toggle);
    const std::uint32_t g = control(t, body, InteractionTag::RadioGroup, false);
    for (int i = 0; i < 3; ++i) control(t, g, InteractionTag::RadioItem, i == 1, g, "rdo");
    t.at(t.at(g).children[2]).flags |= flags::DISABLED;
    Node range;
    range.interaction = Interaction{std::nullopt, InteractionKind::range(1, 10, 0, 100), true};
    t.push_node(body, std::move(range));
    w.readonly = control(t, body, InteractionTag::ReadOnlyField, true, std::nullopt, "input-text");
    t.at(w.readonly).variant = "readonly";
    inputs::set_text(t, w.readonly, inputs::to_chars("C:\\Program Files\\Ferntracker"), 0, 0);
    w.field = control(t, body, InteractionTag::TextInput, true, std::nullopt, "input-text");
    w.area = textarea::add(t, body, NodeText{NodeText::Static{"Why"}}, NodeText{});
    t.at(w.area).value = 12;
    control(t, 0, InteractionTag::Button);  // Next
    const std::uint32_t back = control(t, 0, InteractionTag::Button);
    t.at(back).flags |= flags::DISABLED;
    return w;
}

bool shown(const Tree& t, std::uint32_t n) {
    for (std::optional<std::uint32_t> at = n; at; at = t.at(*at).parent)
        if (t.at(*at).hidden) return false;
    return true;
}

void check(const Host& host, const Wizard& w) {
    const Tree& t = *host.tree;
    if (host.focus) {
        const std::uint32_t f = *host.focus;
        if (f >= t.size() || !t.at(f).interaction || (t.at(f).flags & flags::DISABLED) || !shown(t, f)) __builtin_trap();
    }
    for (std::uint32_t i = 0; i < t.size(); ++i)
        if (((t.at(i).flags & flags::FOCUS) != 0) != (host.focus == i)) __builtin_trap();
    for (const std::uint32_t n : {w.readonly, w.field, w.area}) {
        const std::vector<char32_t> chars = inputs::to_chars(inputs::field_text(t, n));
        if (t.at(n).anchor > chars.size() || t.at(n).caret > chars.size()) __builtin_trap();
        for (const char32_t c : chars) {
            const bool control_char = c < 0x20 || (c >= 0x7F && c <= 0x9F);
            if (control_char && !(n == w.area && (c == U'\t' || c == U'\n'))) __builtin_trap();
        }
        if (n == w.area && chars.size() > 12) __builtin_trap();
    }
    if (inputs::field_text(t, w.readonly) != "C:\\Program Files\\Ferntracker") __builtin_trap();
}

constexpr std::uint32_t kKeys[] = {win::VK_TAB, win::VK_RETURN, win::VK_SPACE, win::VK_ESCAPE, win::VK_LEFT,
                                   win::VK_RIGHT, win::VK_UP, win::VK_DOWN, win::VK_HOME, win::VK_END,
                                   win::VK_PRIOR, win::VK_NEXT, win::VK_BACK, win::VK_DELETE, 'A', 'Q'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host host;
    Wizard w = build();
    host.tree = std::make_shared<Tree>(std::move(w.tree));
    std::size_t i = 0;
    auto byte = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const std::uint8_t op = byte();
        switch (op % 6) {
        case 0: {  // a key with modifiers; editing keys first, as the message handling does
            const std::uint8_t k = byte();
            const std::uint32_t key = kKeys[k % std::size(kKeys)];
            const bool shift = k & 0x10, ctrl = k & 0x20;
            if (host.edit_command_for_key(key, ctrl, shift) == 2) (void)host.key_down(key, shift);
            break;
        }
        case 1:
            (void)host.key_up(byte() & 1 ? win::VK_SPACE : win::VK_RETURN);
            break;
        case 2: {
            std::uint32_t c = 0;
            for (int b = 0; b < 4; ++b) c = (c << 8) | byte();
            (void)host.char_input(op & 0x80 ? c : c & 0x1FFFFF);
            break;
        }
        case 3: {
            const std::size_t n = std::min<std::size_t>(byte() % 24, size - i);
            (void)input::insert_ime_text(*host.tree, host.focus,
                                         std::string_view(reinterpret_cast<const char*>(data + i), n));
            i += n;
            break;
        }
        case 4:
            if (op & 0x40) host.set_tree(0, build().tree);
            break;
        case 5: {  // the application focuses a control or clears the focus
            const std::uint32_t n = byte() % host.tree->size();
            const Node& node = host.tree->at(n);
            const bool ok = node.interaction && !(node.flags & flags::DISABLED) && shown(*host.tree, n);
            host.set_focus(0, ok, ok ? n : 0, op & 0x80);
            break;
        }
        }
        check(host, w);
    }
    return 0;
}
