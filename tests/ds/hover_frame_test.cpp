// Hover frames of the install page: the Install button's blurred glow is drawn again in each of
// them from the device's stored picture, and the window must hold exactly what computing the glow
// in every frame leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/ui/ds/layout.h"
#include "ds/frame_fixture.h"
#include "ds/setup_pages.h"
#include "plat/screen.h"

namespace ft::ds {
namespace hover_frames {

using testing::FrameMachine;

// The page at scale 1.5 in a 560-DIP window, with the Install button hovered or not.
struct InstallPage {
    Environment env;
    SharedTree tree = std::make_shared<Tree>();
    testing::SetupPage parts = testing::install_page(*tree, 0);
    win::HWND window = 0;
    std::unique_ptr<Host> host;

    InstallPage(bool software, bool hovered) {
        env.dpi = 144;
        layout::layout_tree(*tree, env, 560, 2000);
        const Rect& frame = tree->at(parts.frame).rect;
        const auto height = static_cast<std::int32_t>(std::ceil((frame.y + frame.h) * 1.5f));
        window =
            win::CreateWindowExW(0, "Recorder", "page", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 840, height).value();
        host = Host::create(tree, env).value();
        host->painter.software = software ? 1 : 0;
        hover(hovered);
        host->paint_frame(window);
        settle();
    }
    void hover(bool on) {
        Node& n = tree->at(parts.install);
        n.flags = on ? (n.flags | flags::HOVER) : (n.flags & ~flags::HOVER);
    }
    // One more frame once the hover colour's transition has run its course.
    void settle() {
        host->frame_time = host->last_frame_time + 1000;
        host->paint_frame(window);
    }
    d2d::EffectCache& effects() { return host->painter.context->GetDevice()->effect_cache(); }
};

// The largest difference of one channel between two pictures of the same size.
int largest_difference(const screen::Image& a, const screen::Image& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 256;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst,
                             std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                      static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
    return worst;
}

class HoverFrames : public FrameMachine {};

TEST_F(HoverFrames, AGlowDrawnFromTheStoreLeavesWhatComputingItLeaves) {
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "composition");
        on_ui_thread(d2d::Backend::Pixels, [&](d2d::Trace&) {
            // The windows of a thread share its device, and so its stored pictures: one after the
            // other, the second computing every glow afresh in every frame.
            const bool states[] = {true, false, true, false, true};
            InstallPage kept(software, false);
            std::uint64_t misses = 0;
            for (const bool on : states) {
                misses = kept.effects().misses();
                kept.hover(on);
                kept.settle();
            }
            EXPECT_GT(kept.effects().hits(), 0u);
            EXPECT_EQ(kept.effects().misses(), misses) << "once both hover states were seen, no glow is computed again";
            InstallPage computed(software, false);
            for (const bool on : states) {
                computed.effects().clear();
                computed.hover(on);
                computed.settle();
            }
            const screen::Image a = screen::window_pixels(kept.window);
            ASSERT_FALSE(a.pixels.empty());
            EXPECT_TRUE(a.pixels == screen::window_pixels(computed.window).pixels);

            // And both are what one full paint of the hovered page leaves, within the rounding of a
            // partial repaint.
            InstallPage fresh(software, true);
            EXPECT_LE(largest_difference(a, screen::window_pixels(fresh.window)), 1);
        });
    }
}

}  // namespace hover_frames
}  // namespace ft::ds
