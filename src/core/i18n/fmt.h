// Numbers and byte sizes in the conventions of an interface language (its Fmt record).
#pragma once

#include <cstdint>
#include <string>

#include "core/i18n/catalog.h"

namespace ft::fmt {

// `value` rounded to `decimals` places (halves away from zero), with the language's group separator
// and decimal sign. More than 65,535 decimals is a caller fault.
std::string format_number(const catalog::Catalog& catalog, double value, std::uint32_t decimals);
std::string format_number(const catalog::Fmt& fmt, double value, std::uint32_t decimals);

// A byte count in the fitting unit of the language's size units (steps of 1024, up to the last
// unit), with up to two decimals that are dropped when they are zero.
std::string format_size(const catalog::Catalog& catalog, std::uint64_t bytes);
std::string format_size(const catalog::Fmt& fmt, std::uint64_t bytes);

// The catalog whose Fmt serves the current interface language, else the English one.
const catalog::Catalog& current_fmt();

}  // namespace ft::fmt
