// The confirmation dialog: an icon tile, a title, body lines and the actions, with the "Don't show
// this again" checkbox or a list of entry rows in some of the catalogue's forms.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/elements/entry_row.h"
#include "core/ui/ds/elements/feedback.h"
#include "core/ui/ds/elements/look.h"
#include "core/ui/ds/elements/menus.h"
#include "core/ui/ds/elements/parts.h"
#include "core/ui/ds/elements/popups.h"
#include "core/ui/ds/elements/selection.h"
#include "core/ui/ds/node_paint.h"
#include "core/ui/ds/paint/text_paint.h"

namespace ft::ds::dialog_confirm {

namespace {

// The corner radii used by paint: tile_radius for the icon tile's fill, surface_radius for the
// dialog's surface.
constexpr float tile_radius = 12;
constexpr float surface_radius = 16;
// The warning tile is this amber at 14% alpha; on light themes the warning icon takes
// warning_icon_light in place of the palette's warning colour.
constexpr Color warning_amber = Color::hex(0xF5A524);
constexpr Color warning_icon_light = Color::hex(0xA86500);

// Sample data of the catalogue's dialogs.
constexpr std::string_view sample_settings_file = "ferntracker-settings-2026-03-14.json";
constexpr std::string_view sample_folder = "Projects";
constexpr std::string_view sample_program_folder = "Program Files";
constexpr std::string_view sample_target_path = "D:\\Ferntracker\\History";
// Byte multipliers for the sample sizes: the move dialog's 212 * mib is 222,298,112 bytes and its
// 93 * gib limit is 93 × 1,073,741,824.
constexpr std::uint64_t mib = 1024ull * 1024;
constexpr std::uint64_t gib = 1024ull * mib;

// One sample row of the hidden-processes list; `hidden` chooses the row's state label and which of
// the show or hide buttons it gets.
struct SampleProcess {
    std::string_view name;
    bool hidden;
};
constexpr SampleProcess sample_processes[] = {
    {"backup-agent.exe", true},
    {"sync-helper.exe", true},
    {"photo-indexer.exe", false},
};

using parts::key;

// A spacer: no tag, no text, a fixed size.
Node spacer(float height, bool scales) { return parts::fixed_box({}, 1, height, scales); }

// The body texts: 13 px raised to 14, wrapping.
text::Style body_style() { return text::Style::custom(130, 145, 400); }

// Moves the last `count` children of the node before its last two children (the 24 px spacer and
// the actions), keeping their order.
void move_before_actions(Tree& tree, std::uint32_t node, std::size_t count) {
    // Example: after add_body the dialog holds tile, spacer 14, title, spacer 6, body box, spacer
    // 24, actions; pushing a spacer and a checkbox gives nine children, and rotating the last four
    // by two leaves …, spacer 14, checkbox, spacer 24, actions. With fewer than count + 2 children
    // nothing moves, so the iterators never step before begin.
    std::vector<std::uint32_t>& c = tree.at(node).children;
    if (c.size() < count + 2) return;
    std::rotate(c.end() - static_cast<std::ptrdiff_t>(count + 2), c.end() - static_cast<std::ptrdiff_t>(count),
                c.end());
}

// Depends on add_body's child order; a child added before the body box shifts this index, and at()
// throws on a dialog with fewer than five children.
std::uint32_t body_box(const Tree& tree, std::uint32_t dialog) {
    // The body box is the column after the 6 px spacer: the fifth child.
    return tree.at(dialog).children.at(4);
}

// The tone's colours: the tile fill, the icon, the title text and the body text.
struct Colours {
    Color tile, icon, title, body;
};

// High contrast ignores the tone and uses system button colours throughout; Info, and any tone the
// switch does not return for, falls through to the orange tile and accent ink icon.
Colours colours_of(DialogTone tone, const Theme& theme) {
    if (look::high_contrast(theme)) return {theme.button_face, theme.button_text, theme.button_text, theme.button_text};
    const Palette& p = theme.palette;
    switch (tone) {
    case DialogTone::Danger:
        return {look::with_alpha(look::alert_red, 0.14f), p.danger, p.text_primary, p.text_secondary};
    case DialogTone::Warning:
        return {look::with_alpha(warning_amber, 0.14f), look::light(theme) ? warning_icon_light : p.warning,
                p.text_primary, p.text_secondary};
    case DialogTone::Info: break;
    }
    return {look::with_alpha(look::glow_orange, 0.14f), p.accent_ink, p.text_primary, p.text_secondary};
}

// Reverses tone_word on the dialog's stored variant; any other word, the empty one included,
// paints as Info.
DialogTone tone_of(std::string_view variant) {
    if (variant == "danger") return DialogTone::Danger;
    if (variant == "warning") return DialogTone::Warning;
    return DialogTone::Info;
}

TextArg folder_arg(std::string_view name) { return TextArg::text("folder", std::string(name)); }

// The hidden-processes list: the hint or the save error over three entry rows, closed only.
void fill_with_list(Tree& tree, std::uint32_t dialog) {
    Node& d = tree.at(dialog);
    // Widens the dialog from add_body's 380 to 440 for the entry rows.
    d.layout.width = SizeSpec::fixed(440);

    const std::uint32_t box = body_box(tree, dialog);
    // The slot starts with two blank alternatives; once the hint and the save-error message are
    // pushed, the blanks are taken out so those two are left as its alternatives, and index 0 then
    // shows the hint.
    const std::uint32_t slot =
        slot::add(tree, box, {SlotAlt{SlotAlt::Blank{}}, SlotAlt{SlotAlt::Blank{}}}, 0, SizeKind::Fill, 0);
    // Copied by value, because the slot's child vector is changed by the pushes and erases below.
    const std::vector<std::uint32_t> blanks = tree.at(slot).children;
    Node hint = parts::text("hint", key("options.hidden.card.hint"), body_style(), true);
    hint.layout.width = SizeSpec::fill();
    tree.push_node(slot, std::move(hint));
    inline_message::add(tree, slot, Tone::Error, key("common.error.save_failed.body"), std::nullopt, false,
                        SizeKind::Fill);
    std::vector<std::uint32_t>& alternatives = tree.at(slot).children;
    for (std::uint32_t b : blanks) {
        alternatives.erase(std::remove(alternatives.begin(), alternatives.end(), b), alternatives.end());
        // Clearing the parent detaches each blank; the node stays in the tree but no longer
        // belongs to the slot.
        tree.at(b).parent.reset();
    }
    slot::select(tree, slot, 0);

    // The spacer and the list are pushed at the end and then moved, together, in front of the 24
    // px spacer and the actions.
    tree.push_node(dialog, spacer(14, false));
    const std::uint32_t list =
        tree.push_node(dialog, parts::sized("entry-list", SizeSpec::fill(), SizeSpec::fit(), Direction::Column));
    move_before_actions(tree, dialog, 2);

    // Hidden processes get the "hidden" label and a Show button, the others "shown" and a Hide
    // button; the button's accessible name carries the process name, and the opposite label is
    // passed last.
    for (const SampleProcess& s : sample_processes) {
        const std::uint32_t row = entry_row::build(tree, list, BuildProps{});
        const TextArg process = TextArg::text("process", std::string(s.name));
        if (s.hidden)
            entry_row::append_with_button(tree, row, s.name, "options.hidden.hidden.label", "options.hidden.show.label",
                                          key("options.hidden.show.name", {process}), "options.hidden.hide.label");
        else
            entry_row::append_with_button(tree, row, s.name, "options.hidden.shown.label", "options.hidden.hide.label",
                                          key("options.hidden.hide.name", {process}), "options.hidden.show.label");
        tree.at(row).layout.width = SizeSpec::fill();
    }

    // Removes the Cancel button (btn-secondary) from the actions, so the list form closes with its
    // one confirm button, here Close.
    if (const auto actions = tree.find_descendant(dialog, "actions")) {
        std::vector<std::uint32_t>& buttons = tree.at(*actions).children;
        const auto cancel = std::find_if(buttons.begin(), buttons.end(),
                                         [&](std::uint32_t b) { return tree.at(b).tag == "btn-secondary"; });
        if (cancel != buttons.end()) {
            tree.at(*cancel).parent.reset();
            buttons.erase(cancel);
        }
    }
}

// Builds the dialog a catalogue word stands for under the tree's root; false for a word that
// names none.
bool build_word(Tree& tree, std::string_view word) {
    // Each form is added under the root (parent 0) as one new child; set_variant relies on this to
    // find it after the root's previous children.
    if (word == "move") {
        add_body(tree, 0, DialogTone::Info, "folder", key("options.storage.move_confirm.title"),
                 {key("options.storage.move_confirm.body",
                      {TextArg::size("size", 212 * mib), TextArg::text("path", std::string(sample_target_path))}),
                  key("options.storage.move_confirm_limit.body", {TextArg::size("limit", 93 * gib)})},
                 key("options.storage.move.label"));
    } else if (word == "lock") {
        add_body_with_dont_show(tree, "lock", key("tracked.lock.confirm.title", {folder_arg(sample_folder)}),
                                {key("tracked.lock.confirm.body"), key("tracked.lock.confirm_note.body")},
                                key("tracked.lock.confirm_lock.label"));
    } else if (word == "unlock") {
        const auto [dialog, box] =
            add_body_with_dont_show(tree, "lock-open", key("tracked.unlock.confirm.title", {folder_arg(sample_folder)}),
                                    {key("tracked.unlock.confirm.body")}, key("tracked.unlock.confirm_unlock.label"));
        // The unlock form starts with its checkbox ticked.
        tree.at(box).flags |= flags::ON;
    } else if (word == "alerts-on") {
        const auto [dialog, box] = add_body_with_dont_show(
            tree, "bell-ring", key("tracked.alerts_on.confirm.title", {folder_arg(sample_folder)}),
            {key("tracked.alerts_on.confirm.body")}, key("tracked.alerts_on.confirm_on.label"));
        // The alerts-on form shows its checkbox with a visible focus ring.
        tree.at(box).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
    } else if (word == "alerts-off") {
        add_body_with_dont_show(tree, "bell-off", key("tracked.alerts_off.confirm.title", {folder_arg(sample_folder)}),
                                {key("tracked.alerts_off.confirm.body")}, key("tracked.alerts_off.confirm_off.label"));
    } else if (word == "warning") {
        add_body(tree, 0, DialogTone::Warning, "alert",
                 key("tracked.lock_warn.confirm.title", {folder_arg(sample_program_folder)}),
                 {key("tracked.lock_warn.program.body"), key("tracked.lock_warn.confirm_note.body")},
                 key("tracked.lock_warn.confirm_lock.label"));
    } else if (word == "warning-alerts") {
        add_body(tree, 0, DialogTone::Warning, "alert",
                 key("tracked.alerts_on.confirm.title", {folder_arg(sample_program_folder)}),
                 {key("tracked.alerts_warn.confirm.body")}, key("tracked.alerts_on.confirm_on.label"));
    } else if (word == "remove-records") {
        add_body(tree, 0, DialogTone::Danger, "trash", key("options.storage.prune_confirm.title"),
                 {key("options.storage.prune_confirm.body",
                      {TextArg::size("limit", 100 * mib), TextArg::integer("count", 67837)})},
                 key("options.storage.remove_records.label"));
    } else if (word == "with-list") {
        // The list form has no body lines; fill_with_list supplies the hint, the list and the
        // single Close action.
        const std::uint32_t dialog = add_body(tree, 0, DialogTone::Info, "eye-off", key("options.hidden.card.label"),
                                              {}, key("common.action.close.label"));
        fill_with_list(tree, dialog);
    } else {
        return false;
    }
    return true;
}

}  // namespace

// The word is stored as the dialog's variant and read back in paint through tone_of.
std::string_view tone_word(DialogTone tone) {
    switch (tone) {
    case DialogTone::Danger: return "danger";
    case DialogTone::Warning: return "warning";
    case DialogTone::Info: break;
    }
    return "info";
}

std::uint32_t add_body(Tree& tree, std::uint32_t parent, DialogTone tone, std::string_view icon, NodeText title,
                       const std::vector<NodeText>& body, NodeText confirm) {
    // The children are pushed in a fixed order (tile, 14 px spacer, title, 6 px spacer, body box,
    // 24 px spacer, actions), which body_box and move_before_actions rely on.
    Node d = parts::sized("dialog-confirm", SizeSpec::fixed(380), SizeSpec::fit(), Direction::Column);
    d.layout.fixed_scales = true;
    d.layout.padding = Sides::all(25);
    d.layout.padding_growth = Sides::all(24);
    d.variant = tone_word(tone);
    const std::uint32_t dialog = tree.push_node(parent, std::move(d));

    Node tile = parts::fixed_box("tile", 40, 40, true);
    tile.layout.direction = Direction::Row;
    tile.layout.align = Align::Center;
    tile.layout.justify = Justify::Center;
    const std::uint32_t t = tree.push_node(dialog, std::move(tile));
    tree.push_node(t, parts::icon("i", icon, 20));

    tree.push_node(dialog, spacer(14, false));
    Node head = parts::text("title", std::move(title), text::Style::custom(160, 130, 600), true);
    head.layout.width = SizeSpec::fill();
    head.layout.emphasis_weight = 800;
    tree.push_node(dialog, std::move(head));
    tree.push_node(dialog, spacer(6, false));

    // One wrapping text node per body line, 8 px apart; an empty body leaves this box empty but
    // keeps it in the order.
    Node box = parts::sized({}, SizeSpec::fill(), SizeSpec::fit(), Direction::Column);
    box.layout.gap = 8;
    const std::uint32_t lines = tree.push_node(dialog, std::move(box));
    for (const NodeText& line : body) {
        Node b = parts::text("body", line, body_style(), true);
        b.layout.width = SizeSpec::fill();
        tree.push_node(lines, std::move(b));
    }

    tree.push_node(dialog, spacer(24, true));
    Node a = parts::sized("actions", SizeSpec::fill(), SizeSpec::fit(), Direction::Row);
    a.layout.gap = 8;
    a.layout.justify = Justify::End;
    a.layout.wrap = true;
    const std::uint32_t actions = tree.push_node(dialog, std::move(a));
    // Cancel is added before the confirm button, and the row is justified to the end; only the
    // Danger tone gets the btn-danger confirm.
    BuildProps cancel;
    cancel.label = key("common.action.cancel.label");
    button::add(tree, actions, cancel, "btn-secondary");
    BuildProps ok;
    ok.label = std::move(confirm);
    button::add(tree, actions, ok, tone == DialogTone::Danger ? "btn-danger" : "btn-primary");
    return dialog;
}

// Gives the checkbox the "dont-show" key and makes it and its "txt" label fill the width, with the
// label wrapping so a long translation breaks lines instead of widening the dialog.
std::uint32_t add_dont_show(Tree& tree, std::uint32_t parent) {
    BuildProps props;
    props.label = key("common.dialog.dont_show.label");
    props.name_key = "common.dialog.dont_show.label";
    const std::uint32_t box = checkbox::build(tree, parent, props);
    Node& c = tree.at(box);
    c.layout.width = SizeSpec::fill();
    c.key = std::make_shared<const std::string>("dont-show");
    if (const auto label = tree.find_descendant(box, "txt")) {
        Node& l = tree.at(*label);
        l.layout.width = SizeSpec::fill();
        l.layout.wrap_text = true;
    }
    return box;
}

// Always uses the Info tone; it returns the dialog and the checkbox so that callers can set the
// checkbox's flags.
std::pair<std::uint32_t, std::uint32_t> add_body_with_dont_show(Tree& tree, std::string_view icon, NodeText title,
                                                                const std::vector<NodeText>& body, NodeText confirm) {
    const std::uint32_t dialog = add_body(tree, 0, DialogTone::Info, icon, std::move(title), body, std::move(confirm));
    // The spacer and checkbox are appended after the actions and then rotated in front of the 24
    // px spacer and the actions.
    tree.push_node(dialog, spacer(14, false));
    const std::uint32_t box = add_dont_show(tree, dialog);
    move_before_actions(tree, dialog, 2);
    return {dialog, box};
}

// The default specimen: the Info-toned backup restore confirmation with the sample settings file
// name.
std::uint32_t build(Tree& tree, std::uint32_t parent, const BuildProps&) {
    return add_body(tree, parent, DialogTone::Info, "download",
                    key("options.backup.confirm.title", {TextArg::text("file", std::string(sample_settings_file))}),
                    {key("options.backup.confirm.body")}, key("options.backup.replace.label"));
}

// "focus-cancel" only flags the existing Cancel button. Any other word builds its form as a new
// root child, found at index `before` (the root's child count before building), and parts::adopt
// moves it over the specimen; for an unknown word nothing changes.
void set_variant(Tree& tree, std::uint32_t node, std::string_view word) {
    if (word == "focus-cancel") {
        if (const auto cancel = tree.find_descendant(node, "btn-secondary"))
            tree.at(*cancel).flags |= flags::FOCUS | flags::FOCUS_VISIBLE;
        return;
    }
    // The new form is built in this tree and moved over the specimen, not copied from a scratch
    // tree: a copy would lose the list's shown alternative and its buttons' names.
    const std::size_t before = tree.at(0).children.size();
    if (!build_word(tree, word)) return;
    parts::adopt(tree, node, tree.at(0).children.at(before));
}

// Paints the surface first and chooses colours from the variant's tone. It then walks the
// descendants, skipping index 0 (the dialog itself), to draw titles, body texts and tiles, and
// finally paints the children through paint_node.
void paint(Painter& painter, const Tree& tree, std::uint32_t node, const Theme& theme) {
    const Node& d = tree.at(node);
    menu::paint_surface(painter, d.rect, surface_radius, theme, theme.palette.sh_3);
    const Colours c = colours_of(tone_of(d.variant), theme);

    const std::vector<std::uint32_t> all = tree.descendants(node);
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::uint32_t k = all[i];
        const Node& n = tree.at(k);
        if (n.tag == "title") {
            paint::node_text(painter, tree, k, c.title, 0);
        } else if (n.tag == "body") {
            // Body texts are painted through paint_scroll, which is given the dialog node as well
            // as the text.
            paint_scroll(painter, tree, node, k, c.body);
        } else if (n.tag == "tile") {
            painter.fill_rect(n.rect, tile_radius, Paint::solid(c.tile));
            const auto icon = tree.find_descendant(k, "i");
            // The icon is drawn only when the "i" node's variant holds a name.
            if (icon && !tree.at(*icon).variant.empty())
                painter.icon(tree.at(*icon).variant, tree.at(*icon).rect, c.icon);
        }
    }
    for (std::uint32_t child : d.children) paint::paint_node(painter, tree, child, theme, paint::current_scope());
}

}  // namespace ft::ds::dialog_confirm
