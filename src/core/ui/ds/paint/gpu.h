// The per-UI-thread bundle of graphics devices, its loss accounting (three losses within a minute
// move the thread to the software rasteriser for good) and the software presentation bitmaps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ui/ds/paint/window_surface.h"
#include "plat/d2d/device.h"
#include "plat/result.h"

namespace ft::ds {

class Painter;

// The Direct3D driver a device bundle was made for.
enum class GpuDriver : std::uint8_t { Hardware = 0, Warp = 1 };

struct GpuDevice {
    d2d::D3D11DeviceRef d3d_device;
    d2d::FactoryRef factory;
    d2d::DeviceRef d2d_device;
    d2d::CompositionDeviceRef composition_device;
    std::uint64_t generation = 0;  // the thread's creation counter after this creation
    GpuDriver driver = GpuDriver::Hardware;
};

namespace gpu {

// The thread's device bundle, made on first use (hardware, then WARP; WARP only once the thread
// has fallen back to software).
Result<std::shared_ptr<GpuDevice>> device();
Result<std::shared_ptr<GpuDevice>> create_device(GpuDriver driver);
Result<SoftwareTargets> software_targets(d2d::DeviceContext& context, std::uint32_t width, std::uint32_t height,
                                         bool transparent);
// Forgets the thread's bundle, counts the loss and drops the painter's window surface.
void device_lost(Painter& painter);

// The result codes that mean the graphics device is gone.
bool is_device_loss(std::uint32_t hr);

// What the loss accounting of the calling thread holds, for diagnostics and tests.
struct ThreadState {
    std::shared_ptr<GpuDevice> slot;
    std::uint64_t created = 0;
    bool software = false;
    std::vector<double> losses;  // ms since the loss clock's origin, oldest first
};
const ThreadState& thread_state();

// The monotonic clock of the loss accounting, per thread: a reading from an arbitrary start (by
// default the performance counter, the process clock every time of the kit comes from; tests
// inject their own).
using LossClock = std::function<std::chrono::nanoseconds()>;
void set_loss_clock(LossClock clock);

}  // namespace gpu

namespace surface {

// Gives a painter whose device was dropped a new device context on the thread's bundle.
Status renew_device_context(Painter& painter);

}  // namespace surface

}  // namespace ft::ds
