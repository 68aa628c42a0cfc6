// Addresses of the product's web pages in the interface language, where the site has it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ft::web {

// Page numbers: 0 home, 1 "support", 2 "release-notes", 3 "terms".
inline constexpr std::uint8_t home_page = 0;
inline constexpr std::uint8_t support_page = 1;
inline constexpr std::uint8_t release_notes_page = 2;
inline constexpr std::uint8_t terms_page = 3;

// The product's web site (a setting of the build).
std::string_view site_host();

// "https://<host>/" for the English home page, "https://<host>/<code>/" for another language's,
// "https://<host>/<code>/<page>" for the other pages; a code the site lacks stands as "en".
std::string page_url(std::string_view language_code, std::uint8_t page);

}  // namespace ft::web
