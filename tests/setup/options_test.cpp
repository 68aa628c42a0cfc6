/*
 * Checks how the setup command line becomes a JobRequest and a Role: option matching, /dir
 * trimming, base64 feedback in either alphabet, replacement of text that is not Unicode, and the
 * survey answer's JSON encoding. Each table case joins a quoted program path with options, splits
 * the line with arguments_of, reads it with read_options and picks the role with choose_role.
 */
#include "setup/main.h"
#include "setup/survey_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ft::main {
namespace {

using survey::SurveyAnswer;

// {"reason":"price"} in both alphabets, with and without padding, and variants of it.
const std::string price_json = R"({"reason":"price"})";

// Turns the URL-safe encoding into the standard one by swapping "-" for "+" and "_" for "/", then
// pads with "=" to a multiple of four. The 34-byte other_json gives 46 characters, padded to 48
// with "=="; the 18-byte price_json gives 24 characters, so it gets no padding.
std::string standard_base64(std::string_view bytes) {
    std::string s = survey::base64url_encode(bytes);
    for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (s.size() % 4) s += '=';
    return s;
}

// One table row: the role expected from choose_role and the whole JobRequest expected from
// read_options.
struct Case {
    const char* name;
    std::string command_line;
    Role role;
    JobRequest expected;
};

// Starts from a default JobRequest and applies one change, so each row spells out only the fields
// that differ from the defaults.
JobRequest with(auto change) {
    JobRequest r;
    change(r);
    return r;
}

TEST(CommandLine, OptionsAndRoles) {
    // Pins the helper against a known encoding before any case relies on its swapping and padding.
    ASSERT_EQ(standard_base64(R"({"reason":"other","text":"~~~???"})"),
              "eyJyZWFzb24iOiJvdGhlciIsInRleHQiOiJ+fn4/Pz8ifQ==");
    const std::string prog = R"("C:\Users\u\Downloads\Ferntracker-Setup.exe" )";
    // The decoder maps "price" to reason 1 and "other" to 6, and it keeps text only for "other".
    const SurveyAnswer price{1, std::nullopt};
    // Its base64 holds "+" and "/" (or "-" and "_") and ends with "==".
    const std::string other_json = R"({"reason":"other","text":"~~~???"})";
    const SurveyAnswer other{6, "~~~???"};
    // Drops every trailing "=", giving the standard alphabet without padding.
    const auto unpadded = [](std::string s) {
        while (s.ends_with('=')) s.pop_back();
        return s;
    };
    // Rules the rows show: options match without regard to case, and only with a leading "/".
    // Worker beats resume, resume beats silent, and silent beats interactive. /dir takes the next
    // argument even if it looks like an option, and the last /dir wins. A later invalid or
    // valueless /feedback clears an earlier valid one. In the quoted /dir case, the splitter reads
    // \" as a literal quote, so the rest of the line, /purge included, joins the value.
    const Case cases[] = {
        {"nothing", prog, Role::interactive, {}},
        {"worker in capitals", prog + R"(/WORKER \\.\pipe\FerntrackerSetup-12)", Role::worker,
         with([](JobRequest& r) { r.worker_pipe = R"(\\.\pipe\FerntrackerSetup-12)"; })},
        {"worker last has no value", prog + "/silent /worker", Role::silent,
         with([](JobRequest& r) { r.silent = true; })},
        {"worker wins over resume and silent", prog + "/worker p /resume /silent", Role::worker,
         with([](JobRequest& r) {
             r.worker_pipe = "p";
             r.resume = true;
             r.silent = true;
         })},
        {"resume wins over silent", prog + "/silent /Resume", Role::resume, with([](JobRequest& r) {
             r.resume = true;
             r.silent = true;
         })},
        {"dir swallows the next option", prog + "/dir /silent", Role::interactive,
         with([](JobRequest& r) { r.dir = "/silent"; })},
        {"dir last has no value", prog + "/uninstall /DIR", Role::interactive,
         with([](JobRequest& r) { r.uninstall = true; })},
        {"dir trailing backslash", prog + R"(/dir C:\Data\)", Role::interactive,
         with([](JobRequest& r) { r.dir = R"(C:\Data)"; })},
        {"dir drive root", prog + R"(/dir C:\)", Role::interactive, with([](JobRequest& r) { r.dir = R"(C:\)"; })},
        {"dir lone backslash", prog + R"(/dir \)", Role::interactive, with([](JobRequest& r) { r.dir = ""; })},
        {"dir quoted ending in backslash keeps the quote, then trimmed", prog + R"(/dir "C:\My Data\" /purge)",
         Role::interactive, with([](JobRequest& r) { r.dir = R"(C:\My Data" /purge)"; })},
        {"dir quoted last, closing quote left by the splitter", prog + R"(/dir "C:\My Data\")", Role::interactive,
         with([](JobRequest& r) { r.dir = R"(C:\My Data)"; })},
        {"dir empty quoted", prog + R"(/dir "" /purge)", Role::interactive, with([](JobRequest& r) {
             r.dir = "";
             r.purge = true;
         })},
        {"later dir replaces earlier, case kept", prog + R"(/dir C:\A /Dir D:\B)", Role::interactive,
         with([](JobRequest& r) { r.dir = R"(D:\B)"; })},
        {"unknown and partial options ignored", prog + "/silentx -silent /allow-downgrade /PURGE x", Role::interactive,
         with([](JobRequest& r) {
             r.allow_downgrade = true;
             r.purge = true;
         })},
        {"feedback url-safe without padding", prog + "/uninstall /feedback " + survey::base64url_encode(price_json),
         Role::interactive, with([&](JobRequest& r) {
             r.uninstall = true;
             r.survey_answer = price;
         })},
        {"feedback standard with padding", prog + "/feedback " + standard_base64(price_json), Role::interactive,
         with([&](JobRequest& r) { r.survey_answer = price; })},
        {"feedback standard with padding, + and /", prog + "/feedback " + standard_base64(other_json),
         Role::interactive, with([&](JobRequest& r) { r.survey_answer = other; })},
        {"feedback standard without padding", prog + "/FEEDBACK " + unpadded(standard_base64(other_json)),
         Role::interactive, with([&](JobRequest& r) { r.survey_answer = other; })},
        {"feedback url-safe without padding, - and _", prog + "/feedback " + survey::base64url_encode(other_json),
         Role::interactive, with([&](JobRequest& r) { r.survey_answer = other; })},
        {"feedback url-safe with padding", prog + "/feedback " + survey::base64url_encode(other_json) + "==",
         Role::interactive, with([&](JobRequest& r) { r.survey_answer = other; })},
        {"feedback with blank and line feed after the JSON",
         prog + "/feedback " + survey::base64url_encode(price_json + " \n"), Role::interactive,
         with([&](JobRequest& r) { r.survey_answer = price; })},
        {"feedback with a letter after the JSON",
         prog + "/feedback " + survey::base64url_encode(price_json + "x"),
         Role::interactive,
         {}},
        {"feedback reason in capitals",
         prog + "/feedback " + survey::base64url_encode(R"({"reason":"Price"})"),
         Role::interactive,
         {}},
        {"invalid feedback drops an earlier valid one",
         prog + "/feedback " + survey::base64url_encode(price_json) + " /feedback !!",
         Role::interactive,
         {}},
        {"feedback last has no value",
         prog + "/feedback " + survey::base64url_encode(price_json) + " /feedback",
         Role::interactive,
         {}},
    };
    // The fields are compared one by one before the whole struct, so a failure names the string
    // that differs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // arguments_of leaves out the program name, so the arguments read_options gets start at
        // the first option.
        const JobRequest got = read_options(arguments_of(c.command_line));
        EXPECT_EQ(got.dir, c.expected.dir);
        EXPECT_EQ(got.worker_pipe, c.expected.worker_pipe);
        EXPECT_EQ(got.survey_answer, c.expected.survey_answer);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(choose_role(got), c.role);
    }
}

TEST(CommandLine, DirTrimming) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Data\)", R"(C:\Data)"},
        {R"(C:\)", R"(C:\)"},
        {R"(\)", ""},
        {"\"", ""},
        {R"(C:\Data")", R"(C:\Data)"},
        {R"(C:\")", R"(C:\)"},
        {R"(D:\x\\)", R"(D:\x\)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_dir(in), out) << in;
}

TEST(CommandLine, TextThatIsNotUnicodeIsReplacedInPlace) {
    // An unpaired surrogate (WTF-8 ED A0 80) and a stray byte: the arguments keep their places,
    // so "/dir" still takes its value and nothing turns into an option.
    const auto args = arguments_of("setup.exe /dir C:\\\xED\xA0\x80 /silent\xFF /uninstall");
    // Four arguments means the bad bytes never split or merged an argument.
    ASSERT_EQ(args.size(), 4u);
    // The whole surrogate sequence becomes a single U+FFFD (EF BF BD), not one per byte.
    EXPECT_EQ(args[1], "C:\\\xEF\xBF\xBD");
    EXPECT_EQ(args[2], "/silent\xEF\xBF\xBD");
    const auto request = read_options(args);
    // "/silent" followed by a replacement character no longer matches the option.
    EXPECT_FALSE(request.silent);
    EXPECT_TRUE(request.uninstall);
    EXPECT_EQ(request.dir, "C:\\\xEF\xBF\xBD");
}

TEST(SurveyAnswer, EncodesCompactJsonInUrlSafeBase64) {
    // The CRLF and the lone CR both become LF, and the trailing blanks are cut before encoding.
    const auto encoded = survey::encode_answer(6, "a\r\nb\rc  ");
    // URL-safe and unpadded, so none of "+", "/" or "=" appears.
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(survey::base64_decode_any(encoded), R"({"reason":"other","text":"a\nb\nc"})");
    EXPECT_EQ(survey::decode_answer(encoded), (SurveyAnswer{6, "a\nb\nc"}));
    // Text is carried only for "other".
    EXPECT_EQ(survey::base64_decode_any(survey::encode_answer(3, "ignored")), R"({"reason":"broken","text":null})");
}

TEST(SurveyAnswer, Decoding) {
    // Rows show that a non-string text gives no text, that the last duplicate key wins, that extra
    // keys are ignored, and that a non-object, a numeric reason or anything after the object but
    // whitespace is refused. Inside the object, 127 nested arrays are accepted and 128 are
    // refused.
    const std::pair<std::string, std::optional<SurveyAnswer>> cases[] = {
        {R"({"reason":"other","text":"why"})", SurveyAnswer{6, "why"}},
        {R"({"reason":"hard","text":5})", SurveyAnswer{4, std::nullopt}},
        {R"({"text":"a","reason":"missing","text":"b"})", SurveyAnswer{2, "b"}},
        {R"({"reason":"one_problem","extra":[1,2]})", SurveyAnswer{0, std::nullopt}},
        {R"(["price"])", std::nullopt},
        {R"({"reason":6})", std::nullopt},
        {R"({"reason":"price"} {})", std::nullopt},
        {R"({"reason":"price"})"
         "\t\r\n",
         SurveyAnswer{1, std::nullopt}},
        {"{\"reason\":\"price\",\"x\":" + std::string(127, '[') + std::string(127, ']') + "}",
         SurveyAnswer{1, std::nullopt}},
        {"{\"reason\":\"price\",\"x\":" + std::string(128, '[') + std::string(128, ']') + "}", std::nullopt},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(survey::decode_answer(survey::base64url_encode(json)), expected) << json;
    // A length that leaves one character over, and characters of neither alphabet.
    EXPECT_EQ(survey::base64_decode_any("QUJDR"), std::nullopt);
    EXPECT_EQ(survey::base64_decode_any("QU.C"), std::nullopt);
    // Both alphabets decode to the same bytes.
    EXPECT_EQ(survey::base64_decode_any("-_-_"), survey::base64_decode_any("+/+/"));
}

}  // namespace
}  // namespace ft::main
