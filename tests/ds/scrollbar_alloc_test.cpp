// paint_scrollbar runs for every scroll area in every pass of every frame: once its thumb's
// transition exists it allocates nothing of its own. A counting allocator (this program's
// operator new) compares it with the painter primitives it draws, issued directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/ui/ds/elements/scrollbar.h"
#include "core/ui/ds/paint/gpu.h"
#include "paint/fixture.h"
#include "plat/d2d/trace.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;

}  // namespace

void* operator new(std::size_t n) {
    if (counting) ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace ft::ds {
namespace {

template <class F>
long allocations_of(F&& f) {
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations;
}

TEST(ScrollbarAllocations, NoneOfItsOwnInEitherPass) {
    const Rect track{100, 10, 10, 120}, thumb{100, 28, 10, 44};
    const ShadowLayer glow[] = {{0, 0, 8, 0, Color::hex(0xFF7A1A, 0.5f), 0}};
    for (bool record : {true, false}) {
        for (std::uint32_t state : {0u, scrollbar_state::Hover, scrollbar_state::Dragging}) {
            testing::FrameTheme frame;
            // Drawing into pixels without the drawing layer's call trace, as the program draws.
            const d2d::ScopedSettings untraced(d2d::Backend::Pixels, false);
            Painter painter = Painter::create(gpu::create_device(GpuDriver::Hardware).value(), false).value();
            const auto bitmap = painter.context
                                    ->CreateBitmap({200, 200}, nullptr, 0,
                                                   {{d2d::DxgiFormat::B8G8R8A8_UNORM, d2d::AlphaMode::Premultiplied},
                                                    96,
                                                    96,
                                                    d2d::BITMAP_OPTIONS_TARGET})
                                    .value();
            painter.context->SetTarget(bitmap);
            painter.context->BeginDraw();
            if (record) painter.record.emplace();
            const Theme theme = frame.theme();
            const Color track_grey{0.08f, 128, 128, 128};
            const Color thumb_colour = state & scrollbar_state::Dragging ? theme.palette.accent
                : state & scrollbar_state::Hover                         ? Color{0.5f, 128, 128, 128}
                                                                         : Color{0.28f, 128, 128, 128};
            const auto scrollbar = [&] { paint_scrollbar(painter, track, thumb, state, theme, 3); };
            const auto primitives = [&] {
                painter.fill_rect(track, 999, Paint::solid(track_grey));
                if (state & scrollbar_state::Dragging) painter.shadow(thumb, 999, glow, false);
                painter.fill_rect(thumb, 999, Paint::solid(thumb_colour));
            };
            // The first frame creates the thumb's transition and warms the painter's caches.
            for (int i = 0; i < 2; ++i) scrollbar(), primitives();
            // Each run starts from an empty record, so that neither pays for the other's growth;
            // the painter's own pools settle after a few frames, so the runs alternate and the
            // fewest allocations of each side count.
            const auto fresh = [&] {
                if (record) painter.record.emplace();
            };
            long own = std::numeric_limits<long>::max(), drawn = own;
            for (int i = 0; i < 3; ++i) {
                fresh();
                own = std::min(own, allocations_of(scrollbar));
                fresh();
                drawn = std::min(drawn, allocations_of(primitives));
            }
            EXPECT_EQ(own, drawn) << (record ? "record" : "direct") << " pass, state " << state;
            EXPECT_EQ(painter.context->EndDraw(), d2d::S_OK);
        }
    }
}

}  // namespace
}  // namespace ft::ds
