// The specimen harness: every registered kind that has its own painter, in each of its variants,
// built into a fresh tree, laid out, painted once into the paint record and once into pixels, and
// checked for what every painter owes (balanced pushes, a repeatable drawing, nothing outside its
// bounds, only system colours in high contrast), then compared with its reviewed image.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ui/ds/registry.h"
#include "plat/d2d/pixels.h"

namespace ft::ds::testing {

// The display a specimen is drawn for.
struct SpecimenEnv {
    bool light = false;
    bool contrast = false;
    float dpi_scale = 1.0f;
    float text_scale = 1.0f;

    // "dark", "light" or "hc", then "-144dpi" or "-text150" for the subsets.
    std::string name() const;
};

// The eight system colours of high contrast, fixed for the specimens (window, window text, hot
// light, grey text, highlight, highlight text, button face, button text).
std::vector<Color> contrast_colours();

// The sample props of a kind (its label, alternatives and icon), from the harness's table.
BuildProps sample_props(std::string_view tag);

struct SpecimenResult {
    std::vector<std::string> ops;  // the painters' operations in the record pass
    std::vector<std::string> direct_ops;  // and in the pixel pass
    std::vector<std::string> calls;  // the drawing trace of the pixel pass
    std::vector<std::string> second;  // the same frame painted again
    d2d::Surface pixels;
    Rect node;  // the specimen node's rectangle, DIPs
    std::size_t open_layers = 0;  // clips and layers left open after the pass
    std::size_t record_ops = 0;  // operations fingerprinted in the record pass
    std::size_t open_records = 0;  // record entries left open after the record pass
};

// Builds the kind in its variant (a spin phase for the variants that name one), lays it out at
// width 900 and paints it.
SpecimenResult render_specimen(const ElementSpec& spec, std::string_view variant, const SpecimenEnv& env,
                               std::optional<float> spin_phase = std::nullopt, const BuildProps* props = nullptr);

// Builds the kind in its variant and paints it with every effect entry of its subtree running at
// `phase` (the orbits, glow borders, sweeps and spinners of animated kinds caught mid-way).
SpecimenResult render_specimen_animated(const ElementSpec& spec, std::string_view variant, const SpecimenEnv& env,
                                        float phase);

// Builds a tree the same way with `make` (which appends its subject under the root and gives its
// index), lays it out at width 900 and paints it.
SpecimenResult render_tree(const SpecimenEnv& env, const std::function<std::uint32_t(Tree&)>& make);

// The source tree (FT_SOURCE_DIR) and whether reviewed images are written anew (FT_UPDATE_GOLDEN).
std::filesystem::path source_dir();
bool updating();
// Checks what every painted picture owes (balanced pushes, the same operations in both passes, a
// repeatable drawing, nothing farther than `margin` (the record bounds' 24 DIPs) outside the
// subject, only system colours in high contrast) and compares the pixels with the reviewed image
// at `path`, or writes it when updating (then true).
bool check_image(const std::filesystem::path& path, const SpecimenEnv& env, const SpecimenResult& r, float margin = 24);

// Pixels outside the rectangle (device pixels) more than faintly covered (alpha above 2 of 255:
// the last tail of a blurred shadow may reach a little beyond the record margin).
long pixels_outside(const d2d::Surface& s, int left, int top, int right, int bottom);
// Pixels whose colour is no blend of allowed colours (or of one with transparency).
long foreign_pixels(const d2d::Surface& s, const std::vector<Color>& allowed);

}  // namespace ft::ds::testing
