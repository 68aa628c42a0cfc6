// The wizard reads the elevated worker's pipe line by line; the bytes may arrive in any pieces and
// a broken or hostile worker may send anything. The events must not depend on how the bytes were
// cut; a closing event ends the reading; the stream's end gives an event exactly when nothing
// closed it; and a closing line the worker writes reads back as the outcome it carried. Through
// the window's event queue, the launch in flight gets exactly its own events in order, whatever an
// earlier launch still sends, and nothing after its final event. The setup window applying what
// it takes after a launch ends on a page of its state table: the progress page while only steps
// came, another page once the final event came.
#include "plat/text.h"
#include "setup/engine.h"
#include "setup/worker.h"
#include "setup/wizard/host.h"
#include "setup/worker_link.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ft::worker::EventKind;
using ft::worker::EventQueue;
using ft::worker::PipeReader;
using ft::worker::WorkerEvent;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Reading {
    std::vector<WorkerEvent> events;
    bool ended_early = false;
    std::string end_log;
};

// Feeds `bytes` in pieces whose sizes come from `sizes` in turn (0 stands for an empty read).
Reading read_in_pieces(std::string_view bytes, std::string_view sizes) {
    PipeReader reader;
    Reading out;
    std::size_t turn = 0;
    std::size_t empty_reads = 0;
    while (!bytes.empty()) {
        std::size_t n = bytes.size();
        if (!sizes.empty()) n = static_cast<std::uint8_t>(sizes[turn++ % sizes.size()]);
        n = std::min(n, bytes.size());
        for (auto& e : reader.feed(bytes.substr(0, n))) out.events.push_back(std::move(e));
        bytes.remove_prefix(n);
        empty_reads = n == 0 ? empty_reads + 1 : 0;
        if (empty_reads > sizes.size()) sizes = {};  // only empty reads left: the rest at once
    }
    const bool closed = reader.closed();
    auto tail = reader.finish();
    require(!closed || tail.empty());
    require(reader.closed() && reader.finish().empty());
    for (auto& e : tail) out.events.push_back(std::move(e));
    out.ended_early = reader.ended_early();
    require(!out.events.empty());
    out.end_log = reader.end_log_line(out.events.back());
    return out;
}

bool is_final(const WorkerEvent& e) { return e.kind != EventKind::step; }

bool same(const Reading& a, const Reading& b) {
    return a.events == b.events && a.ended_early == b.ended_early && a.end_log == b.end_log;
}

void check_shape(const Reading& r) {
    // Steps, then exactly one final event; an early end is a failure after a step, else gone.
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        const auto& e = r.events[i];
        require(e.step <= ft::SetupStep::remove);
        require(is_final(e) == (i + 1 == r.events.size()));
    }
    const auto& last = r.events.back();
    if (r.ended_early) {
        const bool stepped = r.events.size() > 1;
        require(last.kind == (stepped ? EventKind::failed : EventKind::gone));
        if (stepped) require(last.fail.message == ft::worker::helper_stopped_message);
    } else {
        require(last.kind != EventKind::gone);
    }
    require(!r.end_log.empty());
}

// The reading's events through the window's queue: an earlier launch's reader keeps sending
// (interleaved as `mix` says) after the new launch began; the window takes in pieces.
void check_channel(const Reading& r, std::string_view mix) {
    auto queue = std::make_shared<EventQueue>();
    const std::uint64_t old_launch = queue->begin_launch();
    const std::uint64_t launch = queue->begin_launch();
    require(launch != old_launch && queue->launch_in_flight() == launch);
    std::vector<WorkerEvent> taken;
    std::size_t turn = 0;
    for (const auto& e : r.events) {
        const std::uint8_t m = mix.empty() ? 0 : static_cast<std::uint8_t>(mix[turn++ % mix.size()]);
        if (m & 1) (void)queue->push(old_launch, WorkerEvent{EventKind::done, {}, true, {}}, 0);
        (void)queue->push(launch, e, 0);
        if (m & 2) (void)queue->push(old_launch, e, 0);
        if (m & 4)
            for (auto& t : queue->take()) taken.push_back(std::move(t));
    }
    for (auto& t : queue->take()) taken.push_back(std::move(t));
    require(taken == r.events);
    require(!queue->launch_in_flight().has_value());
    // Nothing of that launch counts any more.
    (void)queue->push(launch, WorkerEvent{EventKind::done, {}, false, {}}, 0);
    require(queue->take().empty());
}

bool page_is_progress(const ft::wizard::host::WizardState& state) {
    return state.model.page.kind == ft::wizard::PageKind::progress;
}

// The reading's events taken by a setup window after a launch from a start page (install, or the
// uninstall confirmation), in the pieces `mix` gives.
void check_wizard(const Reading& r, std::string_view mix) {
    namespace host = ft::wizard::host;
    using ft::wizard::PageKind;
    const bool uninstall = !mix.empty() && (mix[0] & 8);
    auto kit = std::make_unique<ft::ds::Host>();
    kit->tree = std::make_shared<ft::ds::Tree>();
    ft::wizard::WizardModel model;
    model.uninstall = uninstall;
    model.page.kind = uninstall ? PageKind::uninstall_confirm : PageKind::install;
    auto state = host::make_state(std::move(model), std::move(kit));
    host::rebuild(*state, 0);
    host::apply_launch(*state, 0, {host::LaunchOutcome::started, {}});
    require(state->model.page.kind == PageKind::progress);
    const std::uint64_t launch = state->worker_events->begin_launch();
    std::size_t turn = 0;
    for (const auto& e : r.events) {
        (void)state->worker_events->push(launch, e, 0);
        const std::uint8_t m = mix.empty() ? 0 : static_cast<std::uint8_t>(mix[turn++ % mix.size()]);
        if (m & 4) {
            host::take_worker_events(*state, 0);
            // Only steps so far: the progress page stays and may not close.
            if (!is_final(e)) require(page_is_progress(*state) && !host::may_close(*state));
        }
    }
    host::take_worker_events(*state, 0);
    const PageKind page = state->model.page.kind;
    switch (r.events.back().kind) {
    case EventKind::step: require(false); break;  // a reading ends with its final event
    case EventKind::done: require(page == (uninstall ? PageKind::uninstalled : PageKind::done)); break;
    case EventKind::failed: require(page == PageKind::error); break;
    case EventKind::gone:
    case EventKind::folder_refused:
        // Back to the install page with its notice, or the error page after the confirmation.
        require(page == (uninstall ? PageKind::error : PageKind::install));
        break;
    }
    require(!state->worker_events->launch_in_flight().has_value());
    require(host::may_close(*state));
}

// A line the worker writes for a failure reads back as that failure.
void check_fail_line(std::string_view message, std::uint8_t flags) {
    const std::u16string wide = ft::text::to_wide(message);
    // Text that is not valid UTF-8 reads as U+FFFD, by design.
    if (ft::text::from_wide_lossy(ft::text::until_nul(wide)) != message) return;
    if (message.size() >= PipeReader::max_line_bytes - 64) return;
    ft::engine::JobError error;
    error.code = ft::main::ExitCode::failed;
    error.message = std::string(message);
    error.rolled_back = flags & 1;
    error.app_closed = flags & 2;
    error.step = static_cast<ft::SetupStep>(flags >> 2 & 7);
    const std::string line = ft::worker::closing_line(ft::engine::JobResult::failure(error));

    PipeReader reader;
    const auto events = reader.feed(line + "\n");
    require(events.size() == 1 && events[0].kind == EventKind::failed);
    std::string expected = error.message;
    for (char& c : expected)
        if (c == '\r' || c == '\n') c = ' ';
    const auto& fail = events[0].fail;
    require(fail.message == expected);
    require(fail.put_back == error.rolled_back && fail.app_closed == error.app_closed && fail.step == error.step);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte tells how many of the next bytes give the piece sizes; the rest is the stream.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    const std::size_t count = std::min<std::size_t>(static_cast<std::uint8_t>(input[0]) % 16, input.size() - 1);
    const std::string_view sizes = input.substr(1, count);
    const std::string_view stream = input.substr(1 + count);

    const Reading whole = read_in_pieces(stream, {});
    check_shape(whole);
    check_channel(whole, sizes);
    check_wizard(whole, sizes);
    require(same(read_in_pieces(stream, sizes), whole));
    if (stream.size() <= 4096) require(same(read_in_pieces(stream, std::string_view("\1", 1)), whole));

    check_fail_line(stream, static_cast<std::uint8_t>(input[0]));
    return 0;
}
