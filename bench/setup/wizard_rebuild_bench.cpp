// The setup window's rebuild: the whole tree of ten pages built from the model, every layout pass,
// the handover to the host and the window fitted to the page, at text scale 1.0 and 1.5. Reported
// against raw HarfBuzz shaping, in the same run, every resolved text of the built tree once (the
// stored Manrope font). Goal: one rebuild under 16 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/languages.h"
#include "core/i18n/message.h"
#include "core/ui/ds/host.h"
#include "ds/raw_shaper.h"
#include "paired.h"
#include "setup/wizard/host.h"

namespace {

using namespace ft;

std::unique_ptr<wizard::host::WizardState> make_wizard(float text_scale) {
    wizard::WizardModel model;
    model.folder = "C:\\Program Files\\Ferntracker";
    auto host = std::make_unique<ds::Host>();
    host->tree = std::make_shared<ds::Tree>();
    host->environment.dpi = 96;
    host->environment.text_scale = text_scale;
    host->environment.generation = i18n::language_generation.load();
    return wizard::host::make_state(std::move(model), std::move(host));
}

// Every text the built tree shows, resolved as the layout engine resolves it.
std::vector<std::string> tree_texts(const ds::Tree& tree) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
        std::string text = i18n::resolve_text(tree.at(i).text);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

void BM_WizardRebuild(benchmark::State& state) {
    const float text_scale = static_cast<float>(state.range(0)) / 100.0f;
    i18n::write_current_language(i18n::ENGLISH);
    auto wizard = make_wizard(text_scale);
    wizard::host::rebuild(*wizard, 0);
    const std::vector<std::string> texts = tree_texts(*wizard->host->tree);
    if (texts.empty()) {
        state.SkipWithError("the built tree shows no text");
        return;
    }
    // Shaped at the pixel size of the body text at this scale.
    bench::RawShaper raw(static_cast<int>(14 * text_scale + 0.5f));
    bench::paired(
        state, [&] { raw.seconds(texts); },
        [&] {
            wizard::host::rebuild(*wizard, 0);
            benchmark::DoNotOptimize(wizard->host->tree->size());
        });
    state.counters["texts"] = static_cast<double>(texts.size());
    // The window's width in DIPs, which grows with the text scale.
    state.counters["width"] = static_cast<double>(wizard->host->tree->at(wizard->pages.frame).layout_rect.w);
    state.counters["goal_us"] = 16000;
}
BENCHMARK(BM_WizardRebuild)->Arg(100)->Arg(150)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
