// The thread's device bundle: hardware then WARP, the loss accounting over an injected clock, and
// painters on it. Each case runs on a thread of its own, since the state is per thread.
#include <gtest/gtest.h>

#include <thread>

#include "paint/fixture.h"

namespace ft::ds {
namespace {

// Runs `body` on a fresh thread (fresh device slot, counter, software flag and loss list).
template <class F>
void on_new_thread(F body) {
    std::thread t([&] {
        d2d::ScopedSettings settings(d2d::Backend::Trace);
        body(settings);
    });
    t.join();
}

// A clock that stands where the test puts it; far from the process's real origin so that it
// never reads earlier than the loss clock's origin.
struct FakeClock {
    std::shared_ptr<std::chrono::nanoseconds> now =
        std::make_shared<std::chrono::nanoseconds>(std::chrono::hours(24 * 365 * 30));
    FakeClock() {
        auto n = now;
        gpu::set_loss_clock([n] { return *n; });
    }
    void advance_ms(int ms) { *now += std::chrono::milliseconds(ms); }
};

TEST(Gpu, HardwareFirstThenWarp) {
    on_new_thread([](d2d::ScopedSettings&) {
        auto first = gpu::device();
        ASSERT_TRUE(first.ok());
        EXPECT_EQ((*first)->driver, GpuDriver::Hardware);
        EXPECT_EQ((*first)->generation, 1u);
        EXPECT_EQ(gpu::device().value(), *first);  // the slot keeps it
    });
    on_new_thread([](d2d::ScopedSettings& s) {
        d2d::inject("D3D11CreateDevice(HARDWARE)", d2d::DXGI_ERROR_UNSUPPORTED);
        auto made = gpu::device();
        ASSERT_TRUE(made.ok());
        EXPECT_EQ((*made)->driver, GpuDriver::Warp);
        EXPECT_EQ(s.trace().texts({"D3D11CreateDevice"}),
                  (std::vector<std::string>{"D3D11CreateDevice(HARDWARE) flags=32 sdk=7",
                                            "D3D11CreateDevice(WARP) flags=32 sdk=7"}));
    });
    on_new_thread([](d2d::ScopedSettings&) {
        d2d::inject("D3D11CreateDevice(HARDWARE)", d2d::DXGI_ERROR_UNSUPPORTED);
        d2d::inject("D3D11CreateDevice(WARP)", d2d::E_OUTOFMEMORY);
        auto made = gpu::device();
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().hresult_code(), d2d::E_OUTOFMEMORY);  // WARP's error, the last one
        EXPECT_TRUE(made.error().text().starts_with("D3D11CreateDevice: ")) << made.error().text();
    });
}

TEST(Gpu, CreationStepsNameTheirFailure) {
    struct Case {
        const char* call;
        const char* text;
    } cases[] = {{"D2D1CreateFactory", "D2D1CreateFactory: "},
                 {"CreateDevice", "CreateDevice: "},
                 {"DCompositionCreateDevice2", "DCompositionCreateDevice2: "},
                 {"QueryInterface(IDXGIDevice)", "HRESULT 0x80004005"}};
    for (const Case& c : cases)
        on_new_thread([&](d2d::ScopedSettings&) {
            d2d::inject(c.call, d2d::E_FAIL, -1);
            auto made = gpu::create_device(GpuDriver::Hardware);
            ASSERT_FALSE(made.ok()) << c.call;
            EXPECT_TRUE(made.error().text().starts_with(c.text)) << made.error().text();
            EXPECT_EQ(gpu::thread_state().created, 0u) << c.call;  // a failed creation counts nothing
        });
}

TEST(Gpu, ThirdLossWithinAMinuteMovesToWarpForGood) {
    on_new_thread([](d2d::ScopedSettings&) {
        FakeClock clock;
        Painter p = Painter::create(gpu::device().value(), false).value();
        gpu::device_lost(p);
        EXPECT_FALSE(p.device);
        EXPECT_FALSE(p.own_context);
        clock.advance_ms(20000);
        gpu::device_lost(p);
        EXPECT_EQ(gpu::device().value()->driver, GpuDriver::Hardware);  // two losses: hardware again
        EXPECT_EQ(gpu::thread_state().losses.size(), 2u);
        clock.advance_ms(39999);  // 59,999 ms after the first
        gpu::device_lost(p);
        EXPECT_TRUE(gpu::thread_state().software);
        EXPECT_TRUE(gpu::thread_state().losses.empty());
        auto next = gpu::device().value();
        EXPECT_EQ(next->driver, GpuDriver::Warp);
        EXPECT_EQ(next->generation, 3u);
    });
}

TEST(Gpu, ALossAMinuteOldNoLongerCounts) {
    on_new_thread([](d2d::ScopedSettings&) {
        FakeClock clock;
        Painter p;
        gpu::device_lost(p);
        clock.advance_ms(30000);
        gpu::device_lost(p);
        clock.advance_ms(30000);  // the first is exactly 60,000 ms old now
        gpu::device_lost(p);
        EXPECT_FALSE(gpu::thread_state().software);
        EXPECT_EQ(gpu::thread_state().losses.size(), 2u);
        EXPECT_EQ(gpu::device().value()->driver, GpuDriver::Hardware);
    });
}

TEST(Gpu, GenerationsCountPerThread) {
    on_new_thread([](d2d::ScopedSettings&) {
        Painter p;
        for (std::uint64_t g = 1; g <= 3; ++g) {
            EXPECT_EQ(gpu::device().value()->generation, g);
            gpu::device_lost(p);
        }
        on_new_thread([](d2d::ScopedSettings&) { EXPECT_EQ(gpu::device().value()->generation, 1u); });
    });
}

TEST(Gpu, SoftwareTargetsGrowToMultiplesOf256) {
    on_new_thread([](d2d::ScopedSettings&) {
        Painter p = Painter::create(gpu::device().value(), false).value();
        struct Case {
            std::uint32_t w, h, ew, eh;
        } cases[] = {{0, 0, 256, 256}, {300, 1, 512, 256}, {256, 257, 256, 512}};
        for (const Case& c : cases) {
            auto t = gpu::software_targets(*p.context, c.w, c.h, true).value();
            EXPECT_EQ(t.width, c.ew);
            EXPECT_EQ(t.height, c.eh);
            EXPECT_EQ(t.target_bitmap->GetPixelSize(), (d2d::SizeU{c.ew, c.eh}));
            EXPECT_EQ(t.target_bitmap->GetOptions(), d2d::BITMAP_OPTIONS_TARGET);
            EXPECT_EQ(t.readback_bitmap->GetOptions(), d2d::BITMAP_OPTIONS_CPU_READ | d2d::BITMAP_OPTIONS_CANNOT_DRAW);
            EXPECT_FALSE(t.content_valid);
        }
        auto opaque = gpu::software_targets(*p.context, 10, 10, false).value();
        EXPECT_EQ(opaque.target_bitmap->GetPixelFormat().alpha_mode, d2d::AlphaMode::Ignore);
        d2d::inject("CreateBitmap", d2d::E_OUTOFMEMORY, 1, 1);
        auto failed = gpu::software_targets(*p.context, 10, 10, false);
        ASSERT_FALSE(failed.ok());
        EXPECT_TRUE(failed.error().text().starts_with("CreateBitmap readback: ")) << failed.error().text();
    });
}

TEST(Gpu, PainterCreationAndRenewal) {
    on_new_thread([](d2d::ScopedSettings&) {
        auto bundle = gpu::device().value();
        d2d::inject("CreateDeviceContext", d2d::DXGI_ERROR_DEVICE_REMOVED);
        auto failed = Painter::create(bundle, false);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().text(), "CreateDeviceContext: HRESULT 0x887A0005");
        EXPECT_EQ(failed.error().hresult_code(), d2d::DXGI_ERROR_DEVICE_REMOVED);
        EXPECT_EQ(bundle.use_count(), 2);  // ours and the thread slot's: the painter let go of its own

        Painter a = Painter::create(bundle, false).value();
        Painter b = Painter::create(bundle, true).value();
        EXPECT_EQ(b.transparent, 1);
        gpu::device_lost(b);  // empties the slot and drops b's device
        const auto a_context = a.own_context;
        ASSERT_TRUE(surface::renew_device_context(a).ok());
        EXPECT_EQ(a.own_context, a_context);  // a still holds its device: untouched
        ASSERT_TRUE(surface::renew_device_context(b).ok());
        ASSERT_TRUE(b.device);
        EXPECT_EQ(b.device->generation, 2u);
        EXPECT_EQ(b.context, b.own_context);
    });
}

}  // namespace
}  // namespace ft::ds
