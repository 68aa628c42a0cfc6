// The "/feedback" value reaches the elevated worker on its command line. Any text must either be
// refused or give an answer that the wizard's encoder writes back and the reader reads again to
// the same value; the base64 layer under it must give back any bytes it encoded.
#include "setup/survey_answer.h"
#include "setup/wizard/survey.h"
#include "setup/wizard/survey_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string encoded = ft::survey::base64url_encode(text);
    require(encoded.find_first_of("+/=") == std::string::npos);
    require(ft::survey::base64_decode_any(encoded) == std::string(text));

    const auto answer = ft::survey::decode_answer(text);
    if (!answer) return 0;
    require(answer->reason <= 6);

    // What the worker would pass on: the answer as the wizard encodes it.
    const std::string again = ft::survey::encode_answer(answer->reason, answer->text.value_or(""));
    const auto reread = ft::survey::decode_answer(again);
    require(reread.has_value());
    require(reread->reason == answer->reason);
    if (answer->reason == ft::survey::reason_other) {
        require(reread->text == ft::survey::normalize_newlines(answer->text.value_or("")));
    } else {
        require(!reread->text.has_value());
    }
    // An answer in the encoder's own form is a fixed point: same value, same text.
    require(ft::survey::decode_answer(ft::survey::encode_answer(reread->reason, reread->text.value_or(""))) == reread);
    require(ft::survey::encode_answer(reread->reason, reread->text.value_or("")) == again);
    return 0;
}
