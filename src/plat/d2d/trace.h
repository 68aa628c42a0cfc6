// What a drawing-layer call leaves behind for tests: the trace of every call with its arguments,
// the back end new devices draw with, and failures to inject (a chosen HRESULT for a named call).
// The settings are per thread, like the devices the kit makes on its UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/d2d/types.h"

namespace ft::d2d {

// Pixels: every drawing call rasterises with Cairo into its target. Trace: nothing is rasterised;
// only the trace records what was asked.
enum class Backend { Pixels, Trace };

struct TraceCall {
    std::uint64_t object = 0;  // id of the device context (or factory/device) that was called
    std::string text;  // "FillRectangle(1,2,3,4 brush=solid(1,0,0,1))"
};

class Trace {
public:
    void add(std::uint64_t object, std::string text) { calls_.push_back({object, std::move(text)}); }
    const std::vector<TraceCall>& calls() const { return calls_; }
    // The texts of the calls whose text starts with one of the prefixes (all calls when empty).
    std::vector<std::string> texts(std::initializer_list<std::string_view> prefixes = {}) const;
    void clear() { calls_.clear(); }

private:
    std::vector<TraceCall> calls_;
};

// One injected failure: the named call returns `hr` after `skip` successful calls, `times` times
// (negative: for ever).
struct Fault {
    HRESULT hr = E_FAIL;
    int skip = 0;
    int times = 1;
};

struct Settings {
    Backend backend = Backend::Pixels;
    std::shared_ptr<Trace> trace;  // none: calls are not traced
    std::map<std::string, Fault, std::less<>> faults;
};

// The calling thread's settings.
Settings& settings();

// Makes `call` fail with `hr`. Call names are the Direct2D names ("CreateSolidColorBrush",
// "EndDraw", "CreateDeviceContext"); device creation is named "D3D11CreateDevice(HARDWARE)" or
// "D3D11CreateDevice(WARP)".
void inject(std::string call, HRESULT hr, int times = 1, int skip = 0);

// The result the named call gives now: S_OK, or the injected failure (which it uses up).
HRESULT fault_for(std::string_view call);

// Sets the thread's settings for the life of the scope and restores the old ones afterwards.
class ScopedSettings {
public:
    explicit ScopedSettings(Backend backend, bool traced = true);
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
    Trace& trace() const { return *settings().trace; }

private:
    Settings saved_;
};

// Numbers in traces: the shortest text that reads back to the same float.
std::string num(float v);
// A colour in traces: "r,g,b,a".
std::string color_text(ColorF c);

// Appends to the thread's trace when it has one.
void trace_call(std::uint64_t object, std::string text);
bool tracing();

// A fresh id for a drawing-layer object (process-wide, only for naming in traces).
std::uint64_t next_object_id();

}  // namespace ft::d2d
