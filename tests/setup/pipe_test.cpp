/*
 * Checks the line protocol between the setup worker and the wizard over the pipe. parse_line reads
 * single STEP, DONE, FAIL and REFUSED lines; PipeReader collects lines across reads, adds an event
 * when the stream ends without a closing line, replaces bad UTF-8 and caps line length;
 * closing_line writes a job result that the reader reads back. The helpers build the WorkerEvent
 * values the cases expect.
 */
#include "setup/worker.h"

#include <gtest/gtest.h>

namespace ft::worker {
namespace {

WorkerEvent step(SetupStep s) { return {EventKind::step, s, false, {}}; }
WorkerEvent done(bool app_closed) { return {EventKind::done, {}, app_closed, {}}; }
// The app-closed flag appears both in the event and in its FailReport, so the helper sets both
// from one argument.
WorkerEvent failed(SetupStep s, bool put_back, bool app_closed, std::string message) {
    return {EventKind::failed, s, app_closed, FailReport{std::move(message), put_back, app_closed, s}};
}
// A refusal with no reason given reads as files.
WorkerEvent refused(engine::FolderRefusal why = engine::FolderRefusal::files) {
    WorkerEvent event{EventKind::folder_refused, {}, false, {}};
    event.folder_refusal = why;
    return event;
}

// Each line read after "STEP 5" (so the last step seen is 5).
TEST(PipeGrammar, LinesAfterAStep) {
    // Steps run from 0 (backup) to 7 (remove), and 8 is refused. A leading "+" and leading zeros
    // pass, but exactly one blank must separate the parts and keywords must be upper case. DONE
    // means app closed only for the exact value 1. In FAIL, an unreadable or out-of-range step
    // falls back to the last step seen, missing flags read as false, and the message keeps every
    // blank after its single separator. An unknown refusal word reads as files.
    const std::pair<std::string, std::optional<WorkerEvent>> cases[] = {
        {"STEP 3", step(SetupStep::copy)},
        {"STEP +5", step(SetupStep::menu)},
        {"STEP 007", step(SetupStep::remove)},
        {"STEP 8", std::nullopt},
        {"STEP -1", std::nullopt},
        {"STEP x", std::nullopt},
        {"STEP", std::nullopt},
        {"STEP ", std::nullopt},
        {"STEP  3", std::nullopt},
        {"step 3", std::nullopt},
        {"HELLO there", std::nullopt},
        {"DONE 1", done(true)},
        {"DONE", done(false)},
        {"DONE 0", done(false)},
        {"DONE true", done(false)},
        {"DONE 11", done(false)},
        {"FAIL 3 1 0 Could not copy the file: access denied",
         failed(SetupStep::copy, true, false, "Could not copy the file: access denied")},
        {"FAIL x 1 1", failed(SetupStep::menu, true, true, "")},
        {"FAIL 9 0 0 m", failed(SetupStep::menu, false, false, "m")},
        {"FAIL", failed(SetupStep::menu, false, false, "")},
        {"FAIL 2 0 0  two  blanks ", failed(SetupStep::stop, false, false, " two  blanks ")},
        {"REFUSED folder", refused()},
        {"REFUSED", refused()},
        {"REFUSED folder not-local", refused(engine::FolderRefusal::not_local)},
        {"REFUSED folder not-folder", refused(engine::FolderRefusal::not_folder)},
        {"REFUSED folder owners and more", refused(engine::FolderRefusal::owners)},
        {"REFUSED folder someday", refused()},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(parse_line(line, SetupStep::menu), expected) << line;
}

// Feeds the whole stream at once, then adds whatever finish reports for its end.
std::vector<WorkerEvent> read_all(PipeReader& reader, std::string_view stream) {
    auto events = reader.feed(stream);
    for (auto& e : reader.finish()) events.push_back(e);
    return events;
}

TEST(PipeGrammar, StreamsAndTheirEnd) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<WorkerEvent> events;
        std::string end_log;
    };
    // Without a closing line, finish adds a failure at the last step seen, or a default event if
    // no line came at all. A final line without its line feed is still parsed, but a bare trailing
    // "\r" stays in it, so "DONE 1\r" reads as app not closed. Lines after a closing line are
    // dropped.
    const Case cases[] = {
        {"install",
         "STEP 0\nSTEP 1\nDONE 0\n",
         {step(SetupStep::backup), step(SetupStep::close), done(false)},
         "worker pipe end with DONE"},
        {"crlf lines", "STEP 2\r\nDONE 1\r\n", {step(SetupStep::stop), done(true)}, "worker pipe end with DONE"},
        {"died after steps",
         "STEP 0\nSTEP 1\n",
         {step(SetupStep::backup), step(SetupStep::close),
          failed(SetupStep::close, false, false, "Setup's helper stopped.")},
         "worker pipe end without DONE, started true"},
        {"died before any line", "", {WorkerEvent{}}, "worker pipe end without DONE, started false"},
        {"last line without its line feed",
         "STEP 3",
         {step(SetupStep::copy), failed(SetupStep::copy, false, false, "Setup's helper stopped.")},
         "worker pipe end without DONE, started true"},
        {"closing last line without its line feed",
         "STEP 0\nDONE 1",
         {step(SetupStep::backup), done(true)},
         "worker pipe end with DONE"},
        {"carriage return kept without a line feed", "DONE 1\r", {done(false)}, "worker pipe end with DONE"},
        {"fail falls back to the last step",
         "STEP 4\nFAIL x 0 1 boom\n",
         {step(SetupStep::start), failed(SetupStep::start, false, true, "boom")},
         "worker pipe end with FAIL"},
        {"fail before any step",
         "FAIL 0 0 0 Setup needs administrator rights.\n",
         {failed(SetupStep::backup, false, false, "Setup needs administrator rights.")},
         "worker pipe end with FAIL"},
        {"nothing after a closing line",
         "REFUSED folder\nSTEP 3\nDONE 1\n",
         {refused()},
         "worker pipe end with REFUSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipeReader reader;
        const auto events = read_all(reader, c.stream);
        EXPECT_EQ(events, c.events);
        ASSERT_FALSE(events.empty());
        // end_log_line words the log entry from the last event, saying whether any line had
        // arrived.
        EXPECT_EQ(reader.end_log_line(events.back()), c.end_log);
    }
}

TEST(PipeGrammar, LinesArriveInPieces) {
    const std::string stream = "STEP 0\nSTEP 3\r\nFAIL 3 1 0 it broke\n";
    PipeReader reader;
    std::vector<WorkerEvent> events;
    for (char c : stream)
        for (auto& e : reader.feed(std::string_view(&c, 1))) events.push_back(e);
    EXPECT_EQ(events,
              (std::vector{step(SetupStep::backup), step(SetupStep::copy),
                           failed(SetupStep::copy, true, false, "it broke")}));
    // The FAIL already closed the stream, so finish has nothing to add.
    EXPECT_TRUE(reader.finish().empty());
}

TEST(PipeGrammar, InvalidUtf8ReadsAsReplacementAndReadingGoesOn) {
    PipeReader reader;
    // The line of bad bytes matches no keyword and is skipped, while the lone 0xC3 inside the FAIL
    // message becomes U+FFFD.
    const auto events = read_all(reader, "STEP 1\n\xFF\xFE garbage\nFAIL 1 0 0 bad \xC3 byte\n");
    EXPECT_EQ(events,
              (std::vector{step(SetupStep::close), failed(SetupStep::close, false, false, "bad \xEF\xBF\xBD byte")}));
}

TEST(PipeGrammar, OverlongLineIsCutAt64KiB) {
    PipeReader reader;
    // A FAIL line of 100,000 bytes arriving in 8 KiB reads: its message keeps the first 64 KiB of
    // the line, and the next lines are still read.
    const std::string head = "FAIL 2 0 0 ";
    std::string stream = "STEP 2\n" + head + std::string(100'000 - head.size(), 'm') + "\r\n";
    std::vector<WorkerEvent> events;
    for (std::size_t at = 0; at < stream.size(); at += 8192)
        for (auto& e : reader.feed(std::string_view(stream).substr(at, 8192))) events.push_back(e);
    ASSERT_EQ(events.size(), 2u);
    // The line is cut at max_line_bytes, and the 11-byte head "FAIL 2 0 0 " counts toward it, so
    // the message keeps max_line_bytes minus 11 bytes.
    EXPECT_EQ(events[1].fail.message, std::string(PipeReader::max_line_bytes - head.size(), 'm'));

    PipeReader second;
    // A 70,000-byte junk line is cut and ignored, and the lines after it still parse.
    const auto skipped = read_all(second, std::string(70'000, 'x') + "\nSTEP 6\r\nDONE 0\n");
    EXPECT_EQ(skipped, (std::vector{step(SetupStep::finish), done(false)}));
}

TEST(PipeWriter, ClosingLines) {
    using engine::JobError;
    using engine::JobResult;
    EXPECT_EQ(closing_line(JobResult::success(true)), "DONE 1");
    EXPECT_EQ(closing_line(JobResult::success(false)), "DONE 0");
    // A folder refusal without a kind is written with the word "files".
    EXPECT_EQ(
        closing_line(JobResult::failure(JobError{main::ExitCode::folder_refused, "folder_refused", false, false, {}})),
        "REFUSED folder files");
    // Each CR and each LF becomes a blank, so "\r\n" gives two blanks. The step is written as 3,
    // and put back and app closed as 1 and 0.
    EXPECT_EQ(closing_line(JobResult::failure(JobError{main::ExitCode::rolled_back, "copy failed:\r\nline two\nthree",
                                                       true, false, SetupStep::copy})),
              "FAIL 3 1 0 copy failed:  line two three");
    // What the writer sends, the reader reads back.
    PipeReader reader;
    // The round trip turns the message's line feed into a blank, so "a\nb" comes back as "a b".
    const auto events = reader.feed(
        closing_line(JobResult::failure(JobError{main::ExitCode::failed, "a\nb", false, true, SetupStep::finish})) +
        "\n");
    EXPECT_EQ(events, (std::vector{failed(SetupStep::finish, false, true, "a b")}));
    // Every reason a folder is refused travels as its own word and is read back as itself.
    for (const auto& text : engine::folder_refusal_texts) {
        const std::string line = closing_line(JobResult::failure(
            JobError{main::ExitCode::folder_refused, "folder_refused", false, false, {}, text.kind}));
        EXPECT_EQ(line, "REFUSED folder " + std::string(text.word));
        EXPECT_EQ(parse_line(line, {}), refused(text.kind)) << line;
    }
}

}  // namespace
}  // namespace ft::worker
