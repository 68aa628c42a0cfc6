// Value types, enumerations and result codes of the Direct2D-shaped drawing layer. Names and
// numeric values follow the Windows headers' meaning so that painting code reads like the calls
// it stands for; the structures are plain values without COM.
#pragma once

#include <cstdint>

namespace ft::d2d {

using HRESULT = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = 0x80004005;
inline constexpr HRESULT E_POINTER = 0x80004003;
inline constexpr HRESULT E_INVALIDARG = 0x80070057;
inline constexpr HRESULT E_OUTOFMEMORY = 0x8007000E;
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = 0x887A0005;
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = 0x887A0007;
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = 0x887A0004;
inline constexpr HRESULT D2DERR_RECREATE_TARGET = 0x8899000C;
inline constexpr HRESULT D2DERR_WRONG_STATE = 0x88990001;

// A result counts as failed when its top (severity) bit is set, so every code above except S_OK is
// a failure and any code below 0x80000000 counts as success.
inline bool failed(HRESULT hr) { return (hr & 0x80000000u) != 0; }

struct Point2F {
    float x = 0, y = 0;
    bool operator==(const Point2F&) const = default;
};

struct SizeU {
    std::uint32_t width = 0, height = 0;
    bool operator==(const SizeU&) const = default;
};

struct RectF {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectF&) const = default;
};

struct RectU {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct RoundedRect {
    RectF rect;
    float radius_x = 0, radius_y = 0;
};

struct Ellipse {
    Point2F point;
    float radius_x = 0, radius_y = 0;
};

// Colour channels 0..1, straight (not premultiplied), as D2D1_COLOR_F.
struct ColorF {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorF&) const = default;
};

// D2D1_MATRIX_3X2_F: a point (x, y) maps to (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy).
struct Matrix3x2F {
    // The defaults are the identity matrix, so a value-initialised matrix leaves points where they
    // are.
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

    static Matrix3x2F identity() { return {}; }
    static Matrix3x2F scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix3x2F translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
    // For example, scale(2, 3) maps (1, 1) to (2, 3), and translation(5, 0) maps it to (6, 1).
    Point2F transform(Point2F p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
    // The comparison is exact, so a matrix that is off from the identity by a rounding residue is
    // not the identity.
    bool is_identity() const { return *this == Matrix3x2F{}; }
    bool operator==(const Matrix3x2F&) const = default;
};

// `a` applied first, then `b` (D2D's a * b).
inline Matrix3x2F operator*(const Matrix3x2F& a, const Matrix3x2F& b) {
    // For example, translation(1, 0) * scale(2, 2) gives dx = 1·2 = 2, so (0, 0) maps to (2, 0):
    // the point is moved first and then scaled.
    return {a.m11 * b.m11 + a.m12 * b.m21, a.m11 * b.m12 + a.m12 * b.m22,      a.m21 * b.m11 + a.m22 * b.m21,
            a.m21 * b.m12 + a.m22 * b.m22, a.dx * b.m11 + a.dy * b.m21 + b.dx, a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

struct GradientStop {
    float position = 0;
    ColorF color;
    bool operator==(const GradientStop&) const = default;
};

enum class AntialiasMode : std::uint32_t { PerPrimitive = 0, Aliased = 1 };
enum class TextAntialiasMode : std::uint32_t { Default = 0, ClearType = 1, Grayscale = 2, Aliased = 3 };
enum class Gamma : std::uint32_t { Gamma_2_2 = 0, Gamma_1_0 = 1 };
enum class ExtendMode : std::uint32_t { Clamp = 0, Wrap = 1, Mirror = 2 };
enum class AlphaMode : std::uint32_t { Unknown = 0, Premultiplied = 1, Straight = 2, Ignore = 3 };
// These values are the DXGI_FORMAT numbers, so they can be compared with or passed where those are
// expected.
enum class DxgiFormat : std::uint32_t { Unknown = 0, A8_UNORM = 65, B8G8R8A8_UNORM = 87 };
enum class InterpolationMode : std::uint32_t { NearestNeighbor = 0, Linear = 1 };
enum class CompositeMode : std::uint32_t { SourceOver = 0 };
enum class UnitMode : std::uint32_t { Dips = 0, Pixels = 1 };
enum class MeasuringMode : std::uint32_t { Natural = 0, GdiClassic = 1, GdiNatural = 2 };
enum class DeviceContextOptions : std::uint32_t { None = 0 };
enum class FactoryType : std::uint32_t { SingleThreaded = 0, MultiThreaded = 1 };
// Hardware and Warp carry the D3D_DRIVER_TYPE numbers.
enum class DriverType : std::uint32_t { Hardware = 1, Warp = 5 };
enum class MapOptions : std::uint32_t { Read = 1 };

// D2D1_BITMAP_OPTIONS bits.
inline constexpr std::uint32_t BITMAP_OPTIONS_NONE = 0;
// The options are bits and combine with |, for example TARGET | CANNOT_DRAW.
inline constexpr std::uint32_t BITMAP_OPTIONS_TARGET = 1;
inline constexpr std::uint32_t BITMAP_OPTIONS_CANNOT_DRAW = 2;
inline constexpr std::uint32_t BITMAP_OPTIONS_CPU_READ = 4;

// D3D11_CREATE_DEVICE_BGRA_SUPPORT and the SDK version the device is asked for with.
inline constexpr std::uint32_t D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
inline constexpr std::uint32_t D3D11_SDK_VERSION = 7;

struct PixelFormat {
    DxgiFormat format = DxgiFormat::Unknown;
    // Both default to Unknown, which in Direct2D means the format is taken from the context it is
    // used with.
    AlphaMode alpha_mode = AlphaMode::Unknown;
};

struct BitmapProperties1 {
    PixelFormat pixel_format;
    // At 96 DPI one device-independent pixel is one pixel.
    float dpi_x = 96, dpi_y = 96;
    std::uint32_t options = BITMAP_OPTIONS_NONE;
};

struct LinearGradientBrushProperties {
    Point2F start, end;
};

struct RadialGradientBrushProperties {
    Point2F center, gradient_origin_offset;
    float radius_x = 0, radius_y = 0;
};

struct GlyphOffset {
    float advance_offset = 0, ascender_offset = 0;
    bool operator==(const GlyphOffset&) const = default;
};

// Pitch is the number of bytes from one row to the next; bits stays null until a mapping fills it.
struct MappedRect {
    std::uint32_t pitch = 0;
    std::uint8_t* bits = nullptr;
};

}  // namespace ft::d2d
