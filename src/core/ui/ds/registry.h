// The element registry: the catalogue of the kit's 70 element kinds. Each kind is one constant
// `ElementSpec` (element_spec.h: tag, catalogue id, category, variants, UI Automation role and
// patterns, and the kind's builder, variant setter, sample lookup and painter) in one of twelve
// tables; a map from tag to record is built once per process on the first lookup.
#pragma once

#include <span>
#include <string_view>

#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/tree.h"

namespace ft::ds::registry {

// The twelve tables in the order of their source modules.
std::span<const std::span<const ElementSpec>> tables();

// How many times the map was built in this process (once at most).
int map_builds();

// The sample-name lookup of kinds without sample names of their own: always empty.
std::string_view sample_none(std::string_view variant);
// The variant setter of kinds without one of their own: the state word's flag.
void set_variant_default(Tree& tree, std::uint32_t node, std::string_view variant);

}  // namespace ft::ds::registry
