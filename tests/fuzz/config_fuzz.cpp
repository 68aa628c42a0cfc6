// The settings file is machine-wide and read by the elevated setup and by the product's service,
// so any bytes in it must load as one of the outcomes, never crash or allocate without bound. A
// document that parses renders to a text that reads back to the same document; a file that loads, written by the
// canonical writer, loads again, and that text is a fixed point: the same value and the same bytes.
#include "core/config/config.h"
#include "core/config/document.h"
#include "core/config/load.h"
#include "core/config/writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The writer keeps, in order, some of the entries of a folder list (those its roots still need).
bool is_subsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
    auto it = whole.begin();
    for (const auto& item : part) {
        it = std::find(it, whole.end(), item);
        if (it == whole.end()) return false;
        ++it;
    }
    return true;
}

// A 2 TB volume: the size only matters to the conversion of old files.
constexpr std::uint64_t disk_bytes = 2'000'000'000'000ULL;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto doc = ft::config::parse_document(text)) {
        auto rendered = ft::config::render_document(*doc);
        if (rendered) {
            // Compared as text: a NaN value is unequal to itself.
            auto reparsed = ft::config::parse_document(*rendered);
            require(reparsed.ok());
            auto again = ft::config::render_document(*reparsed);
            require(again.ok() && *again == *rendered);
        } else {
            // The one refusal: a key the TOML printer would leave unquoted.
            require(rendered.error().text().starts_with("the key \""));
        }
    }

    const auto first = ft::config::load_text(text, disk_bytes);
    require(first.kind != ft::config::LoadOutcome::Missing);
    if (first.kind != ft::config::LoadOutcome::Loaded) return 0;

    const std::string written = ft::config::canonical_text(first.config);
    const auto second = ft::config::load_text(written, disk_bytes);
    require(second.kind == ft::config::LoadOutcome::Loaded);

    // The same value, apart from the version stamp and the folder lists the writer tidies.
    ft::config::Config expected = first.config;
    expected.app_version = std::string(ft::config::PROGRAM_VERSION);
    expected.tracking.exclude = second.config.tracking.exclude;
    expected.tracking.alerts = second.config.tracking.alerts;
    expected.tracking.locks = second.config.tracking.locks;
    require(second.config == expected);
    require(is_subsequence(second.config.tracking.exclude, first.config.tracking.exclude));
    require(is_subsequence(second.config.tracking.alerts, first.config.tracking.alerts));
    require(is_subsequence(second.config.tracking.locks, first.config.tracking.locks));

    // The writer's text is a fixed point.
    require(ft::config::canonical_text(second.config) == written);
    const auto third = ft::config::load_text(written, disk_bytes);
    require(third.kind == ft::config::LoadOutcome::Loaded && third.config == second.config);
    return 0;
}
