// Shared pieces of the localisation tests: the [fmt] table of each language as its file writes it,
// and small catalogs loaded from texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n/catalog.h"

namespace ft::i18n_test {

// The [fmt] table of `code` with the values of the shipped catalogs.
inline std::string fmt_table(std::string_view code) {
    const std::string nbsp = "\\u00A0";
    std::string decimal = ",", group = ".", group_min = "4", unit_space = nbsp;
    std::string units = R"(["B", "KB", "MB", "GB", "TB"])";
    std::string months = R"(["m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m11", "m12"])";
    if (code == "en" || code == "ja" || code == "zh-tw") decimal = ".", group = ",";
    if (code == "fr" || code == "pl") group = nbsp;
    if (code == "es" || code == "pl") group_min = "5";
    if (code == "fr") units = R"(["o", "Ko", "Mo", "Go", "To"])";
    if (code == "zh-tw") unit_space = " ";
    return "[fmt]\ndecimal = \"" + decimal + "\"\ngroup = \"" + group + "\"\ngroup_min = " + group_min +
        "\nunit_space = \"" + unit_space + "\"\nsize_units = " + units + "\nmonths = " + months +
        "\ndate = \"{d} {MMM} {yyyy}\"\ndate_short = \"{d} {MMM}\"\ntime = \"{HH}:{mm}\"\n"
        "time_seconds = \"{HH}:{mm}:{ss}\"\ndate_time = \"{date}, {time}\"\n";
}

// The Fmt record of `code`, decoded from fmt_table.
inline catalog::Fmt fmt_of(std::string_view code) {
    Result<toml::table> table = catalog::parse_toml(fmt_table(code));
    EXPECT_TRUE(table.ok());
    Result<catalog::Fmt> fmt = catalog::decode_fmt(*table->get("fmt"));
    EXPECT_TRUE(fmt.ok()) << fmt.error().text();
    return fmt.value_or(catalog::Fmt{});
}

// A language file of `code`: its [fmt] table followed by `body`.
struct FileText {
    std::string code;
    std::string text;
};

inline Result<catalog::CatalogList> load(std::string_view keys, const std::vector<FileText>& files) {
    std::vector<catalog::LanguageFile> views;
    for (const FileText& f : files) views.push_back({f.code, f.text});
    return catalog::load_catalogs(keys, views);
}

inline FileText file(std::string code, std::string_view body) {
    std::string text = fmt_table(code) + "\n" + std::string(body);
    return {std::move(code), std::move(text)};
}

}  // namespace ft::i18n_test
