// The parsed form of a settings text: a TOML table whose keys are kept in ascending byte order
// (which key an error names first and the order of the older-version merge follow from it).
// Every text from disk goes through `parse_document`, which refuses documents nested deeper than
// MAX_NESTING before the TOML reader builds them, so a crafted file cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "plat/result.h"

namespace ft::config {

using Document = toml::table;

// Deepest nesting of tables and arrays below the root that a settings text may have.
inline constexpr std::size_t MAX_NESTING = 128;

// The nesting depth the text would produce, counted lexically (tables named by headers and
// dotted keys, arrays of tables, arrays and inline tables), without building the document. Exact
// for texts without arrays of tables; with them an upper bound.
std::size_t nesting_depth(std::string_view text);

// Parses a TOML text. The error is the reader's message with its position.
Result<Document> parse_document(std::string_view text);

// Renders a document as TOML text that `parse_document` reads back as the same document. Fails for
// a document with a key of plain characters and a line feed, tab or single quote, which the TOML
// printer would write unquoted (and so as another key, or unreadable).
Result<std::string> render_document(const Document& doc);

// Takes the table under `key`, inserting an empty one when the key is absent; nullptr when the key
// holds anything but a table.
toml::table* section_table(Document& doc, std::string_view key);

}  // namespace ft::config
