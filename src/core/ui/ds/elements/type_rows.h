// The rows of the type specimen: one named text style shown by its name, its font line and a
// sample set in exactly that style. The specimen's builder and its variant setter both fill the
// row through here, so a row always looks the same however it was reached.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ui/ds/tree.h"

namespace ft::ds::type_specimen {

// Fills the specimen's "meta" part (name, font line) and replaces its "sample" part's children by
// the style's sample texts; a style name outside the catalogue shows the body row. The specimen
// must hold both parts (its builder makes them); without them the call is a fatal fault.
void append_row(Tree& tree, std::uint32_t specimen, std::string_view style);

}  // namespace ft::ds::type_specimen
