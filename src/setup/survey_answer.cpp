#include "setup/survey_answer.h"

#include "plat/panic.h"
#include "setup/wizard/survey.h"
#include "setup/wizard/survey_text.h"

#include <nlohmann/json.hpp>

namespace ft::survey {
namespace {

constexpr int max_json_depth = 128;

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::optional<SurveyReason> reason_from_code(std::string_view code) {
    for (SurveyReason r = 0; r <= reason_other; ++r)
        if (reason_code(r) == code) return r;
    return std::nullopt;
}

std::string base64url_encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
            static_cast<std::uint8_t>(bytes[i + 1]) << 8 | static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
    } else if (rest == 2) {
        const std::uint32_t v =
            static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
    }
    return out;
}

std::optional<std::string> base64_decode_any(std::string_view text) {
    while (text.ends_with('=')) text.remove_suffix(1);
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>(bits >> count & 0xFF);
        }
    }
    // Low bits left over in the last character carry nothing.
    return out;
}

std::string encode_answer(SurveyReason reason, std::string_view text) {
    nlohmann::json object = nlohmann::json::object();
    const auto code = reason_code(reason);
    require(code.has_value(), "a survey answer is encoded only for a chosen reason");
    object["reason"] = std::string(*code);
    std::optional<std::string> cleaned;
    if (reason == reason_other) cleaned = normalize_newlines(text);
    object["text"] = cleaned ? nlohmann::json(*cleaned) : nlohmann::json(nullptr);
    return base64url_encode(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<SurveyAnswer> decode_answer(std::string_view value) {
    auto bytes = base64_decode_any(value);
    if (!bytes) return std::nullopt;
    bool too_deep = false;
    const nlohmann::json::parser_callback_t limit_depth = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                                                      nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth + 1 > max_json_depth)
            too_deep = true;
        return true;
    };
    // The parser skips only blanks, tabs, carriage returns and line feeds after the value.
    nlohmann::json doc = nlohmann::json::parse(*bytes, limit_depth, /*allow_exceptions=*/false);
    if (too_deep || doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto reason = doc.find("reason");
    if (reason == doc.end() || !reason->is_string()) return std::nullopt;
    auto number = reason_from_code(reason->get_ref<const std::string&>());
    if (!number) return std::nullopt;
    SurveyAnswer answer{*number, std::nullopt};
    if (auto t = doc.find("text"); t != doc.end() && t->is_string()) answer.text = t->get<std::string>();
    return answer;
}

}  // namespace ft::survey
