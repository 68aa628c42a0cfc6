/*
 * Turns a catalog message into display text. t_args_names finds the message, falling back to
 * English, and picks the plural form from the "count" argument. It then runs scan_template over
 * the chosen template, with push_piece appending each piece. push_piece writes into the result's
 * text and name ranges through a PieceTarget that borrows them, and formats numbers and sizes with
 * the requested language's Fmt. resolve_text sends node texts through t_args_names in the current
 * language.
 */
#include "core/i18n/message.h"

#include "core/i18n/fmt.h"
#include "plat/panic.h"

namespace ft::catalog {

namespace {

// Arguments drawn heavier than the text around them.
bool is_emphasised_name(std::string_view name) {
    // Compared with the placeholder name byte for byte; only these four names get a range in
    // FormattedText.names.
    return name == "file" || name == "path" || name == "process" || name == "folder";
}

}  // namespace

void push_piece(PieceTarget& target, const i18n::TemplatePiece& piece) {
    using Kind = i18n::TemplatePiece::Kind;
    switch (piece.kind) {
    case Kind::Literal: target.out.append(piece.text); return;
    case Kind::OpenBrace: target.out.push_back('{'); return;
    case Kind::CloseBrace: target.out.push_back('}'); return;
    case Kind::Argument: break;
    }
    // Taken before appending, so the recorded range [start, end) covers exactly the inserted
    // bytes.
    const std::size_t start = target.out.size();
    // The first argument with the placeholder's name wins; a placeholder with no matching argument
    // inserts nothing, so it simply vanishes from the output.
    for (const i18n::TextArg& arg : target.args) {
        if (arg.name != piece.text) continue;
        if (const auto* n = std::get_if<i18n::ArgValue::Int>(&arg.value.value)) {
            target.out += fmt::format_number(target.numbers, static_cast<double>(n->value), 0);
        } else if (const auto* s = std::get_if<i18n::ArgValue::Str>(&arg.value.value)) {
            target.out += s->text;
        } else if (const auto* b = std::get_if<i18n::ArgValue::Size>(&arg.value.value)) {
            target.out += fmt::format_size(target.numbers, b->bytes);
        }
        break;
    }
    // An empty insertion records no range.
    if (is_emphasised_name(piece.text) && target.out.size() > start) {
        target.names.emplace_back(start, target.out.size());
    }
}

}  // namespace ft::catalog

namespace ft::i18n {

FormattedText t_args_names(std::span<const catalog::Catalog> list, Language language, std::string_view key,
                           std::span<const TextArg> args) {
    FormattedText result;
    const catalog::FoundMessage found = catalog::find_message(list, language, key);
    // When no catalog has the key, the result has empty text and no ranges.
    if (found.message == nullptr) return result;

    // Numbers follow the requested language even when its catalog lacked the text.
    const catalog::Catalog* numbers = catalog::catalog_of(list, language);
    if (numbers == nullptr) numbers = catalog::catalog_of(list, ENGLISH);
    if (numbers == nullptr) panic("en [fmt]");

    std::int64_t count = 0;
    // Only an Int-valued argument named count is taken; other arguments with that name are
    // skipped, and with none the count stays 0.
    for (const TextArg& arg : args) {
        if (arg.name != "count") continue;
        if (const auto* n = std::get_if<ArgValue::Int>(&arg.value.value)) {
            count = n->value;
            break;
        }
    }

    std::string_view tmpl;
    if (const auto* text = std::get_if<catalog::Message::Text>(&found.message->value)) {
        tmpl = text->text;
    } else {
        // The form follows the rule of the language whose text is used.
        const auto& plural = std::get<catalog::Message::Plural>(found.message->value);
        // found.language is the catalog that supplied the text, so a German request served from
        // the English catalog picks its form by the English rule.
        const PluralCategory chosen = plural_category(language_info[found.language].plural, count);
        if (const auto& form = plural.form(chosen)) {
            tmpl = *form;
        } else if (const auto& other = plural.form(PluralCategory::Other)) {
            tmpl = *other;
        }
    }

    result.text.reserve(tmpl.size());
    if (tmpl.empty()) return result;
    catalog::PieceTarget target{result.text, args, *numbers, result.names};
    scan_template(tmpl, [&](const TemplatePiece& piece) { catalog::push_piece(target, piece); });
    return result;
}

std::string resolve_text(const NodeText& text) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, NodeText::None>) {
                return {};
            } else if constexpr (std::is_same_v<V, NodeText::Key>) {
                // A key missing from every catalog yields an empty string rather than a fault.
                return t_args_names(catalog::catalogs(), current_language.load(std::memory_order_relaxed), v.key,
                                    v.args)
                    .text;
            } else {
                // Static and Owned texts are copied as they are, with no placeholder scanning.
                return std::string(v.text);
            }
        },
        text.value);
}

}  // namespace ft::i18n
