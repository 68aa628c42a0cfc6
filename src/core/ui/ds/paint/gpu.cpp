/*
 * Keeps one graphics device bundle per thread and the loss accounting that decides when that
 * thread stops trying hardware. gpu::device returns the cached bundle, or creates one by trying
 * hardware and then WARP, and caches it. device_lost clears that cache, records the loss time and
 * drops the painter's window surface, so the next device() call builds a fresh bundle.
 * Painter::create and surface::renew_device_context point a painter's three context fields at a
 * new device context on a bundle. software_targets makes a drawable bitmap and a CPU-readable
 * bitmap of the same padded size.
 */
#include "core/ui/ds/paint/gpu.h"

#include <mutex>

#include "core/ui/ds/paint/painter.h"
#include "plat/clock.h"

namespace ft::ds {

namespace gpu {

namespace {

// thread_local, so each thread has its own cached bundle, creation counter, software flag and loss
// list.
ThreadState& state() {
    thread_local ThreadState s;
    return s;
}

LossClock& clock() {
    // Converts performance-counter ticks to nanoseconds through a double, e.g. frequency
    // 10,000,000 makes each tick 100 ns; a failed query or a frequency below 1 reads as 0.
    thread_local LossClock c = [] {
        std::int64_t counter = 0, frequency = 0;
        if (!win::QueryPerformanceCounter(counter) || !win::QueryPerformanceFrequency(frequency) || frequency < 1)
            return std::chrono::nanoseconds(0);
        return std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<double>(counter) * (1e9 / static_cast<double>(frequency))));
    };
    return c;
}

// The origin of the loss clock is one reading for the whole process, taken at the first loss.
std::chrono::nanoseconds loss_origin() {
    // call_once takes the origin with the clock of whichever thread calls first, and it never
    // changes afterwards, even when a thread later replaces its clock.
    static std::once_flag once;
    static std::chrono::nanoseconds origin{};
    std::call_once(once, [] { origin = clock()(); });
    return origin;
}

std::uint32_t round_up_256(std::uint32_t side) {
    // A side of 0 counts as 1, so the smallest result is 256; e.g. 300 gives 512 and 256 stays
    // 256.
    side = side < 1 ? 1 : side;
    return (side + 255) / 256 * 256;
}

}  // namespace

bool is_device_loss(std::uint32_t hr) {
    return hr == d2d::DXGI_ERROR_DEVICE_REMOVED || hr == d2d::DXGI_ERROR_DEVICE_RESET ||
        hr == d2d::D2DERR_RECREATE_TARGET;
}

const ThreadState& thread_state() { return state(); }

// Replaces only the calling thread's clock.
void set_loss_clock(LossClock c) { clock() = std::move(c); }

Result<std::shared_ptr<GpuDevice>> create_device(GpuDriver driver) {
    auto d3d = d2d::D3D11CreateDevice(driver == GpuDriver::Hardware ? d2d::DriverType::Hardware : d2d::DriverType::Warp,
                                      d2d::D3D11_CREATE_DEVICE_BGRA_SUPPORT, d2d::D3D11_SDK_VERSION);
    if (!d3d) return std::move(d3d).error().context("D3D11CreateDevice");
    // A call that succeeds but yields an empty device is also treated as a failure.
    if (!*d3d) return Error::msg("no Direct3D device");
    auto factory = d2d::D2D1CreateFactory(d2d::FactoryType::SingleThreaded);
    if (!factory) return std::move(factory).error().context("D2D1CreateFactory");
    auto dxgi = d2d::query_dxgi_device(*d3d);
    if (!dxgi) return std::move(dxgi).error();
    auto d2d_device = (*factory)->CreateDevice(*dxgi);
    if (!d2d_device) return std::move(d2d_device).error().context("CreateDevice");
    auto composition = d2d::DCompositionCreateDevice2(*d2d_device);
    if (!composition) return std::move(composition).error().context("DCompositionCreateDevice2");
    auto bundle = std::make_shared<GpuDevice>();
    bundle->d3d_device = std::move(*d3d);
    bundle->factory = std::move(*factory);
    bundle->d2d_device = std::move(*d2d_device);
    bundle->composition_device = std::move(*composition);
    // The count includes this creation, so a thread's first bundle has generation 1.
    bundle->generation = ++state().created;
    bundle->driver = driver;
    return bundle;
}

Result<std::shared_ptr<GpuDevice>> device() {
    ThreadState& s = state();
    // A cached bundle is returned without further checks; only device_lost clears the slot.
    if (s.slot) return s.slot;
    std::optional<Error> last;
    for (GpuDriver driver : {GpuDriver::Hardware, GpuDriver::Warp}) {
        // Once a thread is marked software, only WARP is tried.
        if (driver == GpuDriver::Hardware && s.software) continue;
        auto made = create_device(driver);
        if (made) {
            s.slot = *made;
            return *made;
        }
        // WARP is never skipped, so when the loop ends without success `last` always holds an
        // error, namely the WARP one.
        last = std::move(made).error();
    }
    return std::move(*last);
}

Result<SoftwareTargets> software_targets(d2d::DeviceContext& context, std::uint32_t width, std::uint32_t height,
                                         bool transparent) {
    SoftwareTargets t;
    // Both sides are rounded up to multiples of 256, e.g. 1000×600 gives 1024×768.
    t.width = round_up_256(width);
    t.height = round_up_256(height);
    t.transparent = transparent;
    // The alpha mode is premultiplied for transparent targets and ignored otherwise, at 96 DPI.
    d2d::BitmapProperties1 props{
        {d2d::DxgiFormat::B8G8R8A8_UNORM, transparent ? d2d::AlphaMode::Premultiplied : d2d::AlphaMode::Ignore},
        96,
        96,
        d2d::BITMAP_OPTIONS_TARGET};
    auto target = context.CreateBitmap({t.width, t.height}, nullptr, 0, props);
    if (!target) return std::move(target).error().context("CreateBitmap target");
    // The readback bitmap has the same size and format, but it is CPU-readable and cannot be drawn
    // to.
    props.options = d2d::BITMAP_OPTIONS_CPU_READ | d2d::BITMAP_OPTIONS_CANNOT_DRAW;
    auto readback = context.CreateBitmap({t.width, t.height}, nullptr, 0, props);
    if (!readback) return std::move(readback).error().context("CreateBitmap readback");
    t.target_bitmap = std::move(*target);
    t.readback_bitmap = std::move(*readback);
    return t;
}

void device_lost(Painter& painter) {
    const auto origin = loss_origin();
    const auto reading = clock()();
    // A reading earlier than the origin, which can happen when it comes from a different clock,
    // counts as 0 ms.
    const double now = reading < origin ? 0.0 : std::chrono::duration<double, std::milli>(reading - origin).count();
    ThreadState& s = state();
    s.slot.reset();
    // Losses 60000 ms or older are dropped before counting. E.g. with losses at 1000 and 30000, a
    // loss at 50000 finds two, switches the thread to software and empties the list; the same loss
    // at 70000 would find only one.
    std::erase_if(s.losses, [now](double t) { return now - t >= 60000.0; });
    const bool third = s.losses.size() >= 2;
    s.losses.push_back(now);
    if (third) {
        s.losses.clear();
        s.software = true;
    }
    surface::drop_window_surface(painter);
}

}  // namespace gpu

// A null device fails with the same context label as a failed context creation.
Result<Painter> Painter::create(std::shared_ptr<GpuDevice> device, bool transparent) {
    if (!device) return Error::msg("no graphics device").context("CreateDeviceContext");
    auto context = device->d2d_device->CreateDeviceContext(d2d::DeviceContextOptions::None);
    if (!context) return std::move(context).error().context("CreateDeviceContext");
    Painter p;
    p.factory = device->factory;
    p.device = std::move(device);
    p.own_context = *context;
    // own_context, context and target all start as the same new context.
    p.context = *context;
    p.target = *context;
    p.transparent = transparent ? 1 : 0;
    return p;
}

namespace surface {

Status renew_device_context(Painter& painter) {
    // Does nothing while painter.device is set; otherwise it takes the thread's bundle, cached or
    // newly made, and rebuilds the context fields and the factory from it.
    if (painter.device) return success();
    auto bundle = TRY(gpu::device());
    auto context = bundle->d2d_device->CreateDeviceContext(d2d::DeviceContextOptions::None);
    if (!context) return std::move(context).error().context("CreateDeviceContext");
    painter.own_context = *context;
    painter.context = *context;
    painter.target = *context;
    painter.factory = bundle->factory;
    painter.device = std::move(bundle);
    return success();
}

}  // namespace surface

}  // namespace ft::ds
