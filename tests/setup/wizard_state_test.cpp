// The wizard's state machine: element events and launch outcomes as one table, worker events as
// another (page, focus, notices, saved page, announcement), a batch holding two activations of
// the start button, the folder picker's answers and Copy details.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "plat/clipboard.h"
#include "plat/file_dialog.h"
#include "plat/fs.h"
#include "plat/text.h"
#include "plat/uia/uia.h"
#include "core/ui/ds/uia/provider.h"
#include "plat/window.h"
#include "setup/wizard/host.h"
#include "wizard_fixture.h"

namespace ft::wizard {
namespace {

using testing::find_id;
using testing::id_of;
using testing::model_on;

// Each test builds a host::WizardState over a fresh tree with open(), feeds it element or worker
// events, and reads back the model, the tree, the queued window actions and the announcements. The
// worker start is replaced by a counter that returns next_launch, so a test chooses the launch
// outcome without starting a process.
class WizardStateMachine : public testing::WizardTest {
protected:
    // Notifications reach the event log only while clients are listening, so listening is turned
    // on first and the log is cleared, so that announced() sees nothing from before the test.
    void SetUp() override {
        testing::WizardTest::SetUp();
        win::uia::set_clients_listening(true);
        win::uia::clear_event_log();
    }
    // The state goes first, then the queued folder-dialog answers and the listening flag, so no
    // answer or event is left over for the next test.
    void TearDown() override {
        state.reset();
        win::file_dialog::reset();
        win::uia::set_clients_listening(false);
        win::uia::clear_event_log();
        testing::WizardTest::TearDown();
    }

    // Each call replaces the previous state, so a row loop can reopen on a new model. The root
    // provider is created before rebuild() builds the tree for the model's page.
    void open(WizardModel model) {
        auto h = std::make_unique<ds::Host>();
        h->tree = std::make_shared<ds::Tree>();
        h->environment = testing::environment();
        state = host::make_state(std::move(model), std::move(h));
        state->host->create_root_provider(0);
        // next_launch is read when the worker is started, not when open() runs, so a row may set
        // it before or after opening.
        state->start_worker = [this](host::WizardState&, win::HWND) {
            ++starts;
            return next_launch;
        };
        host::rebuild(*state, 0);
    }
    const ds::Tree& tree() const { return *state->host->tree; }
    // The texts announced to screen readers since the last call, as a client heard them; each
    // carries the kit's activity id.
    static std::vector<std::string> announced() {
        // Only Notification events count; any one without the kit's activity id fails the check
        // but is still returned. Clearing the log makes each call report only what happened since
        // the last one.
        std::vector<std::string> out;
        for (const win::uia::UiaEvent& e : win::uia::event_log()) {
            if (e.kind != win::uia::UiaEvent::Kind::Notification) continue;
            EXPECT_EQ(e.activity, ds::uia::ANNOUNCE_ACTIVITY);
            out.push_back(text::from_wide(e.text));
        }
        win::uia::clear_event_log();
        return out;
    }
    // The event is queued but not handled, so several can go into one batch. A failed ASSERT
    // returns only from this helper, and the id is printed to show which element was missing.
    void push(std::string_view id, ds::HostEventKind kind = ds::HostEventKind::Activate) {
        const auto node = find_id(tree(), id);
        ASSERT_TRUE(node) << id;
        state->host->events.push_back({kind, *node, 0, 0});
    }
    // This is a batch of one event, queued and handled at once.
    void activate(std::string_view id) {
        push(id);
        host::handle_events(*state, 0);
    }
    // frame.actions holds raw bytes; only the close action is looked for and any others are
    // ignored.
    bool close_queued() const {
        for (std::uint8_t a : state->frame.actions)
            if (a == static_cast<std::uint8_t>(host::WindowAction::close)) return true;
        return false;
    }

    // next_launch defaults to a start with no text. starts is reset by the row loops because the
    // fixture lives across rows.
    std::unique_ptr<host::WizardState> state;
    host::Launch next_launch{host::LaunchOutcome::started, {}};
    int starts = 0;
};

// The three notice flags of the model are gathered into one value, in the order rights, worker,
// folder, so a row can compare all of them with the defaulted ==.
struct Notices {
    bool rights = false, worker = false, folder = false;
    bool operator==(const Notices&) const = default;
};
Notices notices_of(const WizardModel& m) { return {m.rights_refused, m.worker_failed, m.folder_refused}; }

// Each row opens a model on one page, applies an optional setup, sends one event (an Activate on
// the element, or an Escape when the element is empty), handles it, and checks the page after, the
// starts, the notices, the close, and the one announcement or none.
TEST_F(WizardStateMachine, ElementEventsAndLaunchOutcomes) {
    struct Row {
        std::string_view name;
        PageKind page;
        std::function<void(WizardModel&)> setup;
        std::string_view element;  // "" for Escape
        host::LaunchOutcome outcome;
        PageKind next;
        SetupStep step;
        Notices notices;
        bool close;
        std::string_view announced;
        int starts;
    };
    // This setup leaves the model as model_on made it.
    auto none = [](WizardModel&) {};
    const Row rows[] = {
        {"install starts",
         PageKind::install,
         none,
         "btn-install",
         host::LaunchOutcome::started,
         PageKind::progress,
         SetupStep::backup,
         {},
         false,
         "",
         1},
        {"install refused",
         PageKind::install,
         none,
         "btn-install",
         host::LaunchOutcome::refused,
         PageKind::install,
         SetupStep::backup,
         {true, false, false},
         false,
         "Setup needs administrator rights to install.",
         1},
        {"install failed",
         PageKind::install,
         none,
         "btn-install",
         host::LaunchOutcome::failed,
         PageKind::install,
         SetupStep::backup,
         {false, true, false},
         false,
         "Setup couldn't finish. Try again.",
         1},
        {"repair refused clears the folder notice",
         PageKind::repair,
         [](WizardModel& m) { m.folder_refused = true; },
         "btn-repair",
         host::LaunchOutcome::refused,
         PageKind::repair,
         SetupStep::backup,
         {true, false, false},
         false,
         "Setup needs administrator rights to install.",
         1},
        {"downgrade starts",
         PageKind::downgrade,
         none,
         "btn-anyway",
         host::LaunchOutcome::started,
         PageKind::progress,
         SetupStep::backup,
         {},
         false,
         "",
         1},
        {"downgrade refused",
         PageKind::downgrade,
         none,
         "btn-anyway",
         host::LaunchOutcome::refused,
         PageKind::downgrade,
         SetupStep::backup,
         {},
         false,
         "",
         1},
        {"downgrade failed",
         PageKind::downgrade,
         none,
         "btn-anyway",
         host::LaunchOutcome::failed,
         PageKind::error,
         SetupStep::backup,
         {},
         false,
         "",
         1},
        {"remove starts at close",
         PageKind::uninstall_confirm,
         none,
         "btn-remove",
         host::LaunchOutcome::started,
         PageKind::progress,
         SetupStep::close,
         {},
         false,
         "",
         1},
        {"remove refused",
         PageKind::uninstall_confirm,
         none,
         "btn-remove",
         host::LaunchOutcome::refused,
         PageKind::uninstall_confirm,
         SetupStep::backup,
         {},
         false,
         "",
         1},
        {"remove failed",
         PageKind::uninstall_confirm,
         none,
         "btn-remove",
         host::LaunchOutcome::failed,
         PageKind::error,
         SetupStep::close,
         {},
         false,
         "",
         1},
        {"cancel closes",
         PageKind::install,
         none,
         "btn-cancel",
         host::LaunchOutcome::started,
         PageKind::install,
         SetupStep::backup,
         {},
         true,
         "",
         0},
        {"escape closes",
         PageKind::downgrade,
         none,
         "",
         host::LaunchOutcome::started,
         PageKind::downgrade,
         SetupStep::backup,
         {},
         true,
         "",
         0},
        {"escape on progress",
         PageKind::progress,
         none,
         "",
         host::LaunchOutcome::started,
         PageKind::progress,
         SetupStep::backup,
         {},
         false,
         "",
         0},
        {"next without a reason",
         PageKind::survey,
         none,
         "btn-sv-next",
         host::LaunchOutcome::started,
         PageKind::survey,
         SetupStep::backup,
         {},
         false,
         "",
         0},
        {"next with a reason",
         PageKind::survey,
         [](WizardModel& m) { m.survey_reason = 3; },
         "btn-sv-next",
         host::LaunchOutcome::started,
         PageKind::uninstall_confirm,
         SetupStep::backup,
         {},
         false,
         "",
         0},
        {"skip",
         PageKind::survey,
         [](WizardModel& m) {
             m.survey_reason = 6;
             m.survey_text = "too slow";
         },
         "btn-sv-skip",
         host::LaunchOutcome::started,
         PageKind::uninstall_confirm,
         SetupStep::backup,
         {},
         false,
         "",
         0},
        {"survey cancel",
         PageKind::survey,
         none,
         "btn-sv-cancel",
         host::LaunchOutcome::started,
         PageKind::survey,
         SetupStep::backup,
         {},
         true,
         "",
         0},
        {"done closes",
         PageKind::done,
         none,
         "btn-done",
         host::LaunchOutcome::started,
         PageKind::done,
         SetupStep::backup,
         {},
         true,
         "",
         0},
        {"disabled progress cancel",
         PageKind::progress,
         none,
         "btn-p-cancel",
         host::LaunchOutcome::started,
         PageKind::progress,
         SetupStep::backup,
         {},
         false,
         "",
         0},
        {"hidden install button",
         PageKind::done,
         none,
         "btn-install",
         host::LaunchOutcome::started,
         PageKind::done,
         SetupStep::backup,
         {},
         false,
         "",
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WizardModel m = model_on(row.page);
        row.setup(m);
        // This is reset per row, so a row that must not start the worker (cancel, escape, survey)
        // can expect 0.
        starts = 0;
        // The text is the launch's error text. Rows that land on the error page check that it
        // becomes the page's message.
        next_launch = {row.outcome, "CreateNamedPipeW: access denied"};
        open(std::move(m));
        // This is the page before the event, kept so the page saved when progress opens can be
        // compared with it.
        const WizardPage before = state->model.page;
        // An Escape is not aimed at an element, so it goes in with node 0 instead of through
        // push().
        if (row.element.empty()) state->host->events.push_back({ds::HostEventKind::Escape, 0, 0, 0});
        else push(row.element);
        host::handle_events(*state, 0);
        const WizardModel& after = state->model;
        EXPECT_EQ(after.page.kind, row.next);
        EXPECT_EQ(starts, row.starts);
        EXPECT_EQ(notices_of(after), row.notices);
        EXPECT_EQ(close_queued(), row.close);
        if (row.announced.empty()) {
            EXPECT_TRUE(announced().empty());
        } else {
            EXPECT_EQ(announced(), std::vector<std::string>{std::string(row.announced)});
        }
        // This applies only when the event moved into progress. The step depends on the action:
        // "install starts" shows backup, while "remove starts at close" shows close. The page left
        // is saved so a later worker event can return to it, and no element keeps focus.
        if (row.next == PageKind::progress && row.page != PageKind::progress) {
            EXPECT_EQ(after.page.step, row.step);
            ASSERT_TRUE(after.saved_page);
            EXPECT_EQ(*after.saved_page, before);
            EXPECT_FALSE(state->host->keyboard.focus);
        }
        // "downgrade failed" and "remove failed" both land here. Their steps differ (backup, then
        // close), and focus goes to the error page's close button.
        if (row.next == PageKind::error) {
            EXPECT_EQ(after.page.message, "CreateNamedPipeW: access denied");
            EXPECT_EQ(after.page.step, row.step);
            EXPECT_EQ(id_of(tree(), state->host->keyboard.focus), "btn-err-close");
        }
        // This covers the two survey rows that move on to the confirmation. Focus goes to its
        // cancel button, not to Remove.
        if (row.next == PageKind::uninstall_confirm && row.page != row.next) {
            EXPECT_EQ(id_of(tree(), state->host->keyboard.focus), "btn-un-cancel");
        }
        // Skipping drops both the reason chosen (6) and the text typed. "next with a reason" is
        // not checked for this.
        if (row.name == "skip") {
            EXPECT_EQ(after.survey_reason, survey::no_reason);
            EXPECT_EQ(after.survey_text, "");
        }
        if (row.name == "downgrade starts") {
            EXPECT_TRUE(after.allow_downgrade);
        }
        // The page shown is the model's.
        EXPECT_EQ(state->pages.page_stack < tree().size(), true);
        // The stack node's value is the index of its shown child, which is build::kind_of of the
        // page kind. A model change without a rebuild of the tree would fail here.
        EXPECT_EQ(tree().at(state->pages.page_stack).value, static_cast<float>(build::kind_of(after.page.kind)));
    }
}

// The worker events are applied directly with apply_worker_event(), not through handle_events().
// Each row sets up a model already on progress, so only the event decides the page, step, message,
// notices, saved page, announcement and focus after it.
TEST_F(WizardStateMachine, WorkerEvents) {
    struct Row {
        std::string_view name;
        std::function<void(WizardModel&)> setup;
        worker::WorkerEvent event;
        PageKind next;
        SetupStep step;
        std::string_view message;
        Notices notices;
        bool saved_after;
        std::string_view announced;
        std::string_view focus;  // "-" unchanged
    };
    // This is a repair run with something installed; the page saved is repair, and "gone" and
    // "folder refused" return to it.
    auto progress = [](WizardModel& m) {
        m.page.kind = PageKind::progress;
        WizardPage start;
        start.kind = PageKind::repair;
        m.saved_page = start;
        m.installed = true;
    };
    // A fresh install: nothing was installed when the window opened.
    auto progress_fresh = [](WizardModel& m) {
        m.page.kind = PageKind::progress;
        WizardPage start;
        start.kind = PageKind::install;
        m.saved_page = start;
    };
    // This is an uninstall run at step close, with the confirmation saved. Every failing event
    // here ends on the error page at step close, not back on the confirmation.
    auto progress_uninstall = [](WizardModel& m) {
        m.uninstall = true;
        m.page.kind = PageKind::progress;
        m.page.step = SetupStep::close;
        WizardPage confirm;
        confirm.kind = PageKind::uninstall_confirm;
        m.saved_page = confirm;
    };
    // With no saved page, "gone" has no page to return to and ends on the error page.
    auto unsaved = [](WizardModel& m) { m.page.kind = PageKind::progress; };
    using worker::EventKind;
    using worker::WorkerEvent;
    using S = SetupStep;
    // This builds a step event with no fail report.
    auto step = [](SetupStep s) { return WorkerEvent{EventKind::step, s, false, {}}; };
    // The same report serves "failed" and "failed fresh". Only the repair model, which had
    // something installed, ends with put_back set.
    const WorkerEvent failed{EventKind::failed, S::start, true,
                             worker::FailReport{"Access is denied.", true, true, S::start}};
    // In "step out of range" the value 8 is cast to SetupStep; the step stays at backup and
    // nothing is announced. A focus of "-" means focus must still be unset after the event.
    const Row rows[] = {
        {"step", progress, step(S::copy), PageKind::progress, S::copy, "", {}, true, "Copying files", "-"},
        {"step remove",
         progress_uninstall,
         step(S::remove),
         PageKind::progress,
         S::remove,
         "",
         {},
         true,
         "Removing Ferntracker",
         "-"},
        {"step out of range", progress, step(static_cast<S>(8)), PageKind::progress, S::backup, "", {}, true, "", "-"},
        {"done", progress, {EventKind::done, {}, true, {}}, PageKind::done, S::backup, "", {}, true, "", "btn-done"},
        {"uninstalled",
         progress_uninstall,
         {EventKind::done, {}, false, {}},
         PageKind::uninstalled,
         S::backup,
         "",
         {},
         true,
         "",
         "btn-un-close"},
        {"failed", progress, failed, PageKind::error, S::start, "Access is denied.", {}, true, "", "btn-err-close"},
        {"failed fresh",
         progress_fresh,
         failed,
         PageKind::error,
         S::start,
         "Access is denied.",
         {},
         true,
         "",
         "btn-err-close"},
        {"gone back to the start",
         progress,
         {EventKind::gone, {}, false, {}},
         PageKind::repair,
         S::backup,
         "",
         {false, true, false},
         false,
         "Setup couldn't finish. Try again.",
         "btn-repair"},
        {"gone without a start",
         unsaved,
         {EventKind::gone, {}, false, {}},
         PageKind::error,
         S::backup,
         "Setup's helper stopped.",
         {},
         false,
         "",
         "btn-err-close"},
        {"gone in an uninstall",
         progress_uninstall,
         {EventKind::gone, {}, false, {}},
         PageKind::error,
         S::close,
         "Setup's helper stopped.",
         {},
         false,
         "",
         "btn-err-close"},
        {"folder refused",
         progress,
         {EventKind::folder_refused, {}, false, {}},
         PageKind::repair,
         S::backup,
         "",
         {false, false, true},
         false,
         "Files in this folder can't be renamed or deleted, so setup can't put Ferntracker here.",
         "btn-repair"},
        {"folder refused without a start",
         progress_uninstall,
         {EventKind::folder_refused, {}, false, {}},
         PageKind::error,
         S::close,
         "Files in this folder can't be renamed or deleted, so setup can't put Ferntracker here.",
         {},
         false,
         "",
         "btn-err-close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WizardModel m = model_on(PageKind::install);
        row.setup(m);
        open(std::move(m));
        // Each row starts with no focus, so a "-" row proves that the event set none.
        state->host->set_focus(0, false, 0, false);
        host::apply_worker_event(*state, 0, row.event);
        const WizardModel& after = state->model;
        EXPECT_EQ(after.page.kind, row.next);
        EXPECT_EQ(after.page.step, row.step);
        EXPECT_EQ(after.page.message, row.message);
        EXPECT_EQ(notices_of(after), row.notices);
        EXPECT_EQ(after.saved_page.has_value(), row.saved_after);
        if (row.announced.empty()) {
            EXPECT_TRUE(announced().empty());
        } else {
            EXPECT_EQ(announced(), std::vector<std::string>{std::string(row.announced)});
        }
        // Focus that a worker event moves is not marked FOCUS_VISIBLE; only its element is
        // checked.
        if (row.focus == "-") {
            EXPECT_FALSE(state->host->keyboard.focus);
        } else {
            EXPECT_EQ(id_of(tree(), state->host->keyboard.focus), row.focus);
            ASSERT_TRUE(state->host->keyboard.focus);
            EXPECT_FALSE(tree().at(*state->host->keyboard.focus).flags & ds::flags::FOCUS_VISIBLE);
        }
        if (row.name == "failed") {
            EXPECT_TRUE(after.page.put_back);
            EXPECT_TRUE(after.app_closed);
        }
        if (row.name == "failed fresh") {
            // Reported as put back, but there was no previous version: the page says nothing of one.
            EXPECT_FALSE(after.page.put_back);
            // The details text must not mention a previous version being put back when there was
            // none.
            EXPECT_EQ(build::error_details(after).find("put back"), std::string::npos);
            EXPECT_TRUE(after.app_closed);
        }
        if (row.name == "done") {
            EXPECT_TRUE(after.app_closed);
        }
        if (row.name == "uninstalled") {
            EXPECT_TRUE(after.page.data_kept);
        }
        // The worker event must also rebuild the shown page, as in the element-event table.
        EXPECT_EQ(tree().at(state->pages.page_stack).value, static_cast<float>(build::kind_of(after.page.kind)));
    }
}

// The first Activate starts the worker and moves to progress. The second Activate and the Cancel
// in the same batch then do nothing: there is one start and no close, and the queue is drained
// either way.
TEST_F(WizardStateMachine, TwoActivationsInOneBatchStartOneWorker) {
    open(model_on(PageKind::install));
    push("btn-install");
    push("btn-install");
    push("btn-cancel");
    host::handle_events(*state, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(state->model.page.kind, PageKind::progress);
    EXPECT_FALSE(close_queued());
    EXPECT_TRUE(state->host->events.empty());
}

// The caption's close node queues a close even on progress, where the "escape on progress" row
// shows that Escape does not.
TEST_F(WizardStateMachine, CaptionCloseQueuesACloseOnEveryPage) {
    for (PageKind page : {PageKind::install, PageKind::progress}) {
        open(model_on(page));
        state->host->events.push_back({ds::HostEventKind::Activate, state->pages.close, 0, 0});
        host::handle_events(*state, 0);
        EXPECT_TRUE(close_queued());
    }
}

// The model takes each check box's value from the ON flag on its node. The flag is set directly in
// the tree before the activation that reads it, and Remove still starts exactly one worker.
TEST_F(WizardStateMachine, CheckBoxesFollowTheirFlag) {
    open(model_on(PageKind::done));
    ds::Tree& t = *state->host->tree;
    t.at(state->pages.open_app).flags &= static_cast<std::uint16_t>(~ds::flags::ON);
    activate("cb-open");
    EXPECT_FALSE(state->model.open_app);

    open(model_on(PageKind::uninstall_confirm));
    state->host->tree->at(state->pages.purge).flags |= ds::flags::ON;
    activate("btn-remove");
    EXPECT_TRUE(state->model.purge);
    EXPECT_EQ(starts, 1);
}

// Only these two folders are created. Trailing separators are dropped, missing parts are climbed
// until an existing folder is found, a root stays itself, and a path with no existing ancestor, or
// no drive, gives nullopt.
TEST_F(WizardStateMachine, FolderPickerOpensAtTheNearestExistingFolder) {
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Tools"));
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Tools\\Ferntracker"));
    const struct {
        const char* shown;
        std::optional<std::string> start;
    } rows[] = {
        {"C:\\Tools\\Ferntracker", "C:\\Tools\\Ferntracker"},
        {"C:\\Tools\\Ferntracker\\", "C:\\Tools\\Ferntracker"},
        {"C:\\Tools\\Missing\\Deeper\\Ferntracker", "C:\\Tools"},
        {"C:\\Missing", "C:\\"},
        {"C:\\", "C:\\"},
        {"Q:\\Apps\\Ferntracker", std::nullopt},
        {"Ferntracker", std::nullopt},
        {"", std::nullopt},
    };
    // The shown path is printed with a failing row.
    for (const auto& row : rows) EXPECT_EQ(host::nearest_existing_folder(row.shown), row.start) << row.shown;
}

// "Ferntracker" is appended unless the last part already matches it, ignoring case. A trailing
// separator is not doubled, a share root works like a drive root, and "Ferntracker2" is no match.
TEST_F(WizardStateMachine, FolderPickerAppendsTheProductFolder) {
    struct Row {
        std::string_view chosen, folder;
    };
    const Row rows[] = {
        {"D:\\Apps", "D:\\Apps\\Ferntracker"},
        {"D:\\Apps\\FERNTRACKER", "D:\\Apps\\FERNTRACKER"},
        {"D:\\Apps\\", "D:\\Apps\\Ferntracker"},
        {"D:\\", "D:\\Ferntracker"},
        {"\\\\server\\share", "\\\\server\\share\\Ferntracker"},
        {"D:\\Ferntracker2", "D:\\Ferntracker2\\Ferntracker"},
    };
    for (const Row& row : rows) EXPECT_EQ(host::with_product_folder(row.chosen), row.folder) << row.chosen;

    // Cancel, a failure code and an answer naming a folder that does not exist each leave the
    // model's folder as it was.
    open(model_on(PageKind::install));
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Tools"));
    const std::string before = state->model.folder;
    for (win::file_dialog::Answer answer : {win::file_dialog::Answer{win::file_dialog::Cancel{}},
                                            win::file_dialog::Answer{win::file_dialog::Failure{0x80004005u}},
                                            win::file_dialog::Answer{std::string("C:\\Missing")}}) {
        win::file_dialog::push_answer(answer);
        activate("btn-change");
        EXPECT_EQ(state->model.folder, before);
    }
    // The existing folder that was picked gets the product folder appended.
    win::file_dialog::push_answer(std::string("C:\\Tools"));
    activate("btn-change");
    EXPECT_EQ(state->model.folder, "C:\\Tools\\Ferntracker");
    EXPECT_EQ(win::file_dialog::last_title(), "Install folder");
    // Each opening starts at the folder shown, or the part of it that exists.
    EXPECT_EQ(win::file_dialog::last_folder(), "C:\\Program Files");
    // The folder now shown is C:\Tools\Ferntracker, which does not exist, so the nearest existing
    // folder, C:\Tools, is where the next opening starts.
    win::file_dialog::push_answer(win::file_dialog::Cancel{});
    activate("btn-change");
    EXPECT_EQ(win::file_dialog::last_folder(), "C:\\Tools");
    // The folder field shows the new folder.
    const auto field = tree().find_descendant(state->pages.page_stack, "input-text");
    // The field is searched for under the page stack, so the page shown must be the one that holds
    // it.
    ASSERT_TRUE(field);
    EXPECT_EQ(i18n::resolve_text(tree().at(*field).text), "C:\\Tools\\Ferntracker");
}

// Each reason a folder can be refused for has a notice of its own on the start page, and it is
// announced; picking the same folder again keeps it, picking another one takes it away.
TEST_F(WizardStateMachine, EachFolderRefusalHasItsOwnNoticeUntilAnotherFolderIsPicked) {
    // Both folders must exist, or a pick of them would leave the folder unchanged like
    // "C:\Missing" above.
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Tools"));
    ASSERT_TRUE(win::CreateDirectoryW("C:\\Other"));
    // The text of the notice the start page shows, or nothing when it shows the terms line.
    const auto shown_notice = [this]() -> std::string {
        // The notices stack is found by going three parents up from the terms link.
        const std::uint32_t notices = *tree().at(*tree().at(*tree().at(*state->pages.terms_link).parent).parent).parent;
        const ds::Node& stack = tree().at(notices);
        // A value of 0 shows the terms line; any other value picks the shown child.
        if (stack.value == 0) return "";
        std::string text;
        // The shown child's subtree is walked depth-first, and only texts given by key are
        // gathered.
        std::vector<std::uint32_t> open = {stack.children.at(static_cast<std::size_t>(stack.value))};
        while (!open.empty()) {
            const ds::Node& n = tree().at(open.back());
            open.pop_back();
            if (std::holds_alternative<ds::NodeText::Key>(n.text.value)) text += i18n::resolve_text(n.text);
            open.insert(open.end(), n.children.begin(), n.children.end());
        }
        return text;
    };
    // Every notice text is collected, so that two reasons sharing one text fail.
    std::set<std::string> notices;
    for (const auto& refusal : engine::folder_refusal_texts) {
        SCOPED_TRACE(refusal.word);
        WizardModel m = model_on(PageKind::install);
        m.folder = "C:\\Tools\\Ferntracker";
        open(std::move(m));
        // Starting the install first saves the install page, so the refusal returns to it, not to
        // the error page.
        activate("btn-install");
        worker::WorkerEvent event{worker::EventKind::folder_refused, {}, false, {}};
        event.folder_refusal = refusal.kind;
        host::apply_worker_event(*state, 0, event);
        const std::string notice = i18n::resolve_text(ds::NodeText{ds::NodeText::Key{refusal.notice_key, {}}});
        EXPECT_TRUE(notices.insert(notice).second) << "a notice told for another reason too: " << notice;
        EXPECT_EQ(state->model.page.kind, PageKind::install);
        EXPECT_EQ(shown_notice(), notice);
        EXPECT_EQ(announced(), std::vector<std::string>{notice});

        // Picking C:\Tools again gives the same C:\Tools\Ferntracker, so the refusal and its
        // notice stay. Picking C:\Other changes the folder and takes both away.
        win::file_dialog::push_answer(std::string("C:\\Tools"));
        activate("btn-change");
        EXPECT_TRUE(state->model.folder_refused);
        EXPECT_EQ(shown_notice(), notice);
        win::file_dialog::push_answer(std::string("C:\\Other"));
        activate("btn-change");
        EXPECT_EQ(state->model.folder, "C:\\Other\\Ferntracker");
        EXPECT_FALSE(state->model.folder_refused);
        EXPECT_EQ(shown_notice(), "");
    }
}

// The copied text is read back as UTF-16 from the clipboard block and must equal
// build::error_details for the same model.
TEST_F(WizardStateMachine, CopyDetailsPutsTheTextOnTheClipboardAndAnnounces) {
    WizardModel m = model_on(PageKind::error);
    m.page.message = "Access is denied.";
    open(std::move(m));
    activate("btn-err-copy");
    ASSERT_TRUE(win::OpenClipboard(0));
    auto block = win::GetClipboardData(win::CF_UNICODETEXT);
    ASSERT_TRUE(block);
    const auto* units = static_cast<const char16_t*>(win::GlobalLock(*block));
    const std::string copied = text::from_wide(std::u16string_view(units));
    (void)win::GlobalUnlock(*block);
    (void)win::CloseClipboard();
    EXPECT_EQ(copied, build::error_details(state->model));
    EXPECT_EQ(announced(), std::vector<std::string>{"Copied"});

    // A failing clipboard shows and announces nothing.
    win::inject_failure("OpenClipboard", 5);
    activate("btn-err-copy");
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(state->model.page.kind, PageKind::error);
}

}  // namespace
}  // namespace ft::wizard
