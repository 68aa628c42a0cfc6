/*
 * Holds the two theme palettes and a table that maps each token name to a reader for the matching
 * palette field. `Palette::token` finds a table entry through a by-length index built on first
 * use, then reads that field. `build_dark` sets every field. `build_light` starts from a copy of
 * `dark()` and overwrites only the fields that differ. Both palettes are built once and kept for
 * the whole process, so pointers handed out in a `TokenValue` stay valid.
 */
#include "core/ui/ds/paint/palette.h"

#include <mutex>

namespace ft::ds {

namespace {

// Shorthand for an opaque colour by default. Pass a lower alpha for translucent tokens such as the
// scrim or hover tints.
constexpr Color rgb(std::uint32_t hex, float alpha = 1.0f) { return Color::hex(hex, alpha); }

// One token: its name and how to read it from a palette.
struct TokenEntry {
    std::string_view name;
    // Plain function pointer: the macros' lambdas capture nothing, so each converts to one.
    TokenValue (*get)(const Palette&);
};

// `TokenValue` is filled positionally: kind, colour, gradient, shadow, easing, text. Each macro
// pads the slots before its own with empty values, so the member order in the header must not
// change.
#define FT_COLOR(name, field)                                                               \
    TokenEntry {                                                                            \
        name, [](const Palette& p) { return TokenValue{TokenValue::Kind::Color, p.field}; } \
    }
// Hands out the field's address rather than a copy. The result is valid only while the palette it
// was read from lives, which holds for `dark()` and `light()`.
#define FT_GRADIENT(name, field)                                                                    \
    TokenEntry {                                                                                    \
        name, [](const Palette& p) { return TokenValue{TokenValue::Kind::Gradient, {}, &p.field}; } \
    }
#define FT_SHADOW(name, field)                                                                             \
    TokenEntry {                                                                                           \
        name, [](const Palette& p) { return TokenValue{TokenValue::Kind::Shadow, {}, nullptr, &p.field}; } \
    }
#define FT_TEXT(name, field)                                                                                          \
    TokenEntry {                                                                                                      \
        name, [](const Palette& p) { return TokenValue{TokenValue::Kind::Text, {}, nullptr, nullptr, {}, &p.field}; } \
    }

// Field order of the palette.
const TokenEntry kTokens[] = {
    FT_SHADOW("sh-1", sh_1),
    FT_SHADOW("sh-2", sh_2),
    FT_SHADOW("sh-3", sh_3),
    FT_GRADIENT("surface-1", surface_1),
    FT_GRADIENT("surface-2", surface_2),
    FT_GRADIENT("gborder", gborder),
    FT_GRADIENT("gborder-quiet", gborder_quiet),
    FT_TEXT("glow-alpha", glow_alpha),
    FT_TEXT("focus", focus),
    FT_TEXT("focus-inset", focus_inset),
    FT_COLOR("accent", accent),
    FT_COLOR("accent-hover", accent_hover),
    FT_COLOR("accent-active", accent_active),
    FT_COLOR("info", info),
    FT_COLOR("success", success),
    FT_COLOR("danger", danger),
    FT_COLOR("danger-hover", danger_hover),
    FT_COLOR("danger-active", danger_active),
    FT_COLOR("warning", warning),
    FT_COLOR("bg", bg),
    FT_COLOR("header", header),
    FT_COLOR("subnav", subnav),
    FT_COLOR("card-left", card_left),
    FT_COLOR("card-right", card_right),
    FT_COLOR("card-hover", card_hover),
    FT_COLOR("input-bg", input_bg),
    FT_COLOR("control-off", control_off),
    FT_COLOR("slider-track", slider_track),
    FT_COLOR("border-main", border_main),
    FT_COLOR("border-subtle", border_subtle),
    FT_COLOR("text-primary", text_primary),
    FT_COLOR("text-secondary", text_secondary),
    FT_COLOR("text-muted", text_muted),
    FT_COLOR("btn2-bg", btn2_bg),
    FT_COLOR("btn2-border", btn2_border),
    FT_COLOR("btn2-text", btn2_text),
    FT_COLOR("glow-core", glow_core),
    FT_COLOR("glow-hot", glow_hot),
    FT_COLOR("glow-ember", glow_ember),
    FT_COLOR("surface-1-flat", surface_1_flat),
    FT_COLOR("surface-2-flat", surface_2_flat),
    FT_COLOR("focus-ring", focus_ring),
    FT_COLOR("scrim", scrim),
    TokenEntry{"ease-out",
               [](const Palette& p) {
                   // The only easing token. Its four floats are copied by value into the easing
                   // slot.
                   return TokenValue{TokenValue::Kind::Easing, {}, nullptr, nullptr, p.ease_out};
               }},
    FT_COLOR("text-on-accent", text_on_accent),
    FT_COLOR("control-border", control_border),
    FT_COLOR("accent-edge", accent_edge),
    FT_COLOR("accent-ink", accent_ink),
    FT_COLOR("thumb-edge", thumb_edge),
    FT_COLOR("icon-folder", icon_folder),
    FT_COLOR("icon-drive", icon_drive),
    FT_COLOR("hover-tint", hover_tint),
    FT_COLOR("hover-tint-danger", hover_tint_danger),
};

#undef FT_COLOR
#undef FT_GRADIENT
#undef FT_SHADOW
#undef FT_TEXT

// Must be at least the longest name in `kTokens`, because `ByLength` indexes its array by name
// length. A longer name added to the table would write past the array.
constexpr std::size_t kLongestName = 17;  // "hover-tint-danger"

// Names grouped by their length (2 to 17 bytes), so a lookup compares only names that can match.
struct ByLength {
    // Bucket `n` holds every entry whose name is exactly `n` bytes; buckets 0 and 1 stay empty.
    std::vector<const TokenEntry*> of[kLongestName + 1];
    ByLength() {
        // Keeps table order within a bucket. The pointers refer into the static `kTokens` array.
        for (const TokenEntry& t : kTokens) of[t.name.size()].push_back(&t);
    }
};

const ByLength& by_length() {
    // Built on the first lookup from any palette and shared by both themes.
    static const ByLength table;
    return table;
}

}  // namespace

std::optional<TokenValue> Palette::token(std::string_view name) const {
    // Rejects too-long names before indexing, so an 18-byte name never reads `of[18]`. An empty
    // name reaches bucket 0, finds nothing and returns none.
    if (name.size() >= kLongestName + 1) return std::nullopt;
    // Only names of equal length are compared. For example, "danger" is checked against the four
    // 6-byte names: accent, danger, header and subnav.
    for (const TokenEntry* t : by_length().of[name.size()])
        if (t->name == name) return t->get(*this);
    return std::nullopt;
}

namespace palette {

const std::vector<std::string_view>& token_names() {
    // Filled once by an immediately invoked lambda, in `kTokens` order.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const TokenEntry& t : kTokens) v.push_back(t.name);
        return v;
    }();
    return names;
}

// Each call returns a new, fully set palette. Every field is assigned here, because `build_light`
// copies this result and relies on it for the fields it leaves alone.
Palette build_dark() {
    Palette p;
    p.sh_1 = {{0, 1, 2, 0, rgb(0x000000, 0.4f), 0}, {0, 4, 12, 0, rgb(0x000000, 0.25f), 0}};
    p.sh_2 = {{0, 8, 24, 0, rgb(0x000000, 0.45f), 0}, {0, 2, 6, 0, rgb(0x000000, 0.35f), 0}};
    p.sh_3 = {{0, 24, 64, 0, rgb(0x000000, 0.6f), 0}, {0, 0, 0, 1, rgb(0xFFFFFF, 0.06f), 0}};
    p.surface_1 = Paint::linear_angle(180, {{rgb(0x1A1A1A), 0}, {rgb(0x1F1F1F), 1}});
    p.surface_2 = Paint::linear_angle(180, {{rgb(0x1F1F1F), 0}, {rgb(0x252525), 1}});
    // The gradient stops hold an offset from 0 to 1. Here accent orange sits at both ends, and a
    // faint grey band is held flat between 0.25 and 0.775.
    p.gborder = Paint::linear_angle(130,
                                    {{rgb(0xFF7A1A, 0.5f), 0},
                                     {rgb(0x3A3A3A, 0.2f), 0.25f},
                                     {rgb(0x3A3A3A, 0.2f), 0.775f},
                                     {rgb(0xFF7A1A, 0.5f), 0.95f}});
    p.gborder_quiet = Paint::linear_angle(130,
                                          {{rgb(0xFFFFFF, 0.14f), 0},
                                           {rgb(0xFFFFFF, 0.04f), 0.4f},
                                           {rgb(0xFFFFFF, 0.04f), 0.7f},
                                           {rgb(0xFFFFFF, 0.1f), 1}});
    // The text tokens are stored verbatim. The `var(--…)` references inside `focus` and
    // `focus_inset` are not resolved here.
    p.glow_alpha = "1";
    p.focus = "0 0 0 2px var(--bg), 0 0 0 4px var(--focus-ring)";
    p.focus_inset = "inset 0 0 0 2px var(--focus-ring)";
    p.accent = rgb(0xFF7A1A);
    p.accent_hover = rgb(0xE86D17);
    p.accent_active = rgb(0xD05F13);
    p.info = rgb(0x0078D4);
    p.success = rgb(0x2FA84F);
    p.danger = rgb(0xD63A3F);
    p.danger_hover = rgb(0xC8363B);
    p.danger_active = rgb(0xB32F34);
    p.warning = rgb(0xF5A524);
    p.bg = rgb(0x161616);
    p.header = rgb(0x1E1E1E);
    p.subnav = rgb(0x222222);
    p.card_left = rgb(0x202020);
    p.card_right = rgb(0x2A2A2A);
    p.card_hover = rgb(0x262626);
    p.input_bg = rgb(0x1A1A1A);
    p.control_off = rgb(0x6C6C6C);
    p.slider_track = rgb(0x6C6C6C);
    p.border_main = rgb(0x6C6C6C);
    p.border_subtle = rgb(0x2B2B2B);
    p.text_primary = rgb(0xF0F0F0);
    p.text_secondary = rgb(0x929292);
    p.text_muted = rgb(0x898989);
    p.btn2_bg = rgb(0x222222);
    p.btn2_border = rgb(0x6C6C6C);
    p.btn2_text = rgb(0xCCCCCC);
    p.glow_core = rgb(0xFFE2B8);
    p.glow_hot = rgb(0xFFA25C);
    p.glow_ember = rgb(0xB8480F);
    p.surface_1_flat = rgb(0x1C1C1C);
    p.surface_2_flat = rgb(0x222222);
    p.focus_ring = rgb(0xFF7A1A);
    p.scrim = rgb(0x000000, 0.55f);
    p.ease_out = {0.22f, 1.0f, 0.36f, 1.0f};
    p.text_on_accent = rgb(0x1A0D04);
    p.control_border = rgb(0x6C6C6C);
    // Fully transparent in dark, so the edge paints nothing. The light theme gives it a visible
    // colour.
    p.accent_edge = rgb(0x000000, 0);
    p.accent_ink = rgb(0xFF7A1A);
    p.thumb_edge = rgb(0x000000, 0);
    p.icon_folder = rgb(0xE8A04A);
    p.icon_drive = rgb(0x5AA9F0);
    p.hover_tint = rgb(0xFF7A1A, 0.08f);
    p.hover_tint_danger = rgb(0xE5484D, 0.1f);
    return p;
}

Palette build_light() {
    // Calling `dark()` here builds the dark palette first if it does not exist yet. Fields not
    // reassigned below keep the dark values: the accent, status and danger colours, the glow
    // colours, `focus`, `focus_inset`, `ease_out` and `text_on_accent`.
    Palette p = dark();  // a deep copy: the tokens marked "same" keep the dark values
    p.sh_1 = {{0, 1, 2, 0, rgb(0x000000, 0.08f), 0}, {0, 4, 12, 0, rgb(0x000000, 0.06f), 0}};
    p.sh_2 = {{0, 8, 24, 0, rgb(0x000000, 0.14f), 0}, {0, 2, 6, 0, rgb(0x000000, 0.08f), 0}};
    p.sh_3 = {{0, 24, 64, 0, rgb(0x000000, 0.22f), 0}, {0, 0, 0, 1, rgb(0x000000, 0.08f), 0}};
    p.surface_1 = Paint::linear_angle(180, {{rgb(0xFFFFFF), 0}, {rgb(0xF6F6F6), 1}});
    p.surface_2 = Paint::linear_angle(180, {{rgb(0xF6F6F6), 0}, {rgb(0xEFEFEF), 1}});
    p.gborder = Paint::linear_angle(130,
                                    {{rgb(0xFF7A1A, 0.55f), 0},
                                     {rgb(0x000000, 0.08f), 0.25f},
                                     {rgb(0x000000, 0.08f), 0.775f},
                                     {rgb(0xFF7A1A, 0.55f), 0.95f}});
    p.gborder_quiet = Paint::linear_angle(130,
                                          {{rgb(0x000000, 0.14f), 0},
                                           {rgb(0x000000, 0.06f), 0.4f},
                                           {rgb(0x000000, 0.06f), 0.7f},
                                           {rgb(0x000000, 0.12f), 1}});
    // Lower than the dark theme's "1", and stored as text like the other text tokens.
    p.glow_alpha = ".55";
    p.bg = rgb(0xE5E5E5);
    p.header = rgb(0xFFFFFF);
    p.subnav = rgb(0xDCDCDC);
    p.card_left = rgb(0xFFFFFF);
    p.card_right = rgb(0xEAEAEA);
    p.card_hover = rgb(0xF8F8F8);
    p.input_bg = rgb(0xFFFFFF);
    p.control_off = rgb(0x838383);
    p.slider_track = rgb(0x838383);
    p.border_main = rgb(0x838383);
    p.border_subtle = rgb(0xE0E0E0);
    p.text_primary = rgb(0x1C1C1C);
    p.text_secondary = rgb(0x666666);
    p.text_muted = rgb(0x666666);
    p.btn2_bg = rgb(0xEAEAEA);
    p.btn2_border = rgb(0x838383);
    p.btn2_text = rgb(0x333333);
    p.surface_1_flat = rgb(0xFAFAFA);
    p.surface_2_flat = rgb(0xF2F2F2);
    p.focus_ring = rgb(0xC2410C);
    p.scrim = rgb(0x000000, 0.25f);
    p.control_border = rgb(0x838383);
    p.accent_edge = rgb(0xB8490C);
    p.accent_ink = rgb(0xA84A07);
    p.thumb_edge = rgb(0x838383);
    p.icon_folder = rgb(0xC77A1E);
    p.icon_drive = rgb(0x0078D4);
    p.hover_tint = rgb(0xFF7A1A, 0.07f);
    p.hover_tint_danger = rgb(0xE5484D, 0.08f);
    return p;
}

// Function-local statics are initialised once even when two threads ask at once; the palettes
// live until the process ends.
const Palette& dark() {
    // Allocated and never deleted, so the reference and any `TokenValue` pointers into it stay
    // usable even while other statics are being destroyed.
    static const Palette* p = new Palette(build_dark());
    return *p;
}

const Palette& light() {
    // The first call runs `build_light`, which in turn may run the dark palette's initialiser;
    // neither initialiser calls back into this one.
    static const Palette* p = new Palette(build_light());
    return *p;
}

}  // namespace palette

}  // namespace ft::ds
