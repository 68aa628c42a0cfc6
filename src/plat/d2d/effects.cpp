// The built-in effects computed over premultiplied pixels: Gaussian blur (soft border), shadow,
// 2D affine transform, composite (source over) and colour matrix.
#include <cairo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FT_EFFECTS_AVX 1
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "plat/d2d/objects.h"

namespace ft::d2d {

namespace {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

using Need = std::optional<Box>;

Box grow(Box b, int d) { return {b.x0 - d, b.y0 - d, b.x1 + d, b.y1 + d}; }
Box meet(Box a, Box b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
Box box_of(const PixelImage& img) { return {img.x, img.y, img.x + img.width(), img.y + img.height()}; }

// Pixel buffers of the effects' images, kept per thread: a buffer goes back to the pool when the
// image made on it is destroyed, so that a frame's effects allocate no large memory once warm
// (a fresh buffer would also cost a page fault per page each time). Very large buffers and more
// than a few spare ones are given back to the system.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

constexpr std::size_t MAX_SPARE_BUFFERS = 8;
constexpr std::size_t MAX_POOLED_BYTES = std::size_t{16} << 20;

thread_local bool pool_open = false;  // trivially destructible: still readable while the thread ends

struct BufferPool {
    std::vector<Buffer*> spare;
    BufferPool() {
        spare.reserve(MAX_SPARE_BUFFERS);
        pool_open = true;
    }
    ~BufferPool() {
        pool_open = false;
        for (Buffer* b : spare) delete b;
    }
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
};

BufferPool& buffer_pool() {
    thread_local BufferPool pool;
    return pool;
}

void give_back(void* data) {
    auto* b = static_cast<Buffer*>(data);
    if (!pool_open || b->size > MAX_POOLED_BYTES) {
        delete b;
        return;
    }
    std::vector<Buffer*>& spare = buffer_pool().spare;
    if (spare.size() < MAX_SPARE_BUFFERS) {
        spare.push_back(b);
        return;
    }
    // A full pool keeps its larger buffers: many small ones coming back at once (the pictures a
    // device kept, say) must not leave it unable to serve a frame's large buffers for good.
    const auto smallest =
        std::min_element(spare.begin(), spare.end(), [](Buffer* x, Buffer* y) { return x->size < y->size; });
    if ((*smallest)->size < b->size) std::swap(*smallest, b);
    delete b;
}

// A spare buffer of at least `size` bytes (the smallest that fits), else a new one.
Buffer* take_buffer(std::size_t size) {
    std::vector<Buffer*>& spare = buffer_pool().spare;
    auto best = spare.end();
    for (auto it = spare.begin(); it != spare.end(); ++it)
        if ((*it)->size >= size && (best == spare.end() || (*it)->size < (*best)->size)) best = it;
    if (best != spare.end()) {
        Buffer* b = *best;
        spare.erase(best);
        return b;
    }
    auto* b = new Buffer;
    b->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    b->size = size;
    return b;
}

const cairo_user_data_key_t BUFFER_KEY{};

// An image over the box on a pooled buffer; cleared to transparent when it is to be drawn on, left
// as it is when every pixel will be written.
PixelImage make_image(Box b, bool clear = true) {
    const int w = std::max(1, b.x1 - b.x0), h = std::max(1, b.y1 - b.y0);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
    Buffer* buffer = take_buffer(size);
    if (clear) std::memset(buffer->bytes.get(), 0, size);
    cairo_surface_t* s = cairo_image_surface_create_for_data(buffer->bytes.get(), CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(s, &BUFFER_KEY, buffer, give_back) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        give_back(buffer);
        PixelImage img;
        img.x = b.x0;
        img.y = b.y0;
        img.pixels = Surface(w, h);
        return img;
    }
    PixelImage img;
    img.x = b.x0;
    img.y = b.y0;
    img.pixels = Surface(s);
    return img;
}

// Working memory of the effects, kept per thread: large buffers allocated afresh for every
// effect would cost a page fault per page each time.
// `tmp` is the second set of planes the passes along the columns swap with; `lines` holds the
// few lines a pass along the rows is writing (kept apart, so that neither is shrunk and grown
// again, zero-filled, by the other).
struct Scratch {
    std::vector<float> planes, tmp, lines;
    std::vector<double> sums;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// Float planes of premultiplied B, G, R, A (or of alpha alone) over a box of device pixels, one
// row after the other. One set is alive at a time per thread (an effect's inputs are rendered
// before it is computed).
struct Planes {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float>& v;  // (y * w + x) * ch + channel
    int ch = 4;
    float* at(int x, int y) { return &v[(static_cast<std::size_t>(y) * w + x) * ch]; }
    const float* at(int x, int y) const { return &v[(static_cast<std::size_t>(y) * w + x) * ch]; }
};

// The image's pixels inside `box` as planes over it, zero where the image has none.
Planes to_planes(const PixelImage& img, Box box, bool alpha_only = false) {
    Planes p{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0, scratch().planes, alpha_only ? 1 : 4};
    // Every sample is written below, so the buffer is only sized here.
    p.v.resize(static_cast<std::size_t>(p.w) * p.h * p.ch);
    const Box in = meet(box_of(img), box);
    if (!in.empty()) img.pixels.flush();
    for (int y = 0; y < p.h; ++y) {
        float* line = p.at(0, y);
        const int dy = y + p.y0;
        if (in.empty() || dy < in.y0 || dy >= in.y1) {
            std::fill_n(line, static_cast<std::size_t>(p.w) * p.ch, 0.f);
            continue;
        }
        const int left = in.x0 - p.x0, n = in.x1 - in.x0;
        std::fill_n(line, static_cast<std::size_t>(left) * p.ch, 0.f);
        std::fill(line + (left + n) * p.ch, line + p.w * p.ch, 0.f);
        const std::uint8_t* row =
            img.pixels.data() + static_cast<std::ptrdiff_t>(dy - img.y) * img.pixels.stride() + 4 * (in.x0 - img.x);
        float* dst = line + left * p.ch;
        if (alpha_only) {
            for (int x = 0; x < n; ++x) dst[x] = row[4 * x + 3];
            continue;
        }
        int x = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= 4 * n; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
            _mm_storeu_ps(dst + x, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(dst + x + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(dst + x + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(dst + x + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
#endif
        for (; x < 4 * n; ++x) dst[x] = row[x];
    }
    return p;
}

// A device box in the planes' own coordinates.
Box local(Box b, const Planes& p) { return {b.x0 - p.x0, b.y0 - p.y0, b.x1 - p.x0, b.y1 - p.y0}; }

// The planes' pixels inside `out` (which lies within them) as an image.
PixelImage from_planes(const Planes& p, Box out) {
    PixelImage img = make_image(out, /*clear=*/false);
    const int n = out.x1 - out.x0;
    for (int y = out.y0; y < out.y1; ++y) {
        std::uint8_t* row = img.pixels.data() + static_cast<std::ptrdiff_t>(y - out.y0) * img.pixels.stride();
        const float* src = p.at(out.x0 - p.x0, y - p.y0);
        int xx = 0;
#if defined(__SSE2__)
        // Four pixels at a time: each channel held to [0, alpha] (alpha to [0, 255]), a half added
        // and truncated, as below.
        const __m128 zero = _mm_setzero_ps(), most = _mm_set1_ps(255.f), half = _mm_set1_ps(0.5f);
        const auto pixel = [&](const float* s) {
            const __m128 v = _mm_loadu_ps(s);
            const __m128 a = _mm_max_ps(_mm_min_ps(_mm_shuffle_ps(v, v, 0xFF), most), zero);
            return _mm_cvttps_epi32(_mm_add_ps(_mm_max_ps(_mm_min_ps(v, a), zero), half));
        };
        for (; xx + 4 <= n; xx += 4) {
            const __m128i first = _mm_packs_epi32(pixel(src + 4 * xx), pixel(src + 4 * xx + 4));
            const __m128i second = _mm_packs_epi32(pixel(src + 4 * xx + 8), pixel(src + 4 * xx + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * xx), _mm_packus_epi16(first, second));
        }
#endif
        for (; xx < n; ++xx) {
            const float* s = src + 4 * xx;
            const float a = std::clamp(s[3], 0.f, 255.f);
            // Non-negative, so adding a half and truncating rounds to nearest.
            for (int c = 0; c < 3; ++c) row[4 * xx + c] = static_cast<std::uint8_t>(std::clamp(s[c], 0.f, a) + 0.5f);
            row[4 * xx + 3] = static_cast<std::uint8_t>(a + 0.5f);
        }
    }
    img.pixels.mark_dirty();
    return img;
}

// A range [lo, hi) of a line's samples to compute.
struct Span {
    int lo = 0, hi = 0;
};

// Runs step(i, enters, leaves) for i in `span` of a box pass along a line of n samples: whether
// the window [i - before, i + after] takes in a sample (i + after < n) and lets one go
// (i - before - 1 >= 0). The loop is split where those change, so each part runs without tests.
template <typename Step>
void box_steps(int n, Span span, int before, int after, Step&& step) {
    const int enter_end = std::clamp(n - after, span.lo, span.hi);
    const int leave_start = std::clamp(before + 1, span.lo, span.hi);
    const int first = std::min(enter_end, leave_start), second = std::max(enter_end, leave_start);
    int i = span.lo;
    for (; i < first; ++i) step(i, std::true_type{}, std::false_type{});
    if (enter_end <= leave_start)
        for (; i < second; ++i) step(i, std::false_type{}, std::false_type{});
    else
        for (; i < second; ++i) step(i, std::true_type{}, std::true_type{});
    for (; i < span.hi; ++i) step(i, std::false_type{}, std::true_type{});
}

// One box mean along R lines of n samples of CH channels each (stride CH): out[r][i] = the mean
// of the window [i - before, i + after] of line r, zero outside, for i in `span`. The running sums
// are kept in double precision, each step adding the entering sample and then taking away the
// leaving one. The lines advance together so that their sums, each a chain of dependent
// additions, overlap in time; every line gets the same additions as it would alone.
template <int CH, int R>
void box_lines(const float* const* in, float* const* out, int n, Span span, int before, int after, float scale) {
    double sum[R][CH] = {};
    for (int j = std::max(0, span.lo - before - 1); j < std::min(n, span.lo + after); ++j)
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < CH; ++c) sum[r][c] += in[r][j * CH + c];
    box_steps(n, span, before, after, [&](int i, auto enters, auto leaves) {
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < CH; ++c) {
                if constexpr (decltype(enters)::value) sum[r][c] += in[r][(i + after) * CH + c];
                if constexpr (decltype(leaves)::value) sum[r][c] -= in[r][(i - before - 1) * CH + c];
                out[r][i * CH + c] = static_cast<float>(sum[r][c]) * scale;
            }
    });
}

#if defined(__SSE2__)
// The same for four channels a sample, each line's sums in two pairs of vector lanes.
template <int R>
void box_lines_4(const float* const* in, float* const* out, int n, Span span, int before, int after, float scale) {
    __m128d lo[R], hi[R];
    for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm_setzero_pd();
    const auto add = [&](int r, const float* at) {
        const __m128 v = _mm_loadu_ps(at);
        lo[r] = _mm_add_pd(lo[r], _mm_cvtps_pd(v));
        hi[r] = _mm_add_pd(hi[r], _mm_cvtps_pd(_mm_movehl_ps(v, v)));
    };
    for (int j = std::max(0, span.lo - before - 1); j < std::min(n, span.lo + after); ++j)
        for (int r = 0; r < R; ++r) add(r, in[r] + j * 4);
    const __m128 scale4 = _mm_set1_ps(scale);
    box_steps(n, span, before, after, [&](int i, auto enters, auto leaves) {
        for (int r = 0; r < R; ++r) {
            if constexpr (decltype(enters)::value) add(r, in[r] + (i + after) * 4);
            if constexpr (decltype(leaves)::value) {
                const __m128 v = _mm_loadu_ps(in[r] + (i - before - 1) * 4);
                lo[r] = _mm_sub_pd(lo[r], _mm_cvtps_pd(v));
                hi[r] = _mm_sub_pd(hi[r], _mm_cvtps_pd(_mm_movehl_ps(v, v)));
            }
            _mm_storeu_ps(out[r] + i * 4, _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo[r]), _mm_cvtpd_ps(hi[r])), scale4));
        }
    });
}
#endif

#if defined(FT_EFFECTS_AVX)
// Whether the processor has the 256-bit vectors; the forms below then do the same double-precision
// operations, in the same order, four lanes at a time instead of two (the results are the same).
bool has_avx() {
    static const bool yes = __builtin_cpu_supports("avx");
    return yes;
}

template <int R, bool Enter, bool Leave>
__attribute__((target("avx"))) void box_steps_avx(__m256d* sum, const float* const* in, float* const* out, int from,
                                                  int to, int before, int after, __m128 scale4) {
    for (int i = from; i < to; ++i)
        for (int r = 0; r < R; ++r) {
            if constexpr (Enter) sum[r] = _mm256_add_pd(sum[r], _mm256_cvtps_pd(_mm_loadu_ps(in[r] + (i + after) * 4)));
            if constexpr (Leave)
                sum[r] = _mm256_sub_pd(sum[r], _mm256_cvtps_pd(_mm_loadu_ps(in[r] + (i - before - 1) * 4)));
            _mm_storeu_ps(out[r] + i * 4, _mm_mul_ps(_mm256_cvtpd_ps(sum[r]), scale4));
        }
}

// box_lines_4 with each line's four sums in one vector; the loop split as box_steps splits it.
template <int R>
__attribute__((target("avx"))) void box_lines_4_avx(const float* const* in, float* const* out, int n, Span span,
                                                    int before, int after, float scale) {
    __m256d sum[R];
    for (int r = 0; r < R; ++r) sum[r] = _mm256_setzero_pd();
    for (int j = std::max(0, span.lo - before - 1); j < std::min(n, span.lo + after); ++j)
        for (int r = 0; r < R; ++r) sum[r] = _mm256_add_pd(sum[r], _mm256_cvtps_pd(_mm_loadu_ps(in[r] + j * 4)));
    const __m128 scale4 = _mm_set1_ps(scale);
    const int enter_end = std::clamp(n - after, span.lo, span.hi);
    const int leave_start = std::clamp(before + 1, span.lo, span.hi);
    const int first = std::min(enter_end, leave_start), second = std::max(enter_end, leave_start);
    box_steps_avx<R, true, false>(sum, in, out, span.lo, first, before, after, scale4);
    if (enter_end <= leave_start) box_steps_avx<R, false, false>(sum, in, out, first, second, before, after, scale4);
    else box_steps_avx<R, true, true>(sum, in, out, first, second, before, after, scale4);
    box_steps_avx<R, false, true>(sum, in, out, second, span.hi, before, after, scale4);
}
#endif

// R lines of CH channels through the vector form where there is one.
template <int CH, int R>
void box_lines_any(const float* const* in, float* const* out, int n, Span span, int before, int after, float scale) {
#if defined(FT_EFFECTS_AVX)
    if constexpr (CH == 4) {
        if (has_avx()) {
            box_lines_4_avx<R>(in, out, n, span, before, after, scale);
            return;
        }
    }
#endif
#if defined(__SSE2__)
    if constexpr (CH == 4) {
        box_lines_4<R>(in, out, n, span, before, after, scale);
        return;
    }
#endif
    box_lines<CH, R>(in, out, n, span, before, after, scale);
}

// One box pass along the rows in `rows`, computing the columns `cols` of each, four rows at a time.
template <int CH>
void box_rows(Planes& p, Span rows, Span cols, int before, int after, std::vector<float>& tmp) {
    constexpr int R = 4;
    const float scale = 1.f / static_cast<float>(before + after + 1);
    const std::size_t row_len = static_cast<std::size_t>(p.w) * CH;
    tmp.resize(R * row_len);
    int y = rows.lo;
    const auto put_back = [&](int r, int row) {
        std::copy(tmp.begin() + static_cast<std::ptrdiff_t>(r * row_len) + cols.lo * CH,
                  tmp.begin() + static_cast<std::ptrdiff_t>(r * row_len) + cols.hi * CH, p.at(cols.lo, row));
    };
    for (; y + R <= rows.hi; y += R) {
        const float* in[R];
        float* out[R];
        for (int r = 0; r < R; ++r) in[r] = p.at(0, y + r), out[r] = &tmp[r * row_len];
        box_lines_any<CH, R>(in, out, p.w, cols, before, after, scale);
        for (int r = 0; r < R; ++r) put_back(r, y + r);
    }
    for (; y < rows.hi; ++y) {
        const float* in[1] = {p.at(0, y)};
        float* out[1] = {tmp.data()};
        box_lines_any<CH, 1>(in, out, p.w, cols, before, after, scale);
        put_back(0, y);
    }
}

#if defined(FT_EFFECTS_AVX)
// column_step's vector part four sums at a time; returns how many samples it did.
__attribute__((target("avx"))) std::size_t column_step_avx(double* sums, const float* enter, const float* leave,
                                                           float* dst, std::size_t len, float scale) {
    std::size_t k = 0;
    const __m128 scale4 = _mm_set1_ps(scale);
    for (; k + 4 <= len; k += 4) {
        __m256d v = _mm256_loadu_pd(sums + k);
        if (enter) v = _mm256_add_pd(v, _mm256_cvtps_pd(_mm_loadu_ps(enter + k)));
        if (leave) v = _mm256_sub_pd(v, _mm256_cvtps_pd(_mm_loadu_ps(leave + k)));
        _mm256_storeu_pd(sums + k, v);
        _mm_storeu_ps(dst + k, _mm_mul_ps(_mm256_cvtpd_ps(v), scale4));
    }
    return k;
}
#endif

// One row of a pass along the columns: each running sum adds its entering sample (when there is
// an entering row), then takes away its leaving one (when there is a leaving row), and the mean
// goes to `dst`. Two or four sums at a time where the processor has the vectors; the same
// operations either way.
void column_step(double* sums, const float* enter, const float* leave, float* dst, std::size_t len, float scale) {
    std::size_t k = 0;
#if defined(FT_EFFECTS_AVX)
    if (has_avx()) k = column_step_avx(sums, enter, leave, dst, len, scale);
#endif
#if defined(__SSE2__)
    const __m128 scale4 = _mm_set1_ps(scale);
    for (; k + 4 <= len; k += 4) {
        __m128d lo = _mm_loadu_pd(sums + k), hi = _mm_loadu_pd(sums + k + 2);
        if (enter) {
            const __m128 v = _mm_loadu_ps(enter + k);
            lo = _mm_add_pd(lo, _mm_cvtps_pd(v));
            hi = _mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        }
        if (leave) {
            const __m128 v = _mm_loadu_ps(leave + k);
            lo = _mm_sub_pd(lo, _mm_cvtps_pd(v));
            hi = _mm_sub_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
        }
        _mm_storeu_pd(sums + k, lo);
        _mm_storeu_pd(sums + k + 2, hi);
        _mm_storeu_ps(dst + k, _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)), scale4));
    }
#endif
    for (; k < len; ++k) {
        if (enter) sums[k] += enter[k];
        if (leave) sums[k] -= leave[k];
        dst[k] = static_cast<float>(sums[k]) * scale;
    }
}

// The same along the columns in `cols`, computing the rows `rows` of each, a whole row of running
// sums at a time so memory is read in order. Of those rows, the ones outside `ink` (where the
// input's windows hold only zeros) are set to zero without summing; samples outside `rows` and
// `cols` are left unset.
void box_columns(Planes& p, Span rows, Span cols, Span ink, int before, int after, std::vector<float>& tmp,
                 std::vector<double>& sums) {
    const float scale = 1.f / static_cast<float>(before + after + 1);
    const std::size_t k0 = static_cast<std::size_t>(cols.lo) * p.ch;
    const std::size_t len = static_cast<std::size_t>(cols.hi - cols.lo) * p.ch;
    tmp.resize(p.v.size());
    const Span summed{std::clamp(ink.lo, rows.lo, rows.hi), std::clamp(ink.hi, rows.lo, rows.hi)};
    for (int i = rows.lo; i < rows.hi; ++i)
        if (i < summed.lo || i >= summed.hi) std::fill_n(&tmp[static_cast<std::size_t>(i) * p.w * p.ch + k0], len, 0.f);
    rows = summed;
    sums.assign(len, 0.0);
    for (int i = std::max(0, rows.lo - before - 1); i < std::min(p.h, rows.lo + after); ++i) {
        const float* row = p.at(0, i) + k0;
        for (std::size_t k = 0; k < len; ++k) sums[k] += row[k];
    }
    for (int i = rows.lo; i < rows.hi; ++i) {
        const int in = i + after, out = i - before - 1;
        float* dst = &tmp[static_cast<std::size_t>(i) * p.w * p.ch + k0];
        column_step(sums.data(), in < p.h ? p.at(0, in) + k0 : nullptr, out >= 0 ? p.at(0, out) + k0 : nullptr, dst,
                    len, scale);
    }
    p.v.swap(tmp);
}

// One kernel pass along a line: out[i] for i in `span`, each the taps in order from the left.
void kernel_line(float* line, int n, std::size_t step, int ch, Span span, const std::vector<float>& k,
                 std::vector<float>& tmp) {
    const int r = static_cast<int>(k.size() / 2);
    tmp.assign(static_cast<std::size_t>(n) * ch, 0.f);
    for (int i = span.lo; i < span.hi; ++i)
        for (int t = -r; t <= r; ++t) {
            const int j = i + t;
            if (j < 0 || j >= n) continue;
            for (int c = 0; c < ch; ++c) tmp[static_cast<std::size_t>(i) * ch + c] += k[t + r] * line[j * step + c];
        }
    for (int i = span.lo; i < span.hi; ++i)
        for (int c = 0; c < ch; ++c) line[i * step + c] = tmp[static_cast<std::size_t>(i) * ch + c];
}

// Separable Gaussian: an exact kernel for small deviations, else the three-box approximation
// (box size d = floor(σ·3·√(2π)/4 + 0.5)), which costs the same for any deviation. Only the
// samples in `keep` (plane coordinates) are wanted: each pass computes just what the passes after
// it read, so samples outside `keep` are left unset. The planes are zero outside `ink`; the
// passes along the rows leave the rows outside it, and the columns their reach has not spread
// to, at zero without computing them.
void blur_planes(Planes& p, float sigma, Box keep, Box ink) {
    if (!(sigma > 0)) return;
    std::vector<float>& tmp = scratch().tmp;
    std::vector<float>& lines = scratch().lines;
    const auto span = [](int lo, int hi, int n) { return Span{std::clamp(lo, 0, n), std::clamp(hi, 0, n)}; };
    if (sigma < 2.f) {
        const int r = static_cast<int>(std::ceil(3 * sigma));
        std::vector<float> k(2 * r + 1);
        float sum = 0;
        for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5f * i * i / (sigma * sigma));
        for (float& v : k) v /= sum;
        const Span cols = span(keep.x0, keep.x1, p.w), rows = span(keep.y0, keep.y1, p.h);
        const Span ink_cols = span(std::max(keep.x0, ink.x0 - r), std::min(keep.x1, ink.x1 + r), p.w);
        for (int y = std::max({0, keep.y0 - r, ink.y0}); y < std::min({p.h, keep.y1 + r, ink.y1}); ++y)
            kernel_line(p.at(0, y), p.w, static_cast<std::size_t>(p.ch), p.ch, ink_cols, k, lines);
        for (int x = cols.lo; x < cols.hi; ++x)
            kernel_line(p.at(x, 0), p.h, static_cast<std::size_t>(p.w) * p.ch, p.ch, rows, k, lines);
        return;
    }
    const int d = static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * 3.14159265358979) / 4 + 0.5));
    std::vector<double>& sums = scratch().sums;
    // Three boxes of size d (d odd), or d, d and d + 1 placed to stay centred (d even).
    const int windows[3][2] = {
        {d / 2, d % 2 == 1 ? d / 2 : d / 2 - 1}, {d % 2 == 1 ? d / 2 : d / 2 - 1, d / 2}, {d / 2, d / 2}};
    // What the passes after pass k read: the wanted samples grown by the windows still to come.
    const auto reach = [&](int from, int side) {
        int total = 0;
        for (int k = from; k < 3; ++k) total += windows[k][side];
        return total;
    };
    const Span ink_rows = span(std::max(keep.y0 - reach(0, 0), ink.y0), std::min(keep.y1 + reach(0, 1), ink.y1), p.h);
    int spread_left = 0, spread_right = 0;  // how far the passes so far have spread the ink
    for (int k = 0; k < 3; ++k) {
        // A window reaching `after` ahead spreads the ink back (left) by as much, and the other way.
        spread_left += windows[k][1];
        spread_right += windows[k][0];
        const Span cols = span(std::max(keep.x0 - reach(k + 1, 0), ink.x0 - spread_left),
                               std::min(keep.x1 + reach(k + 1, 1), ink.x1 + spread_right), p.w);
        if (cols.lo >= cols.hi) continue;
        if (p.ch == 1) box_rows<1>(p, ink_rows, cols, windows[k][0], windows[k][1], lines);
        else box_rows<4>(p, ink_rows, cols, windows[k][0], windows[k][1], lines);
    }
    const Span cols = span(std::max(keep.x0, ink.x0 - spread_left), std::min(keep.x1, ink.x1 + spread_right), p.w);
    if (cols.lo >= cols.hi) return;
    int spread_up = 0, spread_down = 0;
    for (int k = 0; k < 3; ++k) {
        spread_up += windows[k][1];
        spread_down += windows[k][0];
        const Span rows = span(keep.y0 - reach(k + 1, 0), keep.y1 + reach(k + 1, 1), p.h);
        box_columns(p, rows, cols, span(ink.y0 - spread_up, ink.y1 + spread_down, p.h), windows[k][0], windows[k][1],
                    tmp, sums);
    }
    // The wanted columns the ink never reached hold what the swapped buffer held: zero them.
    const Span keep_cols = span(keep.x0, keep.x1, p.w);
    for (int y = std::max(0, keep.y0); y < std::min(p.h, keep.y1); ++y) {
        float* row = p.at(0, y);
        std::fill(row + keep_cols.lo * p.ch, row + cols.lo * p.ch, 0.f);
        std::fill(row + cols.hi * p.ch, row + keep_cols.hi * p.ch, 0.f);
    }
}

int blur_pad(float sigma) { return sigma > 0 ? static_cast<int>(std::ceil(3 * sigma)) : 0; }

PixelImage render_image_in(const Image& image, const Need& need);

// A command list is always rendered whole: it is cheap next to the effects over it, and its
// pixels then never depend on what is wanted of them.
PixelImage render_command_list(const CommandList& list) {
    if (!list.recording()) return {};
    double x, y, w, h;
    cairo_recording_surface_ink_extents(list.recording(), &x, &y, &w, &h);
    if (w <= 0 || h <= 0) return {};
    Box b{static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)), static_cast<int>(std::ceil(x + w)),
          static_cast<int>(std::ceil(y + h))};
    PixelImage img = make_image(b);
    cairo_t* cr = cairo_create(img.pixels.get());
    cairo_set_source_surface(cr, list.recording(), -b.x0, -b.y0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return img;
}

// Where a blur of `in` by `pad` pixels is computed: the planes it runs over and the part of them
// kept. Without a need, the image grown by the pad; with one, only what reaches the need: the
// output cut to it, over planes reaching a pad further (the window of every kept pixel), since
// everything beyond the image is zero anyway.
struct BlurArea {
    Box planes, out;
};

std::optional<BlurArea> blur_area(const PixelImage& in, int pad, const Need& need) {
    const Box grown = grow(box_of(in), pad);
    if (!need) return BlurArea{grown, grown};
    const Box out = meet(grown, *need);
    if (out.empty()) return std::nullopt;
    return BlurArea{meet(grow(out, pad), grown), out};
}

PixelImage blur(const PixelImage& in, float sigma, const Need& need) {
    const int pad = blur_pad(sigma);
    const auto area = blur_area(in, pad, need);
    if (!area) return {};
    Planes p = to_planes(in, area->planes);
    blur_planes(p, sigma, local(area->out, p), local(box_of(in), p));
    return from_planes(p, area->out);
}

PixelImage shadow(const PixelImage& in, float sigma, ColorF color, const Need& need) {
    const int pad = blur_pad(sigma);
    const auto area = blur_area(in, pad, need);
    if (!area) return {};
    // Only the alpha is blurred; the colour is applied to it afterwards.
    Planes p = to_planes(in, area->planes, /*alpha_only=*/true);
    blur_planes(p, sigma, local(area->out, p), local(box_of(in), p));
    const float a = std::clamp(color.a, 0.f, 1.f);
    const Box& out = area->out;
    PixelImage img = make_image(out, /*clear=*/false);
    for (int y = out.y0; y < out.y1; ++y) {
        std::uint8_t* row = img.pixels.data() + static_cast<std::ptrdiff_t>(y - out.y0) * img.pixels.stride();
        const float* src = p.at(out.x0 - p.x0, y - p.y0);
        for (int x = 0; x < out.x1 - out.x0; ++x) {
            const float alpha = std::clamp(src[x], 0.f, 255.f) * a;
            row[4 * x] = static_cast<std::uint8_t>(alpha * color.b + 0.5f);
            row[4 * x + 1] = static_cast<std::uint8_t>(alpha * color.g + 0.5f);
            row[4 * x + 2] = static_cast<std::uint8_t>(alpha * color.r + 0.5f);
            row[4 * x + 3] = static_cast<std::uint8_t>(alpha + 0.5f);
        }
    }
    img.pixels.mark_dirty();
    return img;
}

// The device box of a box's corners under a matrix, rounded out.
Box mapped_box(const Matrix3x2F& m, float x0, float y0, float x1, float y1) {
    const Point2F corners[4] = {m.transform({x0, y0}), m.transform({x1, y0}), m.transform({x0, y1}),
                                m.transform({x1, y1})};
    float l = corners[0].x, r = l, t = corners[0].y, b = t;
    for (const Point2F& c : corners)
        l = std::min(l, c.x), r = std::max(r, c.x), t = std::min(t, c.y), b = std::max(b, c.y);
    return {static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)), static_cast<int>(std::ceil(r)),
            static_cast<int>(std::ceil(b))};
}

// What an affine transform's input must hold for its output in `need`: the need mapped back, grown
// by the reach of the interpolation. None when the matrix cannot be inverted (then all of it).
Need affine_input_need(const Matrix3x2F& m, const Need& need) {
    if (!need) return std::nullopt;
    const float det = m.m11 * m.m22 - m.m12 * m.m21;
    if (!(std::abs(det) > 1e-12f) || !std::isfinite(det)) return std::nullopt;
    const Matrix3x2F inv{m.m22 / det,
                         -m.m12 / det,
                         -m.m21 / det,
                         m.m11 / det,
                         (m.m21 * m.dy - m.m22 * m.dx) / det,
                         (m.m12 * m.dx - m.m11 * m.dy) / det};
    return grow(mapped_box(inv, float(need->x0), float(need->y0), float(need->x1), float(need->y1)), 2);
}

PixelImage affine(const PixelImage& in, const Matrix3x2F& m, InterpolationMode mode, const Need& need) {
    Box b = mapped_box(m, float(in.x), float(in.y), float(in.x + in.width()), float(in.y + in.height()));
    if (need) b = meet(b, *need);
    if (b.empty()) return {};
    PixelImage out = make_image(b);
    cairo_t* cr = cairo_create(out.pixels.get());
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(in.pixels.get());
    // Output-local → device → (inverse of m) → input-local.
    cairo_matrix_t to_device, inverse, to_input, t;
    cairo_matrix_init_translate(&to_device, b.x0, b.y0);
    cairo_matrix_init(&inverse, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    cairo_matrix_invert(&inverse);
    cairo_matrix_init_translate(&to_input, -in.x, -in.y);
    cairo_matrix_multiply(&t, &to_device, &inverse);
    cairo_matrix_multiply(&t, &t, &to_input);
    cairo_pattern_set_matrix(pat, &t);
    cairo_pattern_set_filter(pat, mode == InterpolationMode::Linear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
    cairo_destroy(cr);
    return out;
}

PixelImage composite(const std::vector<PixelImage>& layers, const Need& need) {
    Box b;
    bool any = false;
    for (const PixelImage& l : layers) {
        if (!l.pixels.valid() || l.width() == 0) continue;
        const Box lb = box_of(l);
        b = any ? Box{std::min(b.x0, lb.x0), std::min(b.y0, lb.y0), std::max(b.x1, lb.x1), std::max(b.y1, lb.y1)} : lb;
        any = true;
    }
    if (need) b = meet(b, *need);
    if (!any || b.empty()) return {};
    PixelImage out = make_image(b);
    cairo_t* cr = cairo_create(out.pixels.get());
    for (const PixelImage& l : layers) {
        if (!l.pixels.valid()) continue;
        cairo_set_source_surface(cr, l.pixels.get(), l.x - b.x0, l.y - b.y0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    return out;
}

PixelImage color_matrix(const PixelImage& in, const Matrix5x4F& m, bool clamp, const Need& need) {
    const Box out = need ? meet(box_of(in), *need) : box_of(in);
    if (out.empty()) return {};
    Planes p = to_planes(in, out);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each lane doing the operations of the loop below in the same order.
    {
        __m128 k[5][4];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) k[r][c] = _mm_set1_ps(m.m[r][c]);
        const __m128 most = _mm_set1_ps(255.f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
        for (; i + 16 <= p.v.size(); i += 16) {
            float* at = p.v.data() + i;
            __m128 b = _mm_loadu_ps(at), g = _mm_loadu_ps(at + 4), r = _mm_loadu_ps(at + 8), al = _mm_loadu_ps(at + 12);
            _MM_TRANSPOSE4_PS(b, g, r, al);  // now the four pixels' blue, green, red and alpha
            const __m128 a = _mm_div_ps(al, most);
            const __m128 some = _mm_cmpgt_ps(a, zero);
            const __m128 sv[4] = {_mm_and_ps(some, _mm_div_ps(_mm_div_ps(r, most), a)),
                                  _mm_and_ps(some, _mm_div_ps(_mm_div_ps(g, most), a)),
                                  _mm_and_ps(some, _mm_div_ps(_mm_div_ps(b, most), a)), a};
            __m128 o[4];
            for (int c = 0; c < 4; ++c) {
                __m128 v = _mm_mul_ps(sv[0], k[0][c]);
                v = _mm_add_ps(v, _mm_mul_ps(sv[1], k[1][c]));
                v = _mm_add_ps(v, _mm_mul_ps(sv[2], k[2][c]));
                v = _mm_add_ps(v, _mm_mul_ps(sv[3], k[3][c]));
                o[c] = _mm_add_ps(v, k[4][c]);
                if (clamp) o[c] = _mm_min_ps(_mm_max_ps(o[c], zero), one);
            }
            __m128 nb = _mm_mul_ps(_mm_mul_ps(o[2], o[3]), most), ng = _mm_mul_ps(_mm_mul_ps(o[1], o[3]), most);
            __m128 nr = _mm_mul_ps(_mm_mul_ps(o[0], o[3]), most), na = _mm_mul_ps(o[3], most);
            _MM_TRANSPOSE4_PS(nb, ng, nr, na);
            _mm_storeu_ps(at, nb);
            _mm_storeu_ps(at + 4, ng);
            _mm_storeu_ps(at + 8, nr);
            _mm_storeu_ps(at + 12, na);
        }
    }
#endif
    for (; i < p.v.size(); i += 4) {
        const float a = p.v[i + 3] / 255.f;
        // Straight R, G, B, A as the matrix expects them.
        float s[4] = {a > 0 ? p.v[i + 2] / 255.f / a : 0, a > 0 ? p.v[i + 1] / 255.f / a : 0,
                      a > 0 ? p.v[i] / 255.f / a : 0, a};
        float o[4];
        for (int c = 0; c < 4; ++c)
            o[c] = s[0] * m.m[0][c] + s[1] * m.m[1][c] + s[2] * m.m[2][c] + s[3] * m.m[3][c] + m.m[4][c];
        if (clamp)
            for (float& v : o) v = std::clamp(v, 0.f, 1.f);
        p.v[i] = o[2] * o[3] * 255.f;
        p.v[i + 1] = o[1] * o[3] * 255.f;
        p.v[i + 2] = o[0] * o[3] * 255.f;
        p.v[i + 3] = o[3] * 255.f;
    }
    return from_planes(p, out);
}

Matrix3x2F affine_matrix(const Effect& e) {
    Matrix3x2F m;
    if (auto v = e.value(AFFINE_PROP_TRANSFORM_MATRIX); v && std::holds_alternative<Matrix3x2F>(*v))
        m = std::get<Matrix3x2F>(*v);
    return m;
}

PixelImage render_effect(const Effect& e, const Need& need) {
    // What the inputs must hold for the output in `need`.
    Need input_need = need;
    switch (e.kind()) {
    case EffectId::GaussianBlur:
        if (need) input_need = grow(*need, blur_pad(e.float_value(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 3.f)));
        break;
    case EffectId::Shadow:
        if (need) input_need = grow(*need, blur_pad(e.float_value(SHADOW_PROP_BLUR_STANDARD_DEVIATION, 3.f)));
        break;
    case EffectId::AffineTransform2D: input_need = affine_input_need(affine_matrix(e), need); break;
    case EffectId::Composite:
    case EffectId::ColorMatrix: break;
    }
    std::vector<PixelImage> in;
    in.reserve(e.inputs().size());
    for (const ImageRef& i : e.inputs()) in.push_back(i ? render_image_in(*i, input_need) : PixelImage{});
    if (in.empty()) return {};
    const bool first = in[0].pixels.valid() && in[0].width() > 0;
    switch (e.kind()) {
    case EffectId::GaussianBlur:
        return first ? blur(in[0], e.float_value(GAUSSIANBLUR_PROP_STANDARD_DEVIATION, 3.f), need) : PixelImage{};
    case EffectId::Shadow: {
        if (!first) return {};
        ColorF c{0, 0, 0, 1};
        if (auto v = e.value(SHADOW_PROP_COLOR); v && std::holds_alternative<ColorF>(*v)) c = std::get<ColorF>(*v);
        return shadow(in[0], e.float_value(SHADOW_PROP_BLUR_STANDARD_DEVIATION, 3.f), c, need);
    }
    case EffectId::AffineTransform2D:
        if (!first) return {};
        return affine(in[0], affine_matrix(e),
                      static_cast<InterpolationMode>(e.uint_value(AFFINE_PROP_INTERPOLATION_MODE, 1)), need);
    case EffectId::Composite: return composite(in, need);
    case EffectId::ColorMatrix: {
        if (!first) return {};
        Matrix5x4F m;
        for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
        if (auto v = e.value(COLORMATRIX_PROP_COLOR_MATRIX); v && std::holds_alternative<Matrix5x4F>(*v))
            m = std::get<Matrix5x4F>(*v);
        return color_matrix(in[0], m, e.uint_value(COLORMATRIX_PROP_CLAMP_OUTPUT, 0) != 0, need);
    }
    }
    return {};
}

PixelImage render_image_in(const Image& image, const Need& need) {
    if (auto list = dynamic_cast<const CommandList*>(&image)) return render_command_list(*list);
    if (auto effect = dynamic_cast<const Effect*>(&image)) return render_effect(*effect, need);
    if (auto bitmap = dynamic_cast<const Bitmap*>(&image)) {
        PixelImage img = make_image({0, 0, bitmap->pixels().width(), bitmap->pixels().height()});
        cairo_t* cr = cairo_create(img.pixels.get());
        cairo_set_source_surface(cr, bitmap->pixels().get(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        return img;
    }
    return {};
}

}  // namespace

PixelImage render_image(const Image& image, const PixelRect* need) {
    return render_image_in(image, need ? Need(Box{need->left, need->top, need->right, need->bottom}) : std::nullopt);
}

}  // namespace ft::d2d
