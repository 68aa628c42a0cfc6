// The SVG path-data reader (the `d` attribute grammar: M L H V C S Q T A Z, absolute and relative)
// used for the kit's own path literals. It is lenient: it never reports an error, stops at the
// first thing it cannot read and keeps what came before.
#pragma once

#include "skpath/path.h"

#include <optional>
#include <string_view>

namespace ft::skpath::svg {

// None when the data yields no valid path (fewer than two verbs, or a non-finite point).
std::optional<Path> parse_path(std::string_view data);

}  // namespace ft::skpath::svg
