// Every specimen of the kinds that paint themselves, checked and compared with its reviewed
// image (tests/ds/golden/specimens/<tag>__<variant>__<theme>.png). With FT_UPDATE_GOLDEN set the
// images are written anew, with one review sheet per theme in the build folder: look at them
// before committing the images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>

#include "core/ui/ds/elements/tooltip.h"
#include "core/ui/ds/paint/palette.h"
#include "ds/specimen.h"

namespace ft::ds::testing {
namespace {

// One review sheet: the images one under another over the theme's background.
void write_sheet(std::span<const d2d::Surface> list, const std::string& theme, int w, int h,
                 const std::filesystem::path& path) {
    d2d::Surface sheet(w, h);
    const Color bg = theme.rfind("hc", 0) == 0 ? Color::hex(0x000000)
        : theme.rfind("light", 0) == 0         ? palette::light().bg
                                               : palette::dark().bg;
    int top = 0;
    for (const auto& s : list) {
        for (int y = 0; y < s.height() + 4; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint32_t p = y < s.height() && x < s.width() ? s.pixel(x, y) : 0;
                const float a = float(p >> 24) / 255;
                auto* out = sheet.data() + (top + y) * sheet.stride() + 4 * x;
                out[0] = std::uint8_t(float(p & 0xff) + bg.b * (1 - a));
                out[1] = std::uint8_t(float((p >> 8) & 0xff) + bg.g * (1 - a));
                out[2] = std::uint8_t(float((p >> 16) & 0xff) + bg.r * (1 - a));
                out[3] = 255;
            }
        top += s.height() + 4;
    }
    sheet.mark_dirty();
    (void)sheet.write_png(path.string());
}

// The review sheets: each theme's images, on as many sheets as they need.
struct Sheets {
    std::map<std::string, std::vector<d2d::Surface>> images;
    ~Sheets() {
        if (!updating()) return;
        const char* bin = std::getenv("FT_BINARY_DIR");
        for (auto& [theme, list] : images) {
            // Cairo's images stop at 32,767 rows, so a theme's images go onto as many sheets as
            // they need.
            std::size_t first = 0;
            for (int page = 1; first < list.size(); ++page) {
                int w = 0, h = 0;
                std::size_t end = first;
                for (; end < list.size() && (end == first || h + list[end].height() + 4 <= 30000); ++end)
                    w = std::max(w, list[end].width()), h += list[end].height() + 4;
                write_sheet(std::span(list).subspan(first, end - first), theme, w, h,
                            std::filesystem::path(bin ? bin : ".") /
                                ("specimens-" + theme + "-" + std::to_string(page) + ".png"));
                first = end;
            }
        }
    }
};
Sheets sheets;

// How far a specimen may draw beyond its node: the record margin, except for the popup surfaces
// (menus, tooltips, dialogs and window frames, also a dialog over the scrim or a tooltip or
// dialog naming something), whose drop shadow (8 down, 24 blurred) reaches past it; their popup
// window is sized to hold it.
float outside_margin(const std::string& name) {
    for (std::string_view popup :
         {"ctx-menu__", "edit-menu__", "dropdown-menu__", "tooltip__", "tray-menu__", "dialog-confirm__",
          "popup-window__", "scrim__", "name-in-text__tooltip", "name-in-text__dialog-"})
        if (name.rfind(popup, 0) == 0) return 48;
    // The deepest shadow token falls 24 below its tile, blurred over 64.
    if (name.rfind("shadow__", 0) == 0) return 96;
    return 24;
}

void check_specimen(const std::string& name, const SpecimenEnv& env, const SpecimenResult& r) {
    // A shadow specimen draws nothing in high contrast, which has no shadows.
    if (env.contrast && name.rfind("shadow__", 0) == 0) {
        EXPECT_TRUE(r.ops.empty() && r.direct_ops.empty()) << name;
        return;
    }
    const std::filesystem::path path = source_dir() / "tests" / "ds" / "golden" / "specimens" / (name + ".png");
    if (!check_image(path, env, r, outside_margin(name))) return;
    auto copy = d2d::Surface::read_png(path.string());
    if (copy.ok()) sheets.images[env.name()].push_back(std::move(*copy));
}

std::vector<const ElementSpec*> painted_kinds() {
    std::vector<const ElementSpec*> out;
    for (const auto& table : registry::tables())
        for (const ElementSpec& spec : table) out.push_back(&spec);
    return out;
}

std::string file_name(std::string_view tag, std::string_view variant, const SpecimenEnv& env) {
    return std::string(tag) + "__" + std::string(variant) + "__" + env.name();
}

TEST(Specimens, EveryVariantInTheThreeThemes) {
    for (const ElementSpec* spec : painted_kinds())
        for (std::string_view variant : spec->variants)
            for (const SpecimenEnv env :
                 {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true}})
                check_specimen(file_name(spec->tag, variant, env), env, render_specimen(*spec, variant, env));
}

TEST(Specimens, DefaultsAt144DpiAndTextScale150) {
    for (const ElementSpec* spec : painted_kinds())
        for (const SpecimenEnv env : {SpecimenEnv{false, false, 1.5f, 1.0f}, SpecimenEnv{true, false, 1.0f, 1.5f}})
            check_specimen(file_name(spec->tag, spec->variants.front(), env), env,
                           render_specimen(*spec, spec->variants.front(), env));
}

TEST(Specimens, ButtonsWithASpinPhaseAndATwoLineLabel) {
    for (std::string_view tag : {"btn-primary-icon", "btn-secondary-icon"}) {
        const SpecimenEnv env{false, false};
        check_specimen(file_name(tag, "loading-spin", env), env,
                       render_specimen(*registry::find_spec(tag), "loading", env, 0.025f));
    }
    BuildProps two_lines;
    two_lines.label = NodeText{NodeText::Static{
        "Keep the records of every folder that the product watched until now, and then continue the update "
        "of this computer without them"}};
    for (const SpecimenEnv env : {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true}})
        check_specimen(
            file_name("btn-secondary", "two-lines", env), env,
            render_specimen(*registry::find_spec("btn-secondary"), "default", env, std::nullopt, &two_lines));
}

// The animated shell and card kinds caught mid-way through their effects: the orbit of the orbs
// (status orb, running badge, monitoring card), the held glow border of an active rail item and
// the spinner of a folder card whose history is being moved, and the held glow rings of the featured
// card and the stat tile.
TEST(Specimens, AnimatedKindsAtAMidPhase) {
    const std::pair<std::string_view, std::string_view> kinds[] = {
        {"status-orb", "live"},
        {"badge", "running"},
        {"monitoring", "on"},
        {"rail-item", "active"},
        {"setting-card", "folder-moving"},
        {"featured-card", "default"},
        {"stat-tile", "default"},
    };
    for (const auto& [tag, variant] : kinds)
        for (const SpecimenEnv env : {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true}})
            check_specimen(file_name(tag, std::string(variant) + "-mid", env), env,
                           render_specimen_animated(*registry::find_spec(tag), variant, env, 0.3f));
}

// The motion effects caught halfway through a run: the glow border, the sweep, the staggered
// view-reveal bars and the orbit.
TEST(Specimens, EffectsAtASyntheticPhase) {
    const ElementSpec& spec = *registry::find_spec("effect");
    for (std::string_view variant : {"e1", "e2", "e4", "e9"})
        for (const SpecimenEnv env : {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true}})
            check_specimen(file_name("effect", std::string(variant) + "-running", env), env,
                           render_specimen_animated(spec, variant, env, 0.35f));
}

// The tooltip the window host shows for a cut install path, at text scales 1 and 1.5: the
// builder lays the path out for the scale it is drawn at.
constexpr std::string_view long_install_path =
    "C:\\Users\\avery.lindqvist\\AppData\\Local\\Programs\\Ferntracker\\Installations for every "
    "user of this computer\\versions\\1.1.8\\{B83E0F15-92C4-4D7A-A6E9-1F24D8C7B590}";
template <int ScalePercent>
std::uint32_t build_path_tooltip(Tree& tree, std::uint32_t parent, const BuildProps&) {
    const std::uint32_t tip = tooltip::add(tree, parent, NodeText{}, true);
    Environment env;
    env.text_scale = ScalePercent / 100.0f;
    tooltip::path_text(tree, tip, long_install_path, env, true, 560 * env.text_scale - 16);
    return tip;
}

TEST(Specimens, PathTooltipOfALongInstallPath) {
    ElementSpec spec = *registry::find_spec("tooltip");
    for (const SpecimenEnv env : {SpecimenEnv{false, false}, SpecimenEnv{true, false}, SpecimenEnv{false, true},
                                  SpecimenEnv{false, false, 1.0f, 1.5f}}) {
        spec.build = env.text_scale == 1.0f ? &build_path_tooltip<100> : &build_path_tooltip<150>;
        check_specimen(file_name("tooltip", "install-path", env), env, render_specimen(spec, "install-path", env));
    }
}

// The node painter finds a node's painter by its tag, so every builder must give a node of its own
// kind, appended as the parent's last child, and no variant word may change that.
TEST(Specimens, EveryBuilderAppendsANodeOfItsOwnKind) {
    for (const ElementSpec* spec : painted_kinds()) {
        SCOPED_TRACE(spec->tag);
        Tree tree;
        tree.push_node(0, Node{});
        const std::uint32_t node = spec->build(tree, 0, sample_props(spec->tag));
        EXPECT_EQ(tree.at(node).tag, spec->tag);
        ASSERT_FALSE(tree.at(0).children.empty());
        EXPECT_EQ(tree.at(0).children.back(), node);
        for (std::string_view variant : spec->variants) {
            spec->set_variant(tree, node, variant);
            EXPECT_EQ(tree.at(node).tag, spec->tag) << variant;
        }
    }
}

}  // namespace
}  // namespace ft::ds::testing
