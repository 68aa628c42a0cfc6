#include "skpath/svg.h"

#include "skpath/path_builder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <system_error>
#include <vector>

namespace ft::skpath::svg {
namespace {

struct Command {
    char letter = 0;
    std::vector<float> numbers;
};

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_separator(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

// The value of a literal that does not fit in f32: an infinity when its magnitude is at least 1,
// otherwise a zero, keeping the sign. Out-of-range literals are values, not syntax errors, and an
// infinity makes the finished path invalid rather than cutting the data short.
float out_of_range_value(std::string_view token) {
    std::size_t i = 0;
    const bool negative = !token.empty() && token[0] == '-';
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) i = 1;
    // Decimal order of the first significant digit, from the mantissa...
    bool seen_point = false;
    bool seen_significant = false;
    long long integer_digits = 0;
    long long leading_fraction_zeros = 0;
    for (; i < token.size() && (is_digit(token[i]) || token[i] == '.'); ++i) {
        if (token[i] == '.') {
            seen_point = true;
            continue;
        }
        if (!seen_point) {
            if (seen_significant || token[i] != '0') {
                seen_significant = true;
                ++integer_digits;
            }
        } else if (!seen_significant) {
            if (token[i] == '0') {
                ++leading_fraction_zeros;
            } else {
                seen_significant = true;
            }
        }
    }
    long long order = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
    // ...plus the exponent, saturated so absurdly long exponents cannot overflow.
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < token.size() && (token[i] == '-' || token[i] == '+')) exponent_negative = token[i++] == '-';
        long long exponent = 0;
        for (; i < token.size() && is_digit(token[i]); ++i) {
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        }
        order += exponent_negative ? -exponent : exponent;
    }
    const float magnitude = order >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

// Cuts the number token starting at `pos` ([+-] digits with at most one '.', then an optional
// exponent) and converts it. None when the token is no number ("-", ".", "1e").
std::optional<float> read_number(std::string_view text, std::size_t& pos) {
    const std::size_t start = pos;
    std::size_t i = pos;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool seen_point = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '.' && !seen_point) {
            seen_point = true;
        } else if (!is_digit(c)) {
            break;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && is_digit(static_cast<unsigned char>(text[i]))) ++i;
    }
    const std::string_view token = text.substr(start, i - start);

    // from_chars takes no leading '+'; it is locale-independent and, fed only the token cut
    // above, never reads "inf", "nan" or hexadecimal forms.
    std::string_view digits = token;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole token must be the literal: "1e" converts only its "1".
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        value = out_of_range_value(token);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    pos = i;
    return value;
}

// Pass 1: the text cut into commands and their numbers, up to the first thing that is not read.
std::vector<Command> tokenize(std::string_view text) {
    std::vector<Command> commands;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (is_letter(c)) {
            commands.push_back({static_cast<char>(c), {}});
            ++pos;
            continue;
        }
        if (is_separator(c)) {
            ++pos;
            continue;
        }
        if (commands.empty()) break;
        Command& command = commands.back();
        const std::size_t flag_slot = command.numbers.size() % 7;
        if ((command.letter == 'A' || command.letter == 'a') && (flag_slot == 3 || flag_slot == 4)) {
            // Arc flags are single bytes, so "11" is two flags.
            command.numbers.push_back(float(static_cast<std::uint8_t>(c - '0')));
            ++pos;
            continue;
        }
        const auto value = read_number(text, pos);
        if (!value) break;
        command.numbers.push_back(*value);
    }
    return commands;
}

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }

// A sine or cosine this close to 0 is taken as 0, so quarter-turn arcs come out on exact axes.
float snap_trig(float v) { return std::fabs(v) <= 0x1p-12f ? 0.0f : v; }

bool is_whole(float v) { return std::floor(v) == v; }

struct Rotation {
    float sin;
    float cos;
    Point forward(Point p) const { return {p.x * cos - p.y * sin, p.x * sin + p.y * cos}; }
    Point backward(Point p) const { return {p.x * cos + p.y * sin, -p.x * sin + p.y * cos}; }
};

// An elliptical arc from s to e as conic pieces of at most 120 degrees each, after the endpoint to
// centre conversion of SVG (out-of-range radii are scaled up until the arc fits).
void arc_to(PathBuilder& out, Point s, float rx, float ry, float rotation_degrees, bool large_arc, bool sweep,
            Point e) {
    if (rx == 0.0f || ry == 0.0f || e == s) {
        out.line_to(e);
        return;
    }
    const float angle = rotation_degrees * std::numbers::pi_v<float> / 180.0f;
    const Rotation rot{snap_trig(std::sin(angle)), snap_trig(std::cos(angle))};

    const Point half{(s.x - e.x) / 2.0f, (s.y - e.y) / 2.0f};
    const Point h = rot.backward(half);
    const float lambda = (h.x * h.x) / (rx * rx) + (h.y * h.y) / (ry * ry);
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (lambda > 1.0f) {
        const float grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }

    const auto to_unit = [&](Point p) {
        const Point r = rot.backward(p);
        return Point{r.x / rx, r.y / ry};
    };
    const Point u0 = to_unit(s);
    const Point u1 = to_unit(e);
    const Point delta = u1 - u0;
    const float d = delta.x * delta.x + delta.y * delta.y;
    float f = std::sqrt(std::max(1.0f / d - 0.25f, 0.0f));
    if (sweep == large_arc) f = -f;

    const Point centre{(u0.x + u1.x) / 2.0f - delta.y * f, (u0.y + u1.y) / 2.0f + delta.x * f};
    const float theta1 = std::atan2(u0.y - centre.y, u0.x - centre.x);
    const float theta2 = std::atan2(u1.y - centre.y, u1.x - centre.x);
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    float sweep_angle = theta2 - theta1;
    if (sweep_angle < 0.0f && sweep) {
        sweep_angle += two_pi;
    } else if (sweep_angle > 0.0f && !sweep) {
        sweep_angle -= two_pi;
    }
    if (std::fabs(sweep_angle) < 3.1415927e-6f) {
        out.line_to(e);
        return;
    }

    const float pieces_f = std::ceil(std::fabs(sweep_angle) / 2.0943952f);
    const float step = sweep_angle / pieces_f;
    const float tau = std::tan(step / 2.0f);
    // A non-finite half-step (radii overflowing, for instance) draws the chord instead; the end
    // point of the previous segment must stay where it was.
    if (!std::isfinite(tau) || !(pieces_f >= 1.0f && pieces_f <= 8.0f)) {
        out.line_to(e);
        return;
    }
    const int pieces = static_cast<int>(pieces_f);
    const float weight = std::sqrt(0.5f + std::cos(step) * 0.5f);

    const bool snap_to_whole = std::fabs(std::numbers::pi_v<float> / 2.0f - std::fabs(step)) <= 0x1p-12f &&
        is_whole(rx) && is_whole(ry) && is_whole(e.x) && is_whole(e.y);
    const auto map_back = [&](Point unit) {
        Point p = rot.forward({unit.x * rx, unit.y * ry});
        if (snap_to_whole) p = {std::floor(p.x + 0.5f), std::floor(p.y + 0.5f)};
        return p;
    };

    float theta = theta1;
    for (int i = 0; i < pieces; ++i) {
        theta += step;
        const float sin_theta = snap_trig(std::sin(theta));
        const float cos_theta = snap_trig(std::cos(theta));
        const Point unit_end{centre.x + cos_theta, centre.y + sin_theta};
        const Point unit_control{unit_end.x + tau * sin_theta, unit_end.y - tau * cos_theta};
        out.conic_to(map_back(unit_control), map_back(unit_end), weight);
    }
    out.set_last_point(e);
}

// Pass 2: the commands replayed into a builder.
class Replay {
public:
    void run(const Command& command) {
        const char upper = static_cast<char>(command.letter & ~0x20);
        const bool relative = command.letter != upper;
        const auto& n = command.numbers;
        const std::size_t group = group_size(upper);
        if (group == 0) {
            close();
            return;
        }
        for (std::size_t i = 0; i + group <= n.size(); i += group) {
            const float* v = &n[i];
            const Point origin = relative ? current_ : Point{};
            switch (upper) {
            case 'M':
                if (i == 0) {
                    current_ = origin + Point{v[0], v[1]};
                    out_.move_to(current_);
                    subpath_start_ = current_;
                    end_smooth();
                } else {
                    line(origin + Point{v[0], v[1]});
                }
                break;
            case 'L': line(origin + Point{v[0], v[1]}); break;
            case 'H': line({origin.x + v[0], current_.y}); break;
            case 'V': line({current_.x, origin.y + v[0]}); break;
            case 'C': cubic(origin + Point{v[0], v[1]}, origin + Point{v[2], v[3]}, origin + Point{v[4], v[5]}); break;
            case 'S': cubic(smooth_cubic_control(), origin + Point{v[0], v[1]}, origin + Point{v[2], v[3]}); break;
            case 'Q': quad(origin + Point{v[0], v[1]}, origin + Point{v[2], v[3]}); break;
            case 'T': quad(smooth_quad_control(), origin + Point{v[0], v[1]}); break;
            case 'A': {
                const Point end = origin + Point{v[5], v[6]};
                arc_to(out_, current_, v[0], v[1], v[2], v[3] != 0.0f, v[4] != 0.0f, end);
                current_ = end;
                end_smooth();
                break;
            }
            default: break;
            }
        }
    }

    std::optional<Path> finish() && { return std::move(out_).finish(); }

private:
    static std::size_t group_size(char upper) {
        switch (upper) {
        case 'M':
        case 'L':
        case 'T': return 2;
        case 'H':
        case 'V': return 1;
        case 'C': return 6;
        case 'S':
        case 'Q': return 4;
        case 'A': return 7;
        default: return 0;  // Z, and every letter that is no path command, closes
        }
    }

    void close() {
        out_.close();
        current_ = subpath_start_;
        end_smooth();
    }

    void line(Point p) {
        out_.line_to(p);
        current_ = p;
        end_smooth();
    }

    void cubic(Point c1, Point c2, Point e) {
        out_.cubic_to(c1, c2, e);
        last_cubic_control_ = c2;
        current_ = e;
        after_cubic_ = true;
        after_quad_ = false;
    }

    void quad(Point c, Point e) {
        out_.quad_to(c, e);
        last_quad_control_ = c;
        current_ = e;
        after_quad_ = true;
        after_cubic_ = false;
    }

    Point reflect(Point control) const { return {2.0f * current_.x - control.x, 2.0f * current_.y - control.y}; }
    Point smooth_cubic_control() const { return after_cubic_ ? reflect(last_cubic_control_) : current_; }
    Point smooth_quad_control() const { return after_quad_ ? reflect(last_quad_control_) : current_; }

    void end_smooth() {
        after_cubic_ = false;
        after_quad_ = false;
    }

    PathBuilder out_;
    Point current_{};
    Point subpath_start_{};
    Point last_cubic_control_{};
    Point last_quad_control_{};
    bool after_cubic_ = false;
    bool after_quad_ = false;
};

}  // namespace

std::optional<Path> parse_path(std::string_view data) {
    Replay replay;
    for (const Command& command : tokenize(data)) replay.run(command);
    return std::move(replay).finish();
}

}  // namespace ft::skpath::svg
