// Message lookup: node texts, named arguments, plural choice and placeholder filling.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/i18n/catalog.h"

namespace ft::i18n {

// The value of a named argument.
struct ArgValue {
    struct Int {
        std::int64_t value;  // printed with 0 decimals; "count" also picks the plural form
    };
    struct Str {
        std::string text;  // inserted as it is; braces inside it are not read
    };
    struct Size {
        std::uint64_t bytes;  // printed as a byte size
    };
    std::variant<Int, Str, Size> value;

    ArgValue(Int v) : value(v) {}
    ArgValue(Str v) : value(std::move(v)) {}
    ArgValue(Size v) : value(v) {}
};

struct TextArg {
    std::string_view name;  // static text, matched byte for byte
    ArgValue value;

    static TextArg integer(std::string_view name, std::int64_t v) { return {name, ArgValue::Int{v}}; }
    static TextArg text(std::string_view name, std::string v) { return {name, ArgValue::Str{std::move(v)}}; }
    static TextArg size(std::string_view name, std::uint64_t v) { return {name, ArgValue::Size{v}}; }
};

// The text of a kit element. Copies are deep.
struct NodeText {
    struct None {};
    struct Static {
        std::string_view text;  // lives as long as the program
    };
    struct Owned {
        std::string text;
    };
    struct Key {
        std::string_view key;  // full dotted key, static
        std::vector<TextArg> args;
    };
    std::variant<None, Static, Owned, Key> value;
};

// A message with its arguments filled in, and the byte ranges [start, end) where the arguments
// named file, path, process and folder were inserted, in insertion order.
struct FormattedText {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> names;
};

// One piece of a template as the scanner hands it on.
struct TemplatePiece {
    enum class Kind : std::uint8_t { Literal, Argument, OpenBrace, CloseBrace };
    Kind kind;
    std::string_view text;  // the literal run, or the argument's name
};

// Splits a template into pieces: "{{" and "}}" are literal braces, "{name}" with a name of ASCII
// letters and underscores is an argument, anything else is literal text.
template <class Emit>
void scan_template(std::string_view t, Emit&& emit) {
    const auto is_name_byte = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    std::size_t i = 0, p = 0;
    const auto flush = [&] {
        if (i > p) emit(TemplatePiece{TemplatePiece::Kind::Literal, t.substr(p, i - p)});
    };
    while (i < t.size()) {
        const bool two = i + 1 < t.size();
        if (two && t[i] == '{' && t[i + 1] == '{') {
            flush();
            emit(TemplatePiece{TemplatePiece::Kind::OpenBrace, {}});
            i += 2;
            p = i;
        } else if (two && t[i] == '}' && t[i + 1] == '}') {
            flush();
            emit(TemplatePiece{TemplatePiece::Kind::CloseBrace, {}});
            i += 2;
            p = i;
        } else if (two && t[i] == '{') {
            std::size_t end = i + 1;
            while (end < t.size() && is_name_byte(t[end])) ++end;
            if (end > i + 1 && end < t.size() && t[end] == '}') {
                flush();
                emit(TemplatePiece{TemplatePiece::Kind::Argument, t.substr(i + 1, end - i - 1)});
                i = end + 1;
                p = i;
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    flush();
}

// The message of `key` for `language` with its arguments filled in; empty when no catalog has it.
FormattedText t_args_names(std::span<const catalog::Catalog> list, Language language, std::string_view key,
                           std::span<const TextArg> args);

// The display string of a node text in the current language. Never fails.
std::string resolve_text(const NodeText& text);

}  // namespace ft::i18n

namespace ft::catalog {

// What push_piece builds into: the output, the arguments, the catalog that formats numbers and
// the name ranges.
struct PieceTarget {
    std::string& out;
    std::span<const i18n::TextArg> args;
    const Catalog& numbers;
    std::vector<std::pair<std::size_t, std::size_t>>& names;
};

// Appends one template piece to the text being built.
void push_piece(PieceTarget& target, const i18n::TemplatePiece& piece);

}  // namespace ft::catalog
