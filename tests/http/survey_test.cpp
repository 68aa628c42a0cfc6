// The uninstall survey sender: the notice it builds, the one outcome it reports over its channel, the
// uninstall's bounded wait for it, and faults that must end only the survey thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/http/transport.h"
#include "http/test_pki.h"
#include "http/tls_server.h"
#include "setup/wizard/survey.h"
#include "setup/wizard/survey_text.h"

namespace ft {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using survey::NoticeWaitKind;
using test::Reply;
using test::TestPki;
using test::TlsServer;

survey::Poster poster_for(std::uint16_t port) {
    const http::detail::Endpoint endpoint{"127.0.0.1", port, 2'000ms, TestPki::get().ca_pem};
    return [endpoint](std::string_view path, std::string_view body) {
        return http::detail::post_json_at(endpoint, path, body);
    };
}

TEST(SurveyText, NormalizeNewlines) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"a\r\nb\rc", "a\nb\nc"},
        {"a\r\r\nb", "a\n\nb"},
        {"  \r\n \t\n  ", std::nullopt},
        {"\x01\x1b\x7f", std::nullopt},
        {"x\x01y\tz\x0b", "xy\tz"},
        {"a\xc2\x85"
         "b\xc2\x9f",
         "ab"},  // U+0085 and U+009F are controls
        {"\xe3\x80\x80 hi \xc2\xa0", "hi"},  // ideographic and no-break space trimmed
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},  // other characters kept as they are
        {"bad\xff", "bad\xef\xbf\xbd"},  // a stray byte reads as U+FFFD
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(survey::normalize_newlines(c.in), c.out);
    }
}

TEST(SurveyText, CutsToTwoThousandCharactersNotBytes) {
    EXPECT_EQ(survey::normalize_newlines(std::string(2500, 'a')), std::string(2000, 'a'));

    std::string accented;
    for (int i = 0; i < 2100; ++i) accented += "\xc3\xa9";
    std::string first;
    for (int i = 0; i < 2000; ++i) first += "\xc3\xa9";
    EXPECT_EQ(survey::normalize_newlines(accented), first);

    // White space that the cut leaves at the end stays.
    EXPECT_EQ(survey::normalize_newlines(std::string(1999, 'a') + "  b"), std::string(1999, 'a') + " ");
}

TEST(SurveyNotice, Body) {
    struct Case {
        std::uint8_t reason;
        std::optional<std::string> text;
        std::string body;
    };
    const Case cases[] = {
        {1, std::string("too expensive"), R"({"reason":"price","version":"1.1.8"})"},
        {0, std::nullopt, R"({"reason":"one_problem","version":"1.1.8"})"},
        {2, std::nullopt, R"({"reason":"missing","version":"1.1.8"})"},
        {3, std::nullopt, R"({"reason":"broken","version":"1.1.8"})"},
        {4, std::nullopt, R"({"reason":"hard","version":"1.1.8"})"},
        {5, std::string("x"), R"({"reason":"other_app","version":"1.1.8"})"},
        {6, std::nullopt, R"({"reason":"other","version":"1.1.8"})"},
        {6, std::string(" \r\n\t "), R"({"reason":"other","version":"1.1.8"})"},
        {6, std::string("\x01\x02"), R"({"reason":"other","version":"1.1.8"})"},
        {6, std::string("line 1\r\nline 2\rline \"3\""),
         R"({"reason":"other","text":"line 1\nline 2\nline \"3\"","version":"1.1.8"})"},
        {6, std::string("tab\there \xc3\xa9"),
         "{\"reason\":\"other\",\"text\":\"tab\\there \xc3\xa9\",\"version\":\"1.1.8\"}"},
        {6, std::string(2500, 'z'),
         R"({"reason":"other","text":")" + std::string(2000, 'z') + R"(","version":"1.1.8"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.reason));
        EXPECT_EQ(survey::build_notice(c.reason, c.text), c.body);
    }
    EXPECT_EQ(survey::build_notice(7, std::nullopt), std::nullopt);
    EXPECT_EQ(survey::build_notice(255, std::string("x")), std::nullopt);
}

TEST(NoticeChannel, WaitOutcomes) {
    const Clock::time_point passed = Clock::now() - 1s;
    {
        auto channel = survey::NoticeChannel::make();
        EXPECT_EQ(channel.receiver.wait_until(passed).kind, NoticeWaitKind::no_answer);
        EXPECT_EQ(channel.receiver.wait_until(Clock::now() + 20ms).log_text(), "no answer in 5 s");
        std::move(channel.sender).send(survey::NoticeOutcome::success());
        // A deadline already passed still takes a value that is there.
        EXPECT_EQ(channel.receiver.wait_until(passed).log_text(), "sent");
    }
    {
        auto channel = survey::NoticeChannel::make();
        std::move(channel.sender).send(survey::NoticeOutcome::not_sent("server_error"));
        const survey::NoticeWait wait = channel.receiver.wait_until(passed);
        EXPECT_EQ(wait.kind, NoticeWaitKind::not_sent);
        EXPECT_EQ(wait.log_text(), "server_error");
    }
    {
        auto channel = survey::NoticeChannel::make();
        { survey::NoticeSender dropped = std::move(channel.sender); }
        // The sender's end is seen at once, not at the deadline.
        const survey::NoticeWait wait = channel.receiver.wait_until(Clock::now() + 1h);
        EXPECT_EQ(wait.kind, NoticeWaitKind::sender_gone);
        EXPECT_EQ(wait.log_text(), "failed");
    }
    {
        // A late outcome after the uninstall dropped its end goes nowhere.
        auto channel = survey::NoticeChannel::make();
        { survey::NoticeReceiver dropped = std::move(channel.receiver); }
        std::move(channel.sender).send(survey::NoticeOutcome::success());
    }
}

TEST(NoticeThread, AFaultEndsTheThreadWithoutSending) {
    const survey::Poster throws = [](std::string_view, std::string_view) -> http::PostResult {
        throw std::runtime_error("fault on the survey thread");
    };
    EXPECT_EQ(survey::start_notice(1, std::nullopt, throws, 1h).wait().log_text(), "failed");

    std::atomic<int> calls = 0;
    const survey::Poster counts = [&calls](std::string_view, std::string_view) -> http::PostResult {
        ++calls;
        return http::Answer::object();
    };
    EXPECT_EQ(survey::start_notice(9, std::string("x"), counts, 1h).wait().log_text(), "failed");
    EXPECT_EQ(calls.load(), 0);
}

class NoticeToService : public ::testing::Test {
protected:
    survey::NoticeWait send(std::uint8_t reason, std::optional<std::string> text, const Reply& reply,
                            Clock::duration budget = 1h) {
        server_.script(reply);
        return survey::start_notice(reason, std::move(text), poster_for(server_.port()), budget).wait();
    }

    TlsServer server_{TestPki::get().server};
};

TEST_F(NoticeToService, PostsTheNoticeOnceAndReportsTheOutcome) {
    struct Case {
        Reply reply;
        std::string log;
    };
    const Case cases[] = {
        {Reply(200, R"({"thanks":true,"id":[1,2]})"), "sent"},
        {Reply(200, R"({"error":"too_many"})"), "too_many"},
        {Reply(503, "{}"), "server_error"},
        {Reply(400, "{}"), "bad_request"},
        {Reply(200, "<html></html>"), "no_connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        EXPECT_EQ(send(6, std::string("It kept\r\ncrashing "), c.reply).log_text(), c.log);
    }
    const std::vector<test::Received> got = server_.received();
    ASSERT_EQ(got.size(), std::size(cases));
    for (const test::Received& request : got) {
        EXPECT_EQ(request.target, "/v1/uninstall");
        EXPECT_EQ(request.body, R"({"reason":"other","text":"It kept\ncrashing","version":"1.1.8"})");
    }
}

TEST(NoticeThreadUnreachable, ReportsNoConnection) {
    EXPECT_EQ(survey::start_notice(1, std::nullopt, poster_for(test::closed_port()), 1h).wait().log_text(),
              "no_connection");
}

// The uninstall's wait is scaled down: one unit stands for one second.
constexpr auto unit = 100ms;

TEST_F(NoticeToService, AnAnswerAfterTheDeadlineIsNoAnswer) {
    // The post starts only once the first wait is over: an answer merely timed to come late could
    // still be there before a slow machine's wait looks, and a value already there is taken.
    std::promise<void> first_wait_over;
    const survey::Poster post = [hold = first_wait_over.get_future().share(), inner = poster_for(server_.port())](
                                    std::string_view path, std::string_view body) {
        hold.wait();
        return inner(path, body);
    };
    const auto started = Clock::now();
    const survey::PendingNotice pending = survey::start_notice(1, std::nullopt, post, 5 * unit);
    EXPECT_EQ(pending.wait().log_text(), "no answer in 5 s");
    EXPECT_GE(Clock::now() - started, 5 * unit);
    first_wait_over.set_value();
    // The thread still finishes on its own and its late outcome is only readable by a new wait.
    EXPECT_EQ(pending.receiver.wait_until(Clock::now() + 1h).log_text(), "sent");
}

TEST_F(NoticeToService, AnAnswerWithinTheDeadlineEndsTheWaitAtOnce) {
    EXPECT_EQ(send(1, std::nullopt, Reply().after(unit), 5s).log_text(), "sent");
    EXPECT_EQ(server_.received().at(0).body, R"({"reason":"price","version":"1.1.8"})");
}

}  // namespace
}  // namespace ft
