// Text measurement for the measure pass, and the caches that keep laid-out texts: the node's own
// layout with its key, the tree's text cache and the UI thread's measured-text cache, which takes
// the layouts nodes give up and hands them to nodes that need the same text again.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_set>

#include "core/i18n/catalog.h"
#include "core/i18n/languages.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/layout_math.h"
#include "core/ui/ds/siphash.h"
#include "plat/text.h"

namespace ft::layout {

using ds::Node;
using ds::SipHasher;

namespace {

// Passed to undo_fitting as the width when a layout has no max width, both when one is taken from
// the tree's cache and when one is stored in the thread's cache.
constexpr float kNoWrapWidth = 1000000.0f;

// A named kind is described by its kind alone, so equality and the key hash look at the other
// style fields only for the two custom kinds.
bool named(const text::Style& s) {
    return s.kind != text::Style::Kind::Custom && s.kind != text::Style::Kind::CustomExact;
}

// Kinds must agree. Named kinds then match whatever their other fields hold, while custom kinds
// compare every field, which keeps equality in step with TextCacheKeyHash.
bool same_style(const text::Style& a, const text::Style& b) {
    if (a.kind != b.kind) return false;
    return named(a) || a == b;
}

// Each thread seeds one engine once, so every TextCacheKeyHash built on that thread draws new
// SipHash keys from the same stream.
std::uint64_t random_word() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

// ---- UTF-8 and words ----------------------------------------------------------------------------

// The code point at byte i and its length; bytes that are not text are U+FFFD by the codec's rule.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    // Callers advance by the returned length, so a loop over the string always moves forward by at
    // least the codec's step.
    const text::Utf8Step step = text::decode_utf8(s, i);
    return {step.code_point, step.length};
}

// The code points words_of treats as white space: the ASCII controls from tab to carriage return,
// space, and the listed Unicode separators.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Code points in these ranges make has_cjk true, which keeps a word out of the shrink-to-fit
// check.
bool breaks_anywhere(char32_t c) {
    return (c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Byte ranges of the pieces between white space.
std::vector<std::pair<std::size_t, std::size_t>> words_of(std::string_view s) {
    // Returns maximal runs of non-space code points as byte offsets. For example, "ab  c" gives
    // (0,2) and (4,5). An empty or all-space string gives no ranges.
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t i = 0, start = 0;
    bool in_word = false;
    while (i < s.size()) {
        const auto [c, len] = decode(s, i);
        if (is_space(c)) {
            if (in_word) out.emplace_back(start, i);
            in_word = false;
        } else if (!in_word) {
            start = i;
            in_word = true;
        }
        i += len;
    }
    // A word that runs to the end of the string has no closing space, so it is closed here.
    if (in_word) out.emplace_back(start, s.size());
    return out;
}

bool has_cjk(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, len] = decode(s, i);
        if (breaks_anywhere(c)) return true;
        i += len;
    }
    return false;
}

// ---- node texts ---------------------------------------------------------------------------------

struct Resolved {
    // The display text, and the name ranges that only catalog texts carry.
    std::string text;
    text::NameRanges ranges;
};

// Key texts are formatted from the catalogs in the current language and keep their name ranges.
// Every other text goes through resolve_text and gets no ranges.
Resolved resolve(const ds::NodeText& t) {
    if (const auto* key = std::get_if<ds::NodeText::Key>(&t.value)) {
        i18n::FormattedText f = i18n::t_args_names(
            catalog::catalogs(), i18n::current_language.load(std::memory_order_relaxed), key->key, key->args);
        return {std::move(f.text), std::move(f.names)};
    }
    return {i18n::resolve_text(t), {}};
}

text::Style style_of(const Node& n) {
    // A node without its own style is measured as Body.
    return n.layout.text_style.value_or(text::Style::named(text::Style::Kind::Body));
}

bool entry_matches(const ds::CachedLayout& e, const Resolved& r, std::optional<float> max_width,
                   std::uint64_t generation) {
    // The generation check is `>=`, so an entry laid out before the environment's current
    // generation never matches.
    return e.text == r.text && e.ranges == r.ranges && e.max_width == max_width && e.layout.generation >= generation;
}

// Takes a matching entry out of a list (the last entry moves into its place).
std::optional<ds::CachedLayout> take(std::vector<ds::CachedLayout>& list, const Resolved& r,
                                     std::optional<float> max_width, std::uint64_t generation) {
    // Returns the first match. Swap-removal keeps removal constant-time, but the list does not
    // keep its order.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!entry_matches(list[i], r, max_width, generation)) continue;
        ds::CachedLayout out = std::move(list[i]);
        if (i + 1 != list.size()) list[i] = std::move(list.back());
        list.pop_back();
        return out;
    }
    return std::nullopt;
}

// The text scale at which the node's widest word fits the room (shrink to fit).
float fitted_scale_for(Node& n, const std::string& text, float r, const Environment& env) {
    // Memoised in fit_cache by text, room, text scale and generation. Otherwise it steps the
    // scaled size down by 1 from s*t until the widest word fits within r + 0.5 or fit_min is
    // reached. For example, with s = 1, t = 14 and fit_min = 10, it tries 14, 13, 12 and so on,
    // and returns 12/14 if 12 fits. With no eligible words, or r <= 0, it returns s.
    const float s = env.text_scale;
    if (n.fit_cache && n.fit_cache->text == text && n.fit_cache->width == r && n.fit_cache->text_scale == s &&
        n.fit_cache->generation == env.generation)
        return n.fit_cache->fitted;
    const text::Style style = style_of(n);
    // Without an explicit text style, the size used is 14 rather than Body's font size.
    const float t = n.layout.text_style ? style.font_spec().size : 14.0f;
    std::vector<std::string_view> words;
    for (auto [a, b] : words_of(text)) {
        const std::string_view w(text.data() + a, b - a);
        if (!has_cjk(w)) words.push_back(w);
    }
    float z = s * t;
    const float lowest = s * n.layout.fit_min;
    while (z > lowest && r > 0 && !words.empty()) {
        Environment shrunk = env;
        shrunk.text_scale = z / t;
        float widest = 0;
        for (std::string_view w : words) {
            const auto m = text::layout_styled_cached(w, style, shrunk, std::nullopt, false, {}, 0);
            if (m) widest = fmax_nan(widest, m->width);
        }
        // Written as a negation, so a NaN width also ends the search.
        if (!(widest > r + 0.5f)) break;
        // Clamping to lowest makes fit_min itself the last size tried.
        z = fmax_nan(z - 1.0f, lowest);
    }
    const float fitted = z / t;
    n.fit_cache = ds::FitCache{text, env.generation, r, s, fitted};
    return fitted;
}

}  // namespace

// ---- keys ---------------------------------------------------------------------------------------

}  // namespace ft::layout

namespace ft::ds {

bool TextCacheKey::operator==(const TextCacheKey& o) const {
    // Style goes through same_style, so keys that differ only in the unused fields of a named
    // style are equal, matching the hash.
    return tag == o.tag && wrap == o.wrap && text == o.text && layout::same_style(style, o.style);
}

// Every hasher gets fresh random keys. A map rebuilt with a new hasher therefore spreads its keys
// differently from the one it replaces.
TextCacheKeyHash::TextCacheKeyHash() : k0(layout::random_word()), k1(layout::random_word()) {}

std::size_t TextCacheKeyHash::operator()(const TextCacheKey& k) const {
    // The 0xFF bytes close the variable-length tag and text, so that moving bytes between the two
    // fields changes the hash input.
    layout::SipHasher h(k0, k1);
    h.write(k.tag.data(), k.tag.size());
    h.write_u8(0xFF);
    h.write_u8(static_cast<std::uint8_t>(k.style.kind));
    // Custom-style fields are hashed only when equality compares them. Keys that compare equal
    // must hash alike.
    if (!layout::named(k.style)) {
        h.write_u16(k.style.size_tenths);
        h.write_u16(k.style.line_height_hundredths);
        h.write_u16(k.style.weight);
        h.write_u8(k.style.tabular);
        h.write_u8(k.style.fixed_size);
        h.write_u8(k.style.italic);
    }
    h.write_u8(k.wrap);
    h.write(k.text.data(), k.text.size());
    h.write_u8(0xFF);
    return static_cast<std::size_t>(h.finish());
}

}  // namespace ft::ds

namespace ft::layout {

float snap_length(float v, float dpi_scale) {
    // Rounds v up to a multiple of 1/(dpi_scale*64). The 0.001 keeps float noise just above a grid
    // step from rounding up. For example, at scale 1, 10.01 becomes ceil(640.639)/64 = 10.015625.
    const float n = dpi_scale * 64.0f;
    return std::ceil(v * n - 0.001f) / n;
}

float laid_out_width(const text::TextLayout& l) {
    // For a single line split into pieces, each piece is snapped separately. The sum can be wider
    // than snapping the total would give.
    if (!l.pieces.empty() && l.line_count == 1) {
        float sum = 0;
        for (float p : l.pieces) sum += snap_length(p, l.dpi_scale);
        return sum;
    }
    return snap_length(l.width, l.dpi_scale);
}

std::optional<text::LayoutMeasure> text_width(const ds::NodeText& alternative, const text::Style& style,
                                              const Environment& env, std::optional<float> max_width, bool wrap,
                                              std::uint16_t emphasis_weight) {
    const Resolved r = resolve(alternative);
    return text::layout_styled_cached(r.text, style, env, max_width, wrap, r.ranges, emphasis_weight);
}

Size measure_text(Tree& tree, std::uint32_t node, float room, const Environment& env) {
    // Measures the node's main text at the given room, reusing or replacing its own layout, then
    // widens or heightens the result for its alternative texts.
    Node& n = tree.at(node);
    const float s = env.text_scale;
    float r = room;

    // 1. Shrink to fit.
    Resolved resolved = resolve(n.text);
    float fitted = s;
    // Shrinking runs only when fit_min is set. A fitted scale equal to the environment's scale
    // counts as no shrink.
    if (n.layout.fit_min > 0) fitted = fitted_scale_for(n, resolved.text, r, env);
    // Zero means unshrunk. The value is both part of the reuse check and the condition for handing
    // the old layout to the thread's cache.
    const float shrink = fitted != s ? fitted : 0.0f;

    // 2–4. Style, text and wrap width.
    const text::Style style = style_of(n);
    const bool wrap = n.layout.wrap_text;
    const std::uint16_t emphasis = n.layout.emphasis_weight;
    // If the text at the full room takes more lines than narrow_above_lines, the room is cut by
    // 10. The smaller r then serves as the wrap width and as the width a wrapped text is widened
    // to.
    if (wrap && n.layout.narrow_above_lines > 0) {
        const auto probe =
            text::layout_styled_cached(resolved.text, style, env, fmax_nan(r, 1.0f), true, resolved.ranges, emphasis);
        if (probe && probe->line_count > n.layout.narrow_above_lines) r -= 10.0f;
    }
    const float w = fmax_nan(r, 1.0f);
    // Unwrapped text has no max width, and cache entries compare this optional value exactly.
    const std::optional<float> max_width = wrap ? std::optional<float>(w) : std::nullopt;

    // 5. The node's own layout still holds.
    const bool reuse = n.layout_key && n.layout_key->text == resolved.text && n.layout_key->ranges == resolved.ranges &&
        n.layout_key->max_width == max_width && n.fitted_scale == shrink && n.text_layout &&
        n.text_layout->generation >= env.generation;
    if (!reuse) {
        // 6. A layout from the caches, or a new one.
        std::optional<text::TextLayout> layout;
        // Cache keys do not hold the scale, so shrunk layouts are always built directly and never
        // come from either cache.
        if (shrink > 0) {
            Environment shrunk = env;
            shrunk.text_scale = shrink;
            auto made =
                text::layout_styled_direct(resolved.text, style, shrunk, max_width, wrap, resolved.ranges, emphasis);
            if (made.ok()) layout = std::move(made).value();
        } else {
            ds::TextCacheKey key{n.tag, style, wrap, resolved.text};
            // The tree's cache is consulted only while its environment matches the current one.
            if (tree.text_cache && tree.text_cache->env.same(ds::TextEnv::of(env)) && !tree.text_cache->map.empty()) {
                auto it = tree.text_cache->map.find(key);
                if (it != tree.text_cache->map.end()) {
                    if (auto e = take(it->second, resolved, max_width, env.generation)) {
                        layout = std::move(e->layout);
                        text::undo_fitting(*layout, max_width.value_or(kNoWrapWidth));
                    }
                }
            }
            if (!layout) {
                // Syncing first drops entries laid out for another environment. Taking an entry
                // leaves its seq in the order queue, and pruning skips it later.
                MeasuredTextCache& cache = thread_text_cache();
                sync_text_cache(cache, env);
                auto it = cache.map.find(key);
                if (it != cache.map.end()) {
                    if (auto e = take(it->second, resolved, max_width, env.generation)) {
                        layout = std::move(e->layout);
                        if (it->second.empty()) cache.map.erase(it);
                        --cache.live;
                    }
                }
            }
            // If building fails, the node is left with no layout and its text measures 0 by 0.
            if (!layout) {
                auto made =
                    text::layout_styled_direct(resolved.text, style, env, max_width, wrap, resolved.ranges, emphasis);
                if (made.ok()) layout = std::move(made).value();
            }
        }

        // 7–8. Install; the layout given up goes to the thread's cache unless it was shrunk.
        std::optional<text::TextLayout> previous = std::move(n.text_layout);
        std::optional<ds::LayoutKey> previous_key = std::move(n.layout_key);
        const float previous_scale = n.fitted_scale;
        n.text_layout = std::move(layout);
        n.layout_key = ds::LayoutKey{resolved.text, resolved.ranges, max_width};
        n.fitted_scale = shrink;
        // The old layout keeps its own text and width key but is filed under the node's current
        // tag, style and wrap. Shrunk layouts are not kept.
        if (previous && previous_key && previous_scale == 0) {
            ds::TextCacheKey key{n.tag, style, wrap, previous_key->text};
            cached_text_layout(std::move(key), std::move(*previous_key), std::move(*previous), env);
        }
    }

    // 9. The text's size.
    float text_w = 0, text_h = 0;
    if (n.text_layout) {
        const text::TextLayout& l = *n.text_layout;
        text_w = laid_out_width(l);
        // A wrapped text of two or more lines claims the whole room, not just its widest line.
        if (wrap && l.line_count >= 2) text_w = fmax_nan(text_w, r);
        text_h = snap_length(n.layout.cap_height_box ? l.cap_height : l.height, l.dpi_scale);
    }

    // 10. Alternatives.
    if (n.texts.empty()) return {text_w, text_h};
    // Alternatives are measured again only when the room changes or the generation moves past the
    // stored one.
    if (!(n.text_measure && n.text_measure->width == r && n.text_measure->generation >= env.generation)) {
        ds::TextMeasure m{env.generation, r, 0, 0, false};
        // The display dpi over 96 is passed as the dpi scale for snapping alternative heights.
        const float z = static_cast<float>(env.dpi) / 96.0f;
        for (const ds::NodeText& alt : n.texts) {
            const auto got = text_width(alt, style, env, max_width, wrap, emphasis);
            if (!got) continue;
            m.height = fmax_nan(m.height, snap_length(got->height, z));
            m.widest = fmax_nan(m.widest, got->snapped_width);
            m.multi_line = m.multi_line || got->line_count >= 2;
        }
        n.text_measure = m;
    }

    // 11.
    const ds::TextMeasure& m = *n.text_measure;
    // For example, with text_w 80, alternatives widest 120 and r 100: without wrapping the width
    // is 120. If wrapping and some alternative breaks into lines, the width is 100.
    const float width = wrap && m.multi_line ? fmax_nan(text_w, r) : fmax_nan(text_w, m.widest);
    const float height = n.layout.cover_alternatives ? fmax_nan(text_h, m.height) : text_h;
    return {width, height};
}

float least_text_width(Tree& tree, std::uint32_t node, const Environment& env) {
    // Returns the narrowest width the text can take. Without text it is 0. Unwrapped text takes
    // its full width. Wrapped text takes its widest word, each measured on one line.
    const Node& n = tree.at(node);
    if (std::holds_alternative<ds::NodeText::None>(n.text.value)) return 0;
    const Resolved r = resolve(n.text);
    const text::Style style = style_of(n);
    const std::uint16_t emphasis = n.layout.emphasis_weight;
    const auto width = [&](std::string_view t, const text::NameRanges& ranges) {
        const auto m = text::layout_styled_cached(t, style, env, std::nullopt, false, ranges, emphasis);
        return m ? m->snapped_width : 0.0f;
    };
    if (!n.layout.wrap_text) return width(r.text, r.ranges);
    float widest = 0;
    static constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    for (auto [a, b] : words_of(r.text)) {
        const std::string_view word(r.text.data() + a, b - a);
        // For example, a word of pieces A, B and C split by soft hyphens is measured as "A-", "B-"
        // and "C", with name ranges dropped.
        if (word.find(kSoftHyphen) != std::string_view::npos) {
            // Broken at its soft hyphens, each piece but the last shown with a hyphen.
            std::size_t start = 0;
            while (true) {
                const std::size_t hy = word.find(kSoftHyphen, start);
                if (hy == std::string_view::npos) {
                    widest = fmax_nan(widest, width(word.substr(start), {}));
                    break;
                }
                widest = fmax_nan(widest, width(std::string(word.substr(start, hy - start)) + "-", {}));
                start = hy + kSoftHyphen.size();
            }
            continue;
        }
        text::NameRanges inside;
        // Name ranges are clipped to the word and shifted to its start. For example, range (3,10)
        // over word (5,8) becomes (0,3).
        for (auto [rs, re] : r.ranges) {
            const std::size_t s0 = std::max(rs, a), e0 = std::min(re, b);
            if (s0 < e0) inside.emplace_back(s0 - a, e0 - a);
        }
        widest = fmax_nan(widest, width(word, inside));
    }
    return widest;
}

// ---- the thread's measured-text cache ---------------------------------------------------------------

MeasuredTextCache& thread_text_cache() {
    // One cache per thread, so it needs no locking and each thread's measure passes share only
    // their own entries.
    thread_local MeasuredTextCache cache;
    return cache;
}

void sync_text_cache(MeasuredTextCache& cache, const Environment& env) {
    // The first call only records the environment. A change replaces the map with one built on a
    // new hasher, which draws new keys, and resets the queue and counters.
    const ds::TextEnv now = ds::TextEnv::of(env);
    if (!cache.env) {
        cache.env = now;
        return;
    }
    if (cache.env->same(now)) return;
    cache.map = decltype(cache.map)(0, ds::TextCacheKeyHash{});  // new hash keys
    cache.order.clear();
    cache.live = 0;
    cache.next_seq = 0;
    cache.env = now;
}

void cached_text_layout(ds::TextCacheKey key, ds::LayoutKey entry, text::TextLayout layout, const Environment& env) {
    // Sync must come first, so a new entry is never filed beside layouts from another environment.
    // Pruning after the insert keeps the limits.
    MeasuredTextCache& cache = thread_text_cache();
    sync_text_cache(cache, env);
    cache_text(cache, std::move(key), std::move(entry), std::move(layout), env.generation);
    prune_text_cache(cache);
}

void cache_text(MeasuredTextCache& cache, ds::TextCacheKey key, ds::LayoutKey entry, text::TextLayout layout,
                std::uint64_t generation) {
    // Layouts older than the current generation are dropped rather than stored.
    if (layout.generation < generation) return;
    text::undo_fitting(layout, entry.max_width.value_or(kNoWrapWidth));
    // Seqs start at 1 and grow with every insert. The order queue is oldest first and holds one
    // (seq, key) pair for each insert, including entries taken out since.
    const std::uint64_t seq = ++cache.next_seq;
    cache.order.emplace_back(seq, key);
    cache.map[std::move(key)].push_back(
        ds::CachedLayout{std::move(entry.text), std::move(entry.ranges), entry.max_width, seq, std::move(layout)});
    ++cache.live;
}

void prune_text_cache(MeasuredTextCache& cache) {
    // The queue keeps seqs of entries that were taken out. Once it passes kCacheQueue, it is
    // compacted to the seqs still present in the map.
    if (cache.order.size() > kCacheQueue) {
        std::unordered_set<std::uint64_t> alive;
        alive.reserve(cache.live);
        for (const auto& [key, list] : cache.map)
            for (const ds::CachedLayout& e : list) alive.insert(e.seq);
        std::erase_if(cache.order, [&](const auto& item) { return !alive.contains(item.first); });
    }
    // Evicts entries by oldest seq until at most kCacheLive remain. Queue items whose entry has
    // already gone are skipped without counting.
    while (cache.live > kCacheLive && !cache.order.empty()) {
        auto [seq, key] = std::move(cache.order.front());
        cache.order.pop_front();
        auto it = cache.map.find(key);
        if (it == cache.map.end()) continue;
        auto& list = it->second;
        const auto e =
            std::find_if(list.begin(), list.end(), [seq = seq](const ds::CachedLayout& c) { return c.seq == seq; });
        if (e == list.end()) continue;
        list.erase(e);
        if (list.empty()) cache.map.erase(it);
        --cache.live;
    }
}

// ---- the interface language -------------------------------------------------------------------------

void use_interface_language() {
    // Installs the language source once per process. It reports the current interface language's
    // tag and UI fonts, falls back to English for an out-of-range value, and exposes the language
    // generation.
    static std::once_flag once;
    std::call_once(once, [] {
        text::set_language_source(text::LanguageSource{
            [] {
                const i18n::Language l = i18n::current_language.load(std::memory_order_relaxed);
                const i18n::LanguageInfo& info = i18n::language_info[l < i18n::LANGUAGE_COUNT ? l : i18n::ENGLISH];
                text::LanguageInfo out;
                out.tag = std::string(info.tag);
                for (std::string_view f : info.ui_fonts) out.fallback_fonts.emplace_back(f);
                return out;
            },
            [] { return i18n::language_generation.load(std::memory_order_relaxed); },
        });
    });
}

}  // namespace ft::layout
