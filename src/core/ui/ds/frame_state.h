// The frame part of a kit window's host: what one frame leaves for the next (its record, client
// size and the effect phases its painters saw) and what messages and scrolls tell the next one.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ui/ds/paint/record.h"
#include "core/ui/ds/paint/theme.h"

namespace ft::ds {

struct ClientSize {
    std::int32_t width = 0, height = 0;
    bool operator==(const ClientSize&) const = default;
};

// The frame part of a host: what one frame leaves for the next, and what messages tell it.
struct FrameState {
    // The running effects as this frame's painters see them.
    std::vector<EffectPhase> phases;
    std::vector<RecordEntry> previous_record;
    // Rectangles the next frame repaints whatever the records say.
    std::vector<DeviceRect> forced_damage;
    ClientSize last_client_size;  // the client of the previous frame
    // A scroll moved the geometry since the last layout: the next frame skips layout once.
    std::uint8_t geometry_moved = 0;
    std::uint8_t layout_valid = 0;
    // The next frame repaints the whole surface.
    std::uint8_t full_repaint = 0;
};

}  // namespace ft::ds
