/*
 * Builds addresses of pages on the web site whose host the build sets. A language code the site
 * does not list falls back to English, and the English home page is the site root itself, without
 * a language segment.
 */
#include "setup/web.h"

#include "core/i18n/languages.h"

#include <algorithm>
#include <array>

#ifndef FT_SITE_HOST
#error "FT_SITE_HOST names the product's web site; the build sets it"
#endif

namespace ft::web {

std::string_view site_host() { return FT_SITE_HOST; }

std::string page_url(std::string_view language_code, std::uint8_t page) {
    static constexpr std::array<std::string_view, 4> names = {"", "support", "release-notes", "terms"};
    const auto codes = i18n::site_language_codes();
    const bool known = std::find(codes.begin(), codes.end(), language_code) != codes.end();
    const std::string code(known ? language_code : std::string_view("en"));
    const std::string root = "https://" + std::string(site_host()) + "/";
    if (page == home_page) return code == "en" ? root : root + code + "/";
    // A page number outside the four names the home page's path of that language.
    return root + code + "/" + std::string(page < names.size() ? names[page] : std::string_view());
}

}  // namespace ft::web
