// The start of a kit window's host: the state the painting phases of a frame read and write
// (the tree, the environment, the running effects and transitions, the scroll areas with their
// bars, the dialog scroll area's layer requests and bookkeeping, the painter) and the routine that
// paints a frame's content. Messages, input, timers and the frame sequence itself join it later.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/ui/ds/environment.h"
#include "core/ui/ds/geometry.h"
#include "core/ui/ds/motion.h"
#include "core/ui/ds/paint/painter.h"
#include "core/ui/ds/paint/theme.h"
#include "core/ui/ds/tree.h"
#include "plat/result.h"
#include "plat/window.h"

namespace ft::ds {

struct LayerState;

// A scroll bar: its 10-DIP track, its thumb, the scrolled element and the content size along it.
struct ScrollbarGeometry {
    Rect track, thumb;
    std::uint32_t element = 0;
    float content = 0;
};

struct DialogScroll {
    std::uint8_t active = 0;
    std::uint32_t node = 0;
    float offset = 0;  // DIPs
};

struct ScrollArea {
    std::uint8_t active = 0;
    std::uint32_t element = 0;
    float offset = 0;   // DIPs
    float content = 0;  // DIPs along the bar
};

// A tree drawn into the layer beside the window's own, over a band of layer rows.
struct MiniTree {
    Tree tree;
    std::uint32_t root = 0;
    std::int32_t band_start = 0, band_end = 0;
};

// The thumb length of a bar along a track of `view` DIPs over `content` DIPs: in proportion, at
// least 24 DIPs long, and never longer than the track, so that a short track keeps its thumb.
float thumb_length(float view, float content);

// Paints one scroll bar (track, thumb, state bits: 0 hovered, 1 dragged) with the bar's element
// as the key of its colour transition. The controls provide it; a host without one leaves its
// bars unpainted.
using ScrollbarPainter = void (*)(Painter& painter, Rect track, Rect thumb, std::uint16_t state, const Theme& theme,
                                  std::uint32_t element);

class Host {
public:
    // Host::new: the window's painter on the thread's device (opaque).
    static Result<std::unique_ptr<Host>> create(SharedTree tree, Environment environment);
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Paints the content of one frame (background, tree, scroll bars, the veil of a disabled
    // window in software) in the painter's mode; width and height are the client in DIPs. The
    // veil colour when the window is disabled.
    std::optional<Color> paint_content(win::HWND window, std::uint8_t caret_visible, float width, float height);

    // The vertical bar of the dialog scroll area, when its content is taller than its view.
    std::optional<ScrollbarGeometry> dialog_scrollbar() const;
    // The horizontal bar along a scroll area's bottom edge, when its content is wider.
    std::optional<ScrollbarGeometry> area_scrollbar(const ScrollArea& area) const;
    // The vertical bar of the list scroll area, when its content is taller.
    std::optional<ScrollbarGeometry> list_scrollbar() const;

    SharedTree tree;
    Environment environment;
    std::vector<EffectPhase> effects;
    motion::Transitions transitions;
    Painter painter;
    std::uint32_t dpi = 96;

    DialogScroll dialog;
    ScrollArea first_area, second_area, list_area;
    // State bits (0 hovered, 1 dragged) of the bars: dialog, first area, second area, list.
    std::array<std::uint16_t, 4> bar_state{};
    bool show_dialog_bar = true;
    // Whether this frame draws the dialog scroll area on its own layer.
    std::uint8_t layer_this_frame = 0;
    ScrollbarPainter scrollbar_painter = nullptr;

    // The dialog scroll area's layer: what it must draw (content DIPs), the mini trees drawn with
    // it, the visible rows it left blank last frame, and its bookkeeping (current and parked).
    std::optional<std::pair<float, float>> layer_request;
    std::optional<float> layer_request_below;
    std::vector<MiniTree> mini_trees;
    std::int32_t blank_height = 0;
    std::unique_ptr<LayerState> layer_state;
    std::unique_ptr<LayerState> parked_layer_state;
};

}  // namespace ft::ds
