// The setup window as a screen reader sees and drives it, through the UI Automation test client
// alone on the window's own thread: each page's exposed tree against a reviewed text dump, the
// install flow and the uninstall survey done with Invoke, Select and SetValue, the requests a
// node must refuse, and Escape while the survey's edit menu is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/ui/ds/uia/provider.h"
#include "plat/text.h"
#include "plat/uia/uia.h"
#include "setup/wizard/host.h"
#include "../ds/uia_client.h"
#include "wizard_window.h"

namespace ft::wizard {
namespace {

namespace ua = win::uia;
using ds::testing::Element;
using ds::testing::TestClient;
using testing::model_on;

std::string control_type_name(std::int32_t id) {
    static const std::map<std::int32_t, std::string> names = {
        {50000, "Button"}, {50002, "CheckBox"}, {50003, "ComboBox"}, {50004, "Edit"},        {50005, "Hyperlink"},
        {50006, "Image"},  {50007, "ListItem"}, {50008, "List"},     {50012, "ProgressBar"}, {50013, "RadioButton"},
        {50020, "Text"},   {50025, "Custom"},   {50026, "Group"},    {50032, "Window"},      {50033, "Pane"}};
    const auto found = names.find(id);
    return found != names.end() ? found->second : std::to_string(id);
}

std::string pattern_name(std::int32_t id) {
    switch (id) {
    case 10000: return "Invoke";
    case 10001: return "Selection";
    case 10002: return "Value";
    case 10003: return "RangeValue";
    case 10005: return "ExpandCollapse";
    case 10010: return "SelectionItem";
    case 10015: return "Toggle";
    case 10017: return "ScrollItem";
    default: return std::to_string(id);
    }
}

bool flag(const Element& e, ua::PROPERTYID id) {
    ua::VARIANT v = e.property(id);
    return v.vt == ua::VT_BOOL && v.boolVal != 0;
}

// One line per exposed element, indented by depth: control type, name, AutomationId, patterns
// and the states a screen reader speaks.
std::string dump(const Element& root) {
    std::ostringstream out;
    const std::function<void(const Element&, int)> walk = [&](const Element& e, int depth) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << control_type_name(e.control_type()) << " \""
            << e.name() << "\"";
        if (const std::string id = e.automation_id(); !id.empty()) out << " #" << id;
        const std::vector<std::int32_t> patterns = e.patterns();
        if (!patterns.empty()) {
            out << " [";
            for (std::size_t i = 0; i < patterns.size(); ++i) out << (i ? " " : "") << pattern_name(patterns[i]);
            out << "]";
        }
        if (!flag(e, ua::UIA_IsEnabledPropertyId)) out << " disabled";
        if (flag(e, ua::UIA_IsKeyboardFocusablePropertyId)) out << " focusable";
        if (flag(e, ua::UIA_HasKeyboardFocusPropertyId)) out << " focused";
        // A pattern's state only where the node has the pattern: its interfaces answer on every node.
        auto has = [&](std::int32_t id) { return std::find(patterns.begin(), patterns.end(), id) != patterns.end(); };
        if (has(10015)) {
            std::int32_t state = 0;
            if (ua::SUCCEEDED(e.as<ua::IToggleProvider>(ua::IID_IToggleProvider)->get_ToggleState(&state)))
                out << " toggle=" << state;
        }
        if (has(10010)) {
            std::int32_t selected = 0;
            if (ua::SUCCEEDED(
                    e.as<ua::ISelectionItemProvider>(ua::IID_ISelectionItemProvider)->get_IsSelected(&selected)) &&
                selected)
                out << " selected";
        }
        if (has(10002)) {
            auto value = e.as<ua::IValueProvider>(ua::IID_IValueProvider);
            std::int32_t read_only = 0;
            if (ua::SUCCEEDED(value->get_IsReadOnly(&read_only)) && read_only) out << " readonly";
            ua::BSTR text = nullptr;
            if (ua::SUCCEEDED(value->get_Value(&text)))
                out << " value=\"" << text::from_wide(ua::bstr_view(text)) << "\"";
            ua::SysFreeString(text);
        }
        if (has(10003)) {
            double v = 0;
            if (ua::SUCCEEDED(e.as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->get_Value(&v)))
                out << " range=" << v;
        }
        out << "\n";
        for (const Element& c : e.children()) walk(c, depth + 1);
    };
    walk(root, 0);
    return out.str();
}

class WizardUia : public testing::WizardWindow {
protected:
    void SetUp() override {
        WizardWindow::SetUp();
        ua::clear_uia_failures();
        ua::clear_event_log();
        ua::set_clients_listening(true);
    }
    void TearDown() override {
        WizardWindow::TearDown();
        ua::set_clients_listening(false);
        ua::clear_event_log();
        EXPECT_EQ(TestClient::live(), 0) << "a provider outlived the window";
    }

    // Opens the window with a scripted worker start that counts its calls.
    void open(WizardModel model) {
        start(std::move(model));
        on_state([this](host::WizardState& s) {
            s.start_worker = [this](host::WizardState&, win::HWND) {
                ++starts;
                return host::Launch{host::LaunchOutcome::started, {}};
            };
            return 0;
        });
    }
    // Runs a client step on the window's thread, then lets the window handle what it queued.
    template <class F>
    auto client(F fn) {
        auto result = drive.run_on_ui([this, fn] {
            TestClient c(window);
            return fn(c);
        });
        drive.wait_idle();
        return result;
    }
    // The exposed element of the wizard's control with that element id, found as a client finds
    // it: its AutomationId ends in the node's index. Call on the window's thread.
    Element by_key(TestClient& c, std::string_view key) {
        const auto* state = reinterpret_cast<host::WizardState*>(win::GetWindowLongPtrW(window, win::GWLP_USERDATA));
        const auto node = testing::find_id(*state->host->tree, key);
        EXPECT_TRUE(node) << key;
        if (!node) return {};
        const std::string suffix = "-" + std::to_string(*node);
        return c.find([&](const Element& e) {
            const std::string id = e.automation_id();
            return id.size() > suffix.size() && id.ends_with(suffix);
        });
    }
    // One request on the element of the control with that element id; its answer.
    template <class F>
    ua::HRESULT on(std::string_view key, F request) {
        return client([this, key, request](TestClient& c) {
            const Element e = by_key(c, key);
            EXPECT_TRUE(e) << key;
            return e ? request(e) : ua::E_FAIL;
        });
    }
    PageKind page() {
        return on_state([](host::WizardState& s) { return s.model.page.kind; });
    }
    std::vector<std::string> announcements() {
        std::vector<std::string> out;
        for (const ua::UiaEvent& e : ua::event_log())
            if (e.kind == ua::UiaEvent::Kind::Notification && e.activity == ds::uia::ANNOUNCE_ACTIVITY)
                out.push_back(text::from_wide(e.text));
        return out;
    }

    int starts = 0;
};

TEST_F(WizardUia, EachPageExposesItsReviewedTree) {
    open(model_on(PageKind::install));
    const std::pair<PageKind, std::string_view> pages[] = {
        {PageKind::install, "install"},
        {PageKind::update, "update"},
        {PageKind::repair, "repair"},
        {PageKind::downgrade, "downgrade"},
        {PageKind::progress, "progress"},
        {PageKind::done, "done"},
        {PageKind::error, "error"},
        {PageKind::survey, "survey"},
        {PageKind::uninstall_confirm, "uninstall-confirm"},
        {PageKind::uninstalled, "uninstalled"},
        {PageKind::another_running, "another-running"},
        {PageKind::windows_too_old, "too-old"},
    };
    for (const auto& [kind, name] : pages) {
        SCOPED_TRACE(name);
        on_state([this, kind = kind](host::WizardState& s) {
            s.model = model_on(kind);
            s.model.page.installed_version = version::Version{1, 2, 3};
            // Update, repair and downgrade are offered over an installed copy (no "Change").
            s.model.installed = kind == PageKind::update || kind == PageKind::repair || kind == PageKind::downgrade;
            if (kind == PageKind::error) s.model.page.message = "Access is denied.";
            host::rebuild(s, window);
            host::focus_default(s, window);
            return 0;
        });
        drive.wait_idle();
        const std::string got = client([](TestClient& c) { return dump(c.root()); });
        const char* source = std::getenv("FT_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        const std::filesystem::path path =
            std::filesystem::path(source) / "tests/setup/golden/uia" / (std::string(name) + ".txt");
        if (std::getenv("FT_UPDATE_GOLDEN")) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << got;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, want);
    }
}

TEST_F(WizardUia, InstallFlowByInvokeStartsOneWorker) {
    open(model_on(PageKind::install));
    // Two Invokes reach the window in one batch: the first starts the worker and shows the
    // progress page; the second belongs to a page that is gone.
    client([this](TestClient& c) {
        const Element install = by_key(c, "btn-install");
        EXPECT_EQ(install.invoke(), ua::S_OK);
        EXPECT_EQ(install.invoke(), ua::S_OK);
        return 0;
    });
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(page(), PageKind::progress);

    queue_worker_event({worker::EventKind::step, SetupStep::copy, false, {}});
    drive.wait_idle();
    EXPECT_EQ(announcements(), std::vector<std::string>{"Copying files"});
    queue_worker_event({worker::EventKind::done, {}, false, {}});
    drive.wait_idle();
    EXPECT_EQ(page(), PageKind::done);
    // The window closes on the request: no waiting for it to go idle.
    EXPECT_EQ(drive.run_on_ui([this] {
        TestClient c(window);
        return by_key(c, "btn-done").invoke();
    }),
              ua::S_OK);
    EXPECT_TRUE(finished());
}

TEST_F(WizardUia, UninstallSurveyBySetValueSelectAndInvoke) {
    open(model_on(PageKind::survey));
    ASSERT_EQ(client([](TestClient& c) { return c.by_type(50004).set_value(u"It was too slow"); }), ua::S_OK);
    // The first reason, chosen after the text so that it is the one kept.
    ASSERT_EQ(client([](TestClient& c) { return c.by_type(50013).select(); }), ua::S_OK);
    const auto [reason, text] = on_state([](host::WizardState& s) {
        return std::pair{s.model.survey_reason, s.model.survey_text};
    });
    EXPECT_EQ(reason, 0);
    EXPECT_EQ(text, "It was too slow");
    EXPECT_EQ(on("btn-sv-next", [](const Element& e) { return e.invoke(); }), ua::S_OK);
    EXPECT_EQ(page(), PageKind::uninstall_confirm);

    // Toggle is not a pattern of "btn-remove": refused, nothing starts.
    EXPECT_EQ(on("btn-remove", [](const Element& e) { return e.toggle(); }), ua::UIA_E_INVALIDOPERATION);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(page(), PageKind::uninstall_confirm);
    EXPECT_EQ(on("btn-remove", [](const Element& e) { return e.invoke(); }), ua::S_OK);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(page(), PageKind::progress);
}

TEST_F(WizardUia, RequestsOutsideAnElementsPatternsAreRefused) {
    open(model_on(PageKind::install));
    // SetValue on a button neither renames nor clicks it.
    EXPECT_EQ(on("btn-install", [](const Element& e) { return e.set_value(u"Pwned"); }), ua::UIA_E_INVALIDOPERATION);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(client([this](TestClient& c) { return by_key(c, "btn-install").name(); }), "Install");

    // The folder field shows the folder the worker gets: read-only, and SetValue refused.
    const auto [read_only, answer, value] = client([](TestClient& c) {
        const Element field = c.find([](const Element& e) {
            return e.control_type() == 50004 && static_cast<bool>(e.as<ua::IValueProvider>(ua::IID_IValueProvider));
        });
        auto provider = field.as<ua::IValueProvider>(ua::IID_IValueProvider);
        std::int32_t ro = 0;
        EXPECT_EQ(provider->get_IsReadOnly(&ro), ua::S_OK);
        const ua::HRESULT h = field.set_value(u"D:\\Elsewhere");
        ua::BSTR v = nullptr;
        EXPECT_EQ(provider->get_Value(&v), ua::S_OK);
        std::string shown = text::from_wide(ua::bstr_view(v));
        ua::SysFreeString(v);
        return std::tuple{ro, h, shown};
    });
    EXPECT_EQ(read_only, 1);
    EXPECT_EQ(answer, ua::UIA_E_INVALIDOPERATION);
    EXPECT_EQ(value, "C:\\Program Files\\Ferntracker");
    EXPECT_EQ(on_state([](host::WizardState& s) { return s.model.folder; }), "C:\\Program Files\\Ferntracker");
}

// Escape while the survey text box's edit menu is open closes only the menu; the next one closes
// the window. The menu opens from the text box by the menu key and by a right click.
TEST_F(WizardUia, EscapeClosesTheSurveysEditMenuFirst) {
    open(model_on(PageKind::survey));
    ASSERT_EQ(client([](TestClient& c) { return c.by_type(50004).set_focus(); }), ua::S_OK);
    auto menu_open = [this] {
        return on_state([](host::WizardState& s) { return !s.host->popups.edit_menu.empty(); });
    };

    post(win::WM_KEYDOWN, win::VK_APPS);
    ASSERT_TRUE(menu_open());
    post(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(window_alive());

    // A right click on the text box: Windows sends WM_CONTEXTMENU with the screen point.
    const win::LPARAM at = on_state([this](host::WizardState& s) {
        const ds::Rect r = s.host->tree->at(s.pages.survey_text).rect;
        const float scale = static_cast<float>(s.host->environment.dpi) / 96.0f;
        const win::RECT w = win::GetWindowRect(window).value_or(win::RECT{});
        const auto x = static_cast<std::int32_t>(w.left + (r.x + r.w / 2) * scale);
        const auto y = static_cast<std::int32_t>(w.top + (r.y + r.h / 2) * scale);
        return static_cast<win::LPARAM>((static_cast<std::uint32_t>(y) << 16) |
                                        (static_cast<std::uint32_t>(x) & 0xFFFF));
    });
    post(win::WM_CONTEXTMENU, static_cast<win::WPARAM>(window), at);
    ASSERT_TRUE(menu_open());
    post(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(window_alive());

    ASSERT_TRUE(win::PostMessageW(window, win::WM_KEYDOWN, win::VK_ESCAPE, 0));
    EXPECT_TRUE(finished());
}

}  // namespace
}  // namespace ft::wizard
