// The first lookup of a process loads every embedded catalog; it sits on the setup window's
// start-up path. Later lookups are one hash lookup plus the filling of placeholders.
#include <benchmark/benchmark.h>

#include "core/i18n/catalog.h"
#include "core/i18n/fmt.h"
#include "core/i18n/message.h"
#include "plat/panic.h"

namespace ft {
namespace {

// What the first lookup costs: parsing keys.toml and every language file into catalogs.
void BM_LoadAllCatalogs(benchmark::State& state) {
    for (auto _ : state) {
        Result<catalog::CatalogList> list = catalog::load_catalogs();
        require(list.ok(), "the embedded catalogs load");
        benchmark::DoNotOptimize(list->data());
    }
    state.counters["catalogs"] = static_cast<double>(catalog::language_files().size());
}
BENCHMARK(BM_LoadAllCatalogs)->Unit(benchmark::kMillisecond);

void BM_LookupWithArguments(benchmark::State& state) {
    const catalog::CatalogList& list = catalog::catalogs();
    const i18n::TextArg args[] = {i18n::TextArg::integer("count", 1234), i18n::TextArg::text("file", "report.docx")};
    for (auto _ : state) {
        i18n::FormattedText t = i18n::t_args_names(list, 1, "history.export.done.body", args);
        benchmark::DoNotOptimize(t.text.data());
    }
}
BENCHMARK(BM_LookupWithArguments);

void BM_FormatSize(benchmark::State& state) {
    const catalog::Catalog& en = catalog::catalogs().front();
    std::uint64_t bytes = 1'153'434;
    for (auto _ : state) {
        std::string s = fmt::format_size(en, bytes);
        benchmark::DoNotOptimize(s.data());
        bytes += 4097;
    }
}
BENCHMARK(BM_FormatSize);

}  // namespace
}  // namespace ft
