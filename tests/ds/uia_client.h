// A UI Automation client on the window's UI thread, as a screen reader would use a kit window: the
// root through WM_GETOBJECT, navigation, properties, patterns, hit test, focus, searches by
// AutomationId, name or control type, and every request. Also a kit window for it: a window whose
// procedure hands its messages to a host over a hand-built tree and keeps the host's events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/ds/host.h"
#include "core/ui/ds/uia/provider.h"
#include "plat/text.h"
#include "plat/uia/uia.h"
#include "plat/ui_fixture.h"

namespace ft::ds::testing {

namespace ua = win::uia;

// One element as the client holds it.
struct Element {
    ua::ComPtr<ua::IRawElementProviderFragment> fragment;

    explicit operator bool() const { return static_cast<bool>(fragment); }

    template <class I>
    ua::ComPtr<I> as(const ua::IID& iid) const {
        ua::ComPtr<I> out;
        if (fragment) (void)fragment.as(iid, out);
        return out;
    }
    ua::ComPtr<ua::IRawElementProviderSimple> simple() const {
        return as<ua::IRawElementProviderSimple>(ua::IID_IRawElementProviderSimple);
    }

    Element navigate(std::int32_t direction, ua::HRESULT* code = nullptr) const {
        Element e;
        const ua::HRESULT h = fragment->Navigate(direction, e.fragment.put());
        if (code) *code = h;
        return e;
    }
    Element parent() const { return navigate(0); }
    Element next() const { return navigate(1); }
    Element previous() const { return navigate(2); }
    Element first_child() const { return navigate(3); }
    std::vector<Element> children() const {
        std::vector<Element> out;
        for (Element c = first_child(); c; c = c.next()) out.push_back(c);
        return out;
    }

    // A property's variant (VT_EMPTY on failure, with the code in `code`).
    ua::VARIANT property(ua::PROPERTYID id, ua::HRESULT* code = nullptr) const {
        ua::VARIANT v;
        const ua::HRESULT h = simple()->GetPropertyValue(id, &v);
        if (code) *code = h;
        return v;
    }
    std::string text_property(ua::PROPERTYID id) const {
        ua::VARIANT v = property(id);
        std::string s = v.vt == ua::VT_BSTR ? text::from_wide(ua::bstr_view(v.bstrVal)) : std::string();
        ua::VariantClear(v);
        return s;
    }
    std::string name() const { return text_property(ua::UIA_NamePropertyId); }
    std::string automation_id() const { return text_property(ua::UIA_AutomationIdPropertyId); }
    std::int32_t control_type() const { return property(ua::UIA_ControlTypePropertyId).lVal; }
    std::vector<std::int32_t> runtime_id() const {
        ua::SAFEARRAY* a = nullptr;
        if (ua::FAILED(fragment->GetRuntimeId(&a)) || !a) return {};
        std::vector<std::int32_t> out = a->numbers;
        (void)ua::SafeArrayDestroy(a);
        return out;
    }
    // The pattern ids GetPatternProvider answers for.
    std::vector<std::int32_t> patterns() const {
        std::vector<std::int32_t> out;
        for (const std::int32_t id : {10000, 10001, 10002, 10003, 10005, 10010, 10015, 10017}) {
            ua::ComPtr<ua::IUnknown> p;
            if (ua::SUCCEEDED(simple()->GetPatternProvider(id, p.put())) && p) out.push_back(id);
        }
        return out;
    }

    ua::HRESULT invoke() const { return as<ua::IInvokeProvider>(ua::IID_IInvokeProvider)->Invoke(); }
    ua::HRESULT toggle() const { return as<ua::IToggleProvider>(ua::IID_IToggleProvider)->Toggle(); }
    ua::HRESULT select() const { return as<ua::ISelectionItemProvider>(ua::IID_ISelectionItemProvider)->Select(); }
    ua::HRESULT expand() const { return as<ua::IExpandCollapseProvider>(ua::IID_IExpandCollapseProvider)->Expand(); }
    ua::HRESULT collapse() const {
        return as<ua::IExpandCollapseProvider>(ua::IID_IExpandCollapseProvider)->Collapse();
    }
    ua::HRESULT set_value(std::u16string_view v) const {
        const std::u16string s(v);
        return as<ua::IValueProvider>(ua::IID_IValueProvider)->SetValue(s.c_str());
    }
    ua::HRESULT set_range(double v) const {
        return as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->SetValue(v);
    }
    ua::HRESULT set_focus() const { return fragment->SetFocus(); }
    ua::HRESULT scroll_into_view() const {
        return as<ua::IScrollItemProvider>(ua::IID_IScrollItemProvider)->ScrollIntoView();
    }
};

class TestClient {
public:
    explicit TestClient(win::HWND window) : window_(window) {}

    // The window's root provider, asked for as a client asks: WM_GETOBJECT with UiaRootObjectId.
    Element root() const {
        const win::LRESULT r = win::SendMessageW(window_, win::WM_GETOBJECT, 0, ua::UiaRootObjectId);
        ua::ComPtr<ua::IRawElementProviderSimple> simple;
        Element e;
        if (ua::SUCCEEDED(ua::UiaProviderFromLresult(r, simple.put())))
            (void)simple.as(ua::IID_IRawElementProviderFragment, e.fragment);
        return e;
    }
    ua::ComPtr<ua::IRawElementProviderFragmentRoot> fragment_root() const {
        return root().as<ua::IRawElementProviderFragmentRoot>(ua::IID_IRawElementProviderFragmentRoot);
    }

    // Every element under the root in document order.
    std::vector<Element> all() const {
        std::vector<Element> out;
        const std::function<void(const Element&)> walk = [&](const Element& e) {
            for (const Element& c : e.children()) {
                out.push_back(c);
                walk(c);
            }
        };
        walk(root());
        return out;
    }
    Element find(const std::function<bool(const Element&)>& match) const {
        for (const Element& e : all())
            if (match(e)) return e;
        return {};
    }
    Element by_id(std::string_view automation_id) const {
        return find([&](const Element& e) { return e.automation_id() == automation_id; });
    }
    Element by_name(std::string_view name) const {
        return find([&](const Element& e) { return e.name() == name; });
    }
    Element by_type(std::int32_t control_type) const {
        return find([&](const Element& e) { return e.control_type() == control_type; });
    }
    Element at_point(double x, double y, ua::HRESULT* code = nullptr) const {
        Element e;
        const ua::HRESULT h = fragment_root()->ElementProviderFromPoint(x, y, e.fragment.put());
        if (code) *code = h;
        return e;
    }
    Element focused(ua::HRESULT* code = nullptr) const {
        Element e;
        const ua::HRESULT h = fragment_root()->GetFocus(e.fragment.put());
        if (code) *code = h;
        return e;
    }

    // Provider objects alive in the process.
    static std::int64_t live() { return uia::live_provider_count(); }

private:
    win::HWND window_;
};

// The window's host and what it told the application; touched only on the window's thread.
struct UiaApp {
    std::unique_ptr<Host> host;
    std::vector<HostEvent> events;
};
inline UiaApp* g_uia_app = nullptr;

inline win::LRESULT uia_proc(win::HWND h, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
    if (m == win::WM_PAINT) {
        win::PAINTSTRUCT ps;
        (void)win::BeginPaint(h, ps);
        win::EndPaint(h, ps);
        return 0;
    }
    if (!g_uia_app || !g_uia_app->host) return win::DefWindowProcW(h, m, wp, lp);
    Host& host = *g_uia_app->host;
    const auto [handled, result] = host.handle_message(h, m, wp, lp);
    g_uia_app->events.insert(g_uia_app->events.end(), host.events.begin(), host.events.end());
    host.events.clear();
    return handled ? result : win::DefWindowProcW(h, m, wp, lp);
}

// A window at (100, 80) with a 400 x 300 client, its host over `tree` and the host's root provider;
// clients listen from the start and the event log is empty.
class UiaWindow : public ft::testing::SimMachine {
protected:
    void SetUp() override {
        SimMachine::SetUp();
        ua::clear_uia_failures();
        ua::clear_event_log();
        ua::set_clients_listening(true);
        (void)win::RegisterClassExW({.lpszClassName = "KitUia", .lpfnWndProc = uia_proc});
        g_uia_app = &app;
    }
    void TearDown() override {
        IErrorInfoDrop();
        app.host.reset();
        win::end_thread_windows();
        g_uia_app = nullptr;
        ua::set_clients_listening(false);
        ua::clear_uia_failures();
        ua::clear_event_log();
        SimMachine::TearDown();
    }
    static void IErrorInfoDrop() {
        ua::IErrorInfo* info = nullptr;
        if (ua::GetErrorInfo(0, &info) == ua::S_OK && info) info->Release();
    }

    // Opens the window over the tree.
    void open(Tree tree) {
        auto h =
            win::CreateWindowExW(0, "KitUia", "Ferntracker Setup", win::WS_POPUP | win::WS_VISIBLE, 100, 80, 400, 300);
        ASSERT_TRUE(h.ok());
        window = *h;
        app.host = std::make_unique<Host>();
        app.host->tree = std::make_shared<Tree>(std::move(tree));
        app.host->create_root_provider(window);
    }
    Tree& tree() { return *app.host->tree; }
    // Handles what is queued for the thread now.
    void pump() {
        win::MSG msg;
        while (win::PeekMessageW(msg, 0, 0, 0, win::PM_REMOVE)) (void)win::DispatchMessageW(msg);
    }
    std::vector<HostEvent> take_events() { return std::exchange(app.events, {}); }
    // The thread's error information's description, taken.
    static std::string error_description() {
        ua::IErrorInfo* info = nullptr;
        if (ua::GetErrorInfo(0, &info) != ua::S_OK || !info) return {};
        ua::BSTR d = nullptr;
        (void)info->GetDescription(&d);
        std::string out = text::from_wide(ua::bstr_view(d));
        ua::SysFreeString(d);
        info->Release();
        return out;
    }

    UiaApp app;
    win::HWND window = 0;
};

}  // namespace ft::ds::testing
