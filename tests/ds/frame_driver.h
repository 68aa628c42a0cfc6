// A small stand-in for the window host's frame routine, for tests and benchmarks of painting end
// to end: it runs one frame's phases in order on a window (record pass, damage against the last
// frame's record, merge; begin, content and end for each damaged rectangle; the layer pass when
// the dialog scroll area is split; present) and tells what the frame did; and the test page its
// tests and benchmarks paint.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/ui/ds/elements/buttons.h"
#include "core/ui/ds/host.h"
#include "core/ui/ds/layout.h"
#include "core/ui/ds/paint/record.h"
#include "plat/result.h"
#include "plat/window.h"

namespace ft::ds::testing {

struct FrameReport {
    bool full = false;  // the whole client was repainted
    std::vector<DeviceRect> damage;  // the merged rectangles drawn
    std::vector<Error> draw_errors;  // begins or ends that failed
    bool split = false;  // the dialog scroll area had its own layer
    bool more = false;  // the layer pass asked for another frame
    std::optional<Error> present_error;
};

// The test page: a column with a title-less stack of buttons, laid out at the environment's DPI.
struct TestPage {
    SharedTree tree = std::make_shared<Tree>();
    std::vector<std::uint32_t> buttons;

    explicit TestPage(const Environment& env, float width = 560, float height = 400) {
        Node& root = tree->at(0);
        root.layout.direction = Direction::Column;
        root.layout.padding = Sides::all(24);
        root.layout.gap = 12;
        for (const char* tag : {"btn-primary", "btn-secondary", "btn-ghost", "btn-danger"}) {
            BuildProps p;
            p.label = NodeText{NodeText::Static{"Continue"}};
            buttons.push_back(button::add(*tree, 0, p, tag));
        }
        layout::layout_tree(*tree, env, width, height);
    }
};

class FrameDriver {
public:
    FrameDriver(Host& host, win::HWND window) : host_(host), window_(window) {}

    // One frame; `caret_visible` is the caret blink phase.
    FrameReport frame(bool caret_visible = true);
    // The next frame repaints the whole window.
    void force_full() { force_full_ = true; }
    const std::vector<RecordEntry>& last_record() const { return previous_; }

private:
    Host& host_;
    win::HWND window_;
    std::vector<RecordEntry> previous_;
    bool force_full_ = true;
    std::int32_t last_w_ = -1, last_h_ = -1;
};

}  // namespace ft::ds::testing
