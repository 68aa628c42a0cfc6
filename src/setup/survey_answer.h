// The uninstall survey answer as it travels on the worker's command line after "/feedback": the
// compact JSON object {"reason": code text, "text": cleaned text or null}, in base64 with the
// URL-safe alphabet and no "=" at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ft::survey {

// 0 "one_problem", 1 "price", 2 "missing", 3 "broken", 4 "hard", 5 "other_app", 6 "other".
using SurveyReason = std::uint8_t;
// The wizard's value for "no reason chosen".
inline constexpr SurveyReason no_reason = 255;

struct SurveyAnswer {
    SurveyReason reason = 0;
    std::optional<std::string> text;

    bool operator==(const SurveyAnswer&) const = default;
};

// The reason whose code text equals `code`, case and all.
std::optional<SurveyReason> reason_from_code(std::string_view code);

// The "/feedback" value for a chosen reason (0 to 6; anything else is a fault): the text is cleaned with
// `normalize_newlines` and carried only for "other"; otherwise "text" is null.
std::string encode_answer(SurveyReason reason, std::string_view text);

// Reads a "/feedback" value: "=" at the end dropped, both base64 alphabets at once, a JSON object
// nested at most 128 deep followed only by blanks, tabs, carriage returns and line feeds, whose
// "reason" is one of the seven code texts. Anything else gives nothing.
std::optional<SurveyAnswer> decode_answer(std::string_view value);

// Base64 helpers of the answer (exposed for the tests): URL-safe without padding, and the
// decoder that accepts both alphabets.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64_decode_any(std::string_view text);

}  // namespace ft::survey
