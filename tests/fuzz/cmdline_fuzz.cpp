// The setup program's command line comes from whoever starts it (the elevated worker is started
// by the wizard, but anyone may start it with any line). Two readings of the input:
// - the whole input as a command line: split, made valid text, and read into a request, whose
//   "/dir" and "/feedback" values must keep the rules of their readers;
// - the input as an argument list (arguments separated by 0 bytes, which a command line cannot
//   hold): quoting and joining them must split back to the same list, and the options read
//   from the line must be those read from the list.
#include "plat/cmdline.h"
#include "plat/text.h"
#include "setup/main.h"
#include "setup/survey_answer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Valid UTF-8 without a 0 or a surrogate code point (which the inside form may hold as WTF-8).
bool is_plain_utf8(std::string_view s) {
    const std::u16string wide = ft::text::to_wide(s);
    return ft::text::from_wide_lossy(ft::text::until_nul(wide)) == s;
}

void check_request(const ft::main::JobRequest& request) {
    if (request.survey_answer) {
        require(request.survey_answer->reason <= 6);
        // The decoded answer, encoded again as the wizard would, decodes to its own encoding.
        const auto& a = *request.survey_answer;
        const auto again = ft::survey::decode_answer(ft::survey::encode_answer(a.reason, a.text.value_or("")));
        require(again.has_value() && again->reason == a.reason);
    }
    (void)ft::main::choose_role(request);
}

// "/dir" trimming only ever drops a final quote and then a final backslash that does not follow
// a colon: the result is the value itself or a prefix at most two bytes shorter.
void check_trim(std::string_view value) {
    const std::string trimmed = ft::main::trim_dir(value);
    require(value.starts_with(trimmed) && value.size() - trimmed.size() <= 2);
    if (!value.ends_with('"') && !value.ends_with('\\')) require(trimmed == value);
    if (value.ends_with(":\\")) require(trimmed == value);
}

void read_as_line(std::string_view line) {
    // GetCommandLineW's text ends at its first 0.
    line = line.substr(0, line.find('\0'));
    const auto args = ft::main::arguments_of(line);
    for (const auto& arg : args) require(is_plain_utf8(arg));
    check_request(ft::main::read_options(args));
}

void read_as_list(std::string_view data) {
    std::vector<std::string> args;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = data.find('\0', start);
        args.emplace_back(data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    for (const auto& arg : args) check_trim(arg);
    std::vector<std::string> with_program{"C:\\Program Files\\Ferntracker\\Ferntracker-Setup.exe"};
    with_program.insert(with_program.end(), args.begin(), args.end());
    const std::string line = ft::cmdline::build(with_program);

    const auto split = ft::cmdline::split(line);
    require(split == with_program);
    require(ft::cmdline::split_arguments(line) == args);

    bool plain = true;
    for (const auto& arg : args) plain = plain && is_plain_utf8(arg);
    if (plain) {
        require(ft::main::arguments_of(line) == args);
        require(ft::main::read_options(ft::main::arguments_of(line)) == ft::main::read_options(args));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    read_as_line(text);
    read_as_list(text);
    return 0;
}
