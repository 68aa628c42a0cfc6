// A kit window read and operated through the test client alone: the providers' answers, their
// error codes and error information, requests applied by the host, and the events clients hear.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "core/ui/ds/elements/inputs.h"
#include "core/ui/ds/registry.h"
#include "core/ui/ds/uia/host_uia.h"
#include "core/ui/ds/uia/view.h"
#include "ds/uia_client.h"

namespace ft::ds::testing {
namespace {

using ua::HRESULT;
// Pattern lists handed to RoleOverride by add(); the pattern tests below check what each list
// yields through GetPatternProvider and QueryInterface.
constexpr std::uint8_t kInvoke[] = {0};
constexpr std::uint8_t kToggle[] = {1};
constexpr std::uint8_t kRadio[] = {2, 8};
constexpr std::uint8_t kGroup[] = {3};
constexpr std::uint8_t kDropdown[] = {4, 5};
constexpr std::uint8_t kRange[] = {6};
constexpr std::uint8_t kValue[] = {5};
constexpr std::uint8_t kNone[] = {13};

// Node indices of the page below.
enum : std::uint32_t {
    // The values follow the order in which page() pushes nodes: the text area starts at AREA = 7,
    // and its 16 nodes fill 7 through 22, so the slider lands on 23. page() checks both AREA and
    // SLIDER with EXPECT_EQ so that a builder change fails loudly.
    INSTALL = 1,
    CHECK,
    GROUP,
    FIRST,
    SECOND,
    DROPDOWN,
    AREA,
    SLIDER = 23,
    FOLDER,
    OFF,
    HEADING
};  // the text area has 16 nodes

// Builds one node and pushes it under `parent`, returning the index push_node gives it. The
// automation ids checked below are that tag joined to that index, as in "btn-primary-1".
std::uint32_t add(Tree& t, std::uint32_t parent, std::string_view tag, std::uint8_t role,
                  std::span<const std::uint8_t> patterns, Rect r, std::optional<InteractionKind> kind,
                  std::string_view text = {}) {
    Node n;
    n.tag = tag;
    n.role = RoleOverride{role, patterns};
    n.rect = r;
    n.text = NodeText{NodeText::Static{text}};
    // Only nodes given a kind get an Interaction, so the heading and the radio group stay without
    // one, and SetFocus on the heading is refused.
    if (kind) n.interaction = Interaction{std::nullopt, *kind, true};
    return t.push_node(parent, std::move(n));
}

// A small setup page: an install button, a mixed check box, a radio group, a dropdown, a text area
// (at most 10 characters), a slider, the read-only folder field, a disabled button and a heading.
Tree page() {
    using K = InteractionKind;
    using T = InteractionTag;
    Tree t;
    // Node 0 covers the whole 400 x 300 client, which is why hit tests inside the window but off
    // every child answer with the root.
    t.at(0).rect = {0, 0, 400, 300};
    // Install button, node 1, placed at client (300, 250); the hit test and bounding rectangle
    // tests below add the window origin (100, 80) to these numbers.
    add(t, 0, "btn-primary", 0, kInvoke, {300, 250, 90, 32}, K::of(T::Button), "Install");
    const std::uint32_t cb = add(t, 0, "checkbox", 2, kToggle, {10, 10, 100, 24}, K::of(T::Checkbox), "Open the app");
    // The check box starts mixed, so its first Toggle gives ON rather than OFF.
    t.at(cb).flags |= flags::MIXED;
    // The radio group, node 3, has an empty static text; its Name is built from its items' names,
    // "Too slow Not needed", as the property test shows.
    add(t, 0, "radio", 22, kGroup, {10, 40, 200, 60}, std::nullopt, "");
    for (const char* label : {"Too slow", "Not needed"}) {
        // Both items share one rectangle, so a point inside it hits both; the hit test expects the
        // later item, rdo-5.
        const std::uint32_t r = add(t, GROUP, "rdo", 3, kRadio, {10, 40, 200, 24}, K::of(T::RadioItem), label);
        // Ties each item to node 3 so that selecting one item clears the other and the selection
        // container reports the group.
        t.at(r).interaction->group = GROUP;
    }
    // One item starts selected; the selection test also marks SECOND, so GetSelection returns two
    // items.
    t.at(FIRST).flags |= flags::SELECTED;
    const std::uint32_t dd = add(t, 0, "dropdown", 6, kDropdown, {10, 110, 150, 32}, K::of(T::Dropdown));
    // Two option texts for the dropdown; the tests only open and close its list and never choose.
    t.at(dd).texts = {NodeText{NodeText::Static{"English"}}, NodeText{NodeText::Static{"Deutsch"}}};
    const std::uint32_t area = textarea::add(t, 0, NodeText{NodeText::Static{"Tell us more"}}, NodeText{});
    EXPECT_EQ(area, AREA);
    // Caps the text area at 10 characters: SetValue with "0123456789abc" (13 characters) is stored
    // as "0123456789".
    t.at(area).value = 10;
    EXPECT_EQ(t.size(), SLIDER);
    // The tests below treat 0 and 100 as the bounds the slider accepts, 150 and -0.5 as out of
    // range, and 10 as its large change.
    const std::uint32_t sl = add(t, 0, "slider", 9, kRange, {10, 150, 200, 24}, K::range(1, 10, 0, 100));
    t.at(sl).value = 50;
    const std::uint32_t folder = add(t, 0, "input-text", 7, kValue, {10, 180, 300, 32}, K::of(T::ReadOnlyField),
                                     "C:\\Program Files\\Ferntracker");
    // Together with the ReadOnlyField kind, this makes get_IsReadOnly answer 1 and SetValue answer
    // UIA_E_INVALIDOPERATION.
    t.at(folder).variant = "readonly";
    const std::uint32_t off = add(t, 0, "btn-secondary", 0, kInvoke, {200, 250, 90, 32}, K::of(T::Button), "Back");
    // The disabled Back button; Invoke and SetFocus on it answer UIA_E_ELEMENTNOTENABLED before
    // anything is queued.
    t.at(off).flags |= flags::DISABLED;
    add(t, 0, "view-heading", 21, kNone, {10, 220, 300, 30}, std::nullopt, "Install Ferntracker");
    return t;
}

// Each test gets the page opened in a fresh window, with the provider count taken after the host's
// own root provider exists.
class UiaProviders : public UiaWindow {
protected:
    void SetUp() override {
        UiaWindow::SetUp();
        open(page());
        // Taken after open() so the root provider the host keeps is part of the baseline, and
        // NoProviderOutlivesTheClient can check a return to it.
        baseline = TestClient::live();
    }
    // A provider for one node index, made directly from the host's context rather than by
    // navigation, so a test can reach nodes that are not exposed as children.
    Element element(std::uint32_t node) { return Element{uia::new_provider(app.host->automation->context, node)}; }
    std::int64_t baseline = 0;
};

// Checks what a client gets from WM_GETOBJECT: the root's children, its runtime id and rectangle,
// its fragment root and its host provider.
TEST_F(UiaProviders, TheRootComesThroughGetObjectAndStandsForTheWindow) {
    TestClient client(window);
    const Element root = client.root();
    ASSERT_TRUE(root);
    std::vector<std::string> ids;
    for (const Element& e : root.children()) ids.push_back(e.automation_id());
    // Only node 0's direct children appear: the radio items and the text area's inner nodes are
    // deeper, so "textarea-7" is followed by "slider-23".
    EXPECT_EQ(ids,
              (std::vector<std::string>{"btn-primary-1", "checkbox-2", "radio-3", "dropdown-6", "textarea-7",
                                        "slider-23", "input-text-24", "btn-secondary-25", "view-heading-26"}));
    // A non-null starting value so the expectation below proves GetRuntimeId wrote null for the
    // root.
    ua::SAFEARRAY* id = reinterpret_cast<ua::SAFEARRAY*>(1);
    EXPECT_EQ(root.fragment->GetRuntimeId(&id), ua::S_OK);
    EXPECT_EQ(id, nullptr);
    // Nonzero starting fields so the zero sum proves the root wrote an empty rectangle.
    ua::UiaRect r{1, 1, 1, 1};
    EXPECT_EQ(root.fragment->get_BoundingRectangle(&r), ua::S_OK);
    EXPECT_EQ(r.left + r.top + r.width + r.height, 0);
    // Direction 0 is the same direction Element::parent uses.
    EXPECT_FALSE(root.navigate(0)) << "the root has no parent";

    const Element install = client.by_id("btn-primary-1");
    const auto parent =
        install.parent().as<ua::IRawElementProviderFragmentRoot>(ua::IID_IRawElementProviderFragmentRoot);
    EXPECT_TRUE(parent) << "the parent of a child of node 0 is a root provider";
    ua::ComPtr<ua::IRawElementProviderFragmentRoot> mine, again;
    ASSERT_EQ(root.fragment->get_FragmentRoot(mine.put()), ua::S_OK);
    ASSERT_EQ(install.fragment->get_FragmentRoot(again.put()), ua::S_OK);
    // COM identity is compared through IUnknown pointers, since the same object may hand out
    // different pointers for other interfaces.
    ua::ComPtr<ua::IUnknown> a, b, c;
    ASSERT_EQ(mine.as(ua::IID_IUnknown, a), ua::S_OK);
    ASSERT_EQ(root.fragment.as(ua::IID_IUnknown, b), ua::S_OK);
    ASSERT_EQ(again.as(ua::IID_IUnknown, c), ua::S_OK);
    EXPECT_EQ(a.get(), b.get()) << "the root's fragment root is itself";
    // The root's fragment root is the root object itself, while asking a child for its fragment
    // root builds another root provider rather than returning the window's.
    EXPECT_NE(c.get(), b.get()) << "an element's fragment root is a new root provider";

    // The window's own provider, and its failure passed on with its error information.
    ua::ComPtr<ua::IRawElementProviderSimple> host;
    ASSERT_EQ(root.simple()->get_HostRawElementProvider(host.put()), ua::S_OK);
    ua::VARIANT name;
    ASSERT_EQ(host->GetPropertyValue(ua::UIA_NamePropertyId, &name), ua::S_OK);
    EXPECT_EQ(ua::bstr_view(name.bstrVal), u"Ferntracker Setup");
    ua::VariantClear(name);
    // After the injected failure, get_HostRawElementProvider passes on the same HRESULT and leaves
    // error information naming the failed call for error_description to read.
    ua::inject_uia_failure("UiaHostProviderFromHwnd", ua::hr(0x80070005));
    EXPECT_EQ(root.simple()->get_HostRawElementProvider(host.put()), ua::hr(0x80070005));
    EXPECT_NE(error_description().find("UiaHostProviderFromHwnd"), std::string::npos);
}

// A provider made before create_root_provider replaces the root keeps answering and keeps sending
// its requests to the same window.
TEST_F(UiaProviders, ANewRootProviderLeavesHandedOutProvidersWorking) {
    const Element old = element(CHECK);
    const ua::IRawElementProviderSimple* before = app.host->automation->root.get();
    app.host->create_root_provider(window);
    EXPECT_NE(app.host->automation->root.get(), before);
    EXPECT_EQ(old.name(), "Open the app");
    // The toggle is only queued here; pump() runs the window message that applies it, after which
    // the mixed check box reads ON alone.
    ASSERT_EQ(old.toggle(), ua::S_OK) << "its requests still reach the window";
    pump();
    EXPECT_EQ(tree().at(CHECK).flags & (flags::ON | flags::MIXED), flags::ON);
    // The window answers WM_GETOBJECT only for UiaRootObjectId; any other object id gets 0.
    EXPECT_EQ(win::SendMessageW(window, win::WM_GETOBJECT, 0, -4), 0) << "other objects are not answered";
}

// Each case names a node, a property id and the variant type and value it must answer; VT_EMPTY
// cases expect S_OK with no value rather than an error.
TEST_F(UiaProviders, PropertiesAnswerWithTheirVariantTypes) {
    struct Case {
        std::uint32_t node;
        ua::PROPERTYID id;
        ua::VARTYPE vt;
        // For VT_BOOL the value is compared with boolVal, so -1 means VARIANT_TRUE and 0 means
        // VARIANT_FALSE.
        std::int32_t number;  // VT_I4 and VT_BOOL
        std::u16string_view text;
    };
    const Case cases[] = {
        {INSTALL, ua::UIA_ControlTypePropertyId, ua::VT_I4, 50000, {}},
        {INSTALL, ua::UIA_NamePropertyId, ua::VT_BSTR, 0, u"Install"},
        {INSTALL, ua::UIA_HasKeyboardFocusPropertyId, ua::VT_BOOL, 0, {}},
        {INSTALL, ua::UIA_IsKeyboardFocusablePropertyId, ua::VT_BOOL, -1, {}},
        {INSTALL, ua::UIA_IsEnabledPropertyId, ua::VT_BOOL, -1, {}},
        {INSTALL, ua::UIA_AutomationIdPropertyId, ua::VT_BSTR, 0, u"btn-primary-1"},
        {INSTALL, ua::UIA_HelpTextPropertyId, ua::VT_EMPTY, 0, {}},
        {INSTALL, ua::UIA_LiveSettingPropertyId, ua::VT_EMPTY, 0, {}},
        {INSTALL, ua::UIA_HeadingLevelPropertyId, ua::VT_EMPTY, 0, {}},
        {INSTALL, 30004, ua::VT_EMPTY, 0, {}},
        {INSTALL, 30012, ua::VT_EMPTY, 0, {}},
        {OFF, ua::UIA_IsKeyboardFocusablePropertyId, ua::VT_BOOL, 0, {}},
        {OFF, ua::UIA_IsEnabledPropertyId, ua::VT_BOOL, 0, {}},
        {HEADING, ua::UIA_HeadingLevelPropertyId, ua::VT_I4, 80051, {}},
        {HEADING, ua::UIA_IsKeyboardFocusablePropertyId, ua::VT_BOOL, 0, {}},
        {GROUP, ua::UIA_NamePropertyId, ua::VT_BSTR, 0, u"Too slow Not needed"},
        {AREA, ua::UIA_ControlTypePropertyId, ua::VT_I4, 50004, {}},
    };
    // Each case builds a fresh provider, and its variant is cleared after checking so that a BSTR
    // answer is freed.
    for (const Case& c : cases) {
        HRESULT h = 0;
        ua::VARIANT v = element(c.node).property(c.id, &h);
        EXPECT_EQ(h, ua::S_OK);
        EXPECT_EQ(v.vt, c.vt) << c.node << " " << c.id;
        if (c.vt == ua::VT_I4) {
            EXPECT_EQ(v.lVal, c.number) << c.node << " " << c.id;
        } else if (c.vt == ua::VT_BOOL) {
            EXPECT_EQ(v.boolVal, c.number) << c.node << " " << c.id;
        } else if (c.vt == ua::VT_BSTR) {
            EXPECT_EQ(ua::bstr_view(v.bstrVal), c.text) << c.node << " " << c.id;
        }
        ua::VariantClear(v);
    }
    // A help key that resolves to nothing still gives a VT_BSTR, but with a null BSTR, which COM
    // reads as the empty string.
    tree().at(HEADING).help_key = "no.such.help.hint";
    ua::VARIANT help = element(HEADING).property(ua::UIA_HelpTextPropertyId);
    EXPECT_EQ(help.vt, ua::VT_BSTR) << "a missing help key is an empty text, not nothing";
    EXPECT_EQ(help.bstrVal, nullptr);
}

// A provider holds a node index rather than a node, so after set_tree it speaks for whatever node
// now has that index.
TEST_F(UiaProviders, AnElementSpeaksForWhateverNodeHasItsIndexAfterAHandover) {
    const Element check = element(CHECK);
    EXPECT_EQ(check.automation_id(), "checkbox-2");
    ua::clear_event_log();
    Tree next = page();
    // The same controls, one node further on: the check box is now node 3.
    Tree moved;
    moved.at(0).rect = next.at(0).rect;
    // An empty node pushed first takes index 1, so copying the page's children after it moves
    // every control one index further on.
    moved.push_node(0, Node{});
    Tree::copy_children(next, 0, moved, 0);
    // The handover raises a single ChildrenInvalidated structure change on the root's runtime id,
    // and no focus or property events.
    app.host->set_tree(window, std::move(moved));
    EXPECT_EQ(check.automation_id(), "btn-primary-2") << "node 2 is now the install button";
    EXPECT_EQ(element(3).automation_id(), "checkbox-3");
    const auto log = ua::event_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ua::UiaEvent::Kind::StructureChanged);
    EXPECT_EQ(log[0].id, ua::StructureChangeType_ChildrenInvalidated);
    EXPECT_EQ(log[0].runtime_id, (std::vector<std::int32_t>{3, 0}));
}

TEST_F(UiaProviders, PatternsAreFoundByIdAndQueryInterfaceAnswersTheIdentityFamily) {
    // An element offers only the ids from its own pattern list; the ids the loop below asks for
    // are answered with success and a null provider.
    EXPECT_EQ(element(INSTALL).patterns(), (std::vector<std::int32_t>{10000}));
    EXPECT_EQ(element(FIRST).patterns(), (std::vector<std::int32_t>{10010, 10017}));
    EXPECT_EQ(element(DROPDOWN).patterns(), (std::vector<std::int32_t>{10002, 10005}));
    for (const std::int32_t id : {10004, 10014, 10006, 99999}) {
        ua::ComPtr<ua::IUnknown> p;
        EXPECT_EQ(element(INSTALL).simple()->GetPatternProvider(id, p.put()), ua::S_OK);
        EXPECT_FALSE(p) << id;
    }

    const Element e = element(INSTALL);
    // A non-null starting value so the expectation below proves a failed QueryInterface clears its
    // out pointer.
    void* out = reinterpret_cast<void*>(1);
    // A null out pointer gives E_POINTER before the interface id is even looked at.
    EXPECT_EQ(e.fragment->QueryInterface(ua::IID_IUnknown, nullptr), ua::E_POINTER);
    EXPECT_EQ(e.fragment->QueryInterface(ua::IID_IRawElementProviderFragmentRoot, &out), ua::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(e.fragment->QueryInterface(ua::IID_IErrorInfo, &out), ua::E_NOINTERFACE);
    const auto unknown = e.as<ua::IUnknown>(ua::IID_IUnknown);
    // Each interface the provider exposes, pattern or not, must lead back through
    // QueryInterface(IUnknown) to the same identity object.
    for (const ua::IID* iid : {&ua::IID_IInspectable, &ua::IID_IAgileObject, &ua::IID_IToggleProvider,
                               &ua::IID_IValueProvider, &ua::IID_IRangeValueProvider, &ua::IID_IScrollItemProvider,
                               &ua::IID_IMarshal, &ua::IID_IWeakReferenceSource}) {
        const auto p = e.as<ua::IUnknown>(*iid);
        ASSERT_TRUE(p);
        ua::ComPtr<ua::IUnknown> back;
        ASSERT_EQ(p.as(ua::IID_IUnknown, back), ua::S_OK);
        EXPECT_EQ(back.get(), unknown.get()) << "every table leads to one identity";
    }
    // A pattern reached without its code answers from the node's state.
    std::int32_t state = -1;
    // INSTALL's list has no toggle pattern, yet QueryInterface still gives the toggle interface;
    // it reads the node's flags, which hold neither ON nor MIXED.
    EXPECT_EQ(e.as<ua::IToggleProvider>(ua::IID_IToggleProvider)->get_ToggleState(&state), ua::S_OK);
    EXPECT_EQ(state, ua::ToggleState_Off);
    EXPECT_EQ(e.as<ua::IExpandCollapseProvider>(ua::IID_IExpandCollapseProvider)->get_ExpandCollapseState(&state),
              ua::S_OK);
    EXPECT_EQ(state, ua::ExpandCollapseState_LeafNode);

    // The weak reference gives the object while it lives and nothing afterwards.
    ua::ComPtr<ua::IWeakReference> weak;
    {
        // The only strong reference lives in this block, so once it ends the provider is destroyed
        // and the weak reference must resolve to null.
        Element held = element(CHECK);
        const auto source = held.as<ua::IWeakReferenceSource>(ua::IID_IWeakReferenceSource);
        ASSERT_EQ(source->GetWeakReference(weak.put()), ua::S_OK);
        ua::ComPtr<ua::IRawElementProviderSimple> strong;
        EXPECT_EQ(weak->Resolve(ua::IID_IRawElementProviderSimple, reinterpret_cast<void**>(strong.put())), ua::S_OK);
        EXPECT_TRUE(strong);
    }
    ua::ComPtr<ua::IRawElementProviderSimple> late;
    // A dead weak reference still answers S_OK; the null pointer alone tells the caller that the
    // object is gone.
    EXPECT_EQ(weak->Resolve(ua::IID_IRawElementProviderSimple, reinterpret_cast<void**>(late.put())), ua::S_OK);
    EXPECT_FALSE(late);
}

// Each request is checked for its synchronous answer; only the accepted calls reach the host's
// queue, which the test then inspects and empties.
TEST_F(UiaProviders, MethodsAnswerTheirErrorCodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Element off = element(OFF), slider = element(SLIDER), install = element(INSTALL);
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT want;
    };
    // Checked in order: the slider's minimum and maximum are accepted and queued, while NaN and
    // values outside the range are refused with E_INVALIDARG.
    const Case cases[] = {
        {"Invoke on a disabled button", [&] { return off.invoke(); }, ua::UIA_E_ELEMENTNOTENABLED},
        {"SetFocus on a disabled button", [&] { return off.set_focus(); }, ua::UIA_E_ELEMENTNOTENABLED},
        {"range at the minimum", [&] { return slider.set_range(0); }, ua::S_OK},
        {"range at the maximum", [&] { return slider.set_range(100); }, ua::S_OK},
        {"range above", [&] { return slider.set_range(150); }, ua::E_INVALIDARG},
        {"range below", [&] { return slider.set_range(-0.5); }, ua::E_INVALIDARG},
        {"range NaN", [&] { return slider.set_range(nan); }, ua::E_INVALIDARG},
        {"range on a node without one", [&] { return install.set_range(1); }, ua::UIA_E_ELEMENTNOTAVAILABLE},
        {"a lone surrogate", [&] { return element(DROPDOWN).set_value(std::u16string(1, u'\xD800') + u"x"); },
         ua::E_INVALIDARG},
        {"a lone low surrogate", [&] { return element(DROPDOWN).set_value(std::u16string(1, u'\xDC00')); },
         ua::E_INVALIDARG},
        {"a null text",
         [&] { return element(DROPDOWN).as<ua::IValueProvider>(ua::IID_IValueProvider)->SetValue(nullptr); },
         ua::E_INVALIDARG},
        {"RemoveFromSelection",
         [&] {
             return element(FIRST)
                 .as<ua::ISelectionItemProvider>(ua::IID_ISelectionItemProvider)
                 ->RemoveFromSelection();
         },
         ua::UIA_E_INVALIDOPERATION},
        // Only what the node offers is taken.
        {"SetValue on a button", [&] { return install.set_value(u"Uninstall"); }, ua::UIA_E_INVALIDOPERATION},
        {"Toggle on a button", [&] { return install.toggle(); }, ua::UIA_E_INVALIDOPERATION},
        {"Expand on a button", [&] { return install.expand(); }, ua::UIA_E_INVALIDOPERATION},
        {"SetFocus without interaction", [&] { return element(HEADING).set_focus(); }, ua::UIA_E_INVALIDOPERATION},
        {"SetValue on the read-only folder", [&] { return element(FOLDER).set_value(u"D:\\Elsewhere"); },
         ua::UIA_E_INVALIDOPERATION},
    };
    // All cases run against the same fixture state, so any case that queued a request would change
    // the count checked next.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
    auto& queue = app.host->automation->queue->pending;
    // Only the two slider values (0 and 100) passed every check; emptying the queue keeps a later
    // pump from applying them.
    ASSERT_EQ(queue.size(), 2u) << "only the two accepted range values were queued";
    queue.clear();

    std::int32_t b = 0;
    EXPECT_EQ(element(FOLDER).as<ua::IValueProvider>(ua::IID_IValueProvider)->get_IsReadOnly(&b), ua::S_OK);
    EXPECT_EQ(b, 1) << "the read-only field says so";
    EXPECT_EQ(element(AREA).as<ua::IValueProvider>(ua::IID_IValueProvider)->get_IsReadOnly(&b), ua::S_OK);
    EXPECT_EQ(b, 0);
    // Disabling the text area turns its value read-only without touching the kind it was built
    // with.
    tree().at(AREA).flags |= flags::DISABLED;
    EXPECT_EQ(element(AREA).as<ua::IValueProvider>(ua::IID_IValueProvider)->get_IsReadOnly(&b), ua::S_OK);
    EXPECT_EQ(b, 1);
    // OFF has no range of its own, yet its range interface answers read-only and a small change of
    // 1, and fails only on Maximum.
    EXPECT_EQ(off.as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->get_IsReadOnly(&b), ua::S_OK);
    EXPECT_EQ(b, 1);
    double v = 0;
    EXPECT_EQ(off.as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->get_SmallChange(&v), ua::S_OK);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(slider.as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->get_LargeChange(&v), ua::S_OK);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(off.as<ua::IRangeValueProvider>(ua::IID_IRangeValueProvider)->get_Maximum(&v),
              ua::UIA_E_ELEMENTNOTAVAILABLE);
}

// GetSelection gathers one provider per selected item into a SAFEARRAY; when building the array
// fails, the providers already gathered must be released.
TEST_F(UiaProviders, AFailedSelectionArrayReleasesWhatItGathered) {
    tree().at(SECOND).flags |= flags::SELECTED;
    const Element group = element(GROUP);
    const auto selection = group.as<ua::ISelectionProvider>(ua::IID_ISelectionProvider);
    ua::SAFEARRAY* array = nullptr;
    ASSERT_EQ(selection->GetSelection(&array), ua::S_OK);
    EXPECT_EQ(ua::safe_array_count(array), 2u);
    (void)ua::SafeArrayDestroy(array);

    const std::int64_t before = TestClient::live();
    // The live() check below shows one provider had already gone into the array when the put
    // failed, and that it was released with the array.
    ua::inject_uia_failure("SafeArrayPutElement", ua::hr(0x8002000B), 1, 1);
    EXPECT_EQ(selection->GetSelection(&array), ua::hr(0x8002000B));
    // A failed GetSelection leaves the out pointer null, so the caller has nothing to destroy.
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(TestClient::live(), before) << "the first item was released with the array";
    EXPECT_NE(error_description().find("SafeArrayPutElement"), std::string::npos);
    ua::inject_uia_failure("SafeArrayCreateVector", ua::E_OUTOFMEMORY);
    EXPECT_EQ(selection->GetSelection(&array), ua::E_OUTOFMEMORY);
    ua::inject_uia_failure("SafeArrayCreateVector", ua::E_OUTOFMEMORY);
    // GetRuntimeId builds its array with the same call, so the same injected failure reaches it.
    EXPECT_EQ(group.fragment->GetRuntimeId(&array), ua::E_OUTOFMEMORY);

    std::int32_t b = 0;
    EXPECT_EQ(selection->get_CanSelectMultiple(&b), ua::S_OK);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(selection->get_IsSelectionRequired(&b), ua::S_OK);
    // The group allows one selection at a time and requires one.
    EXPECT_EQ(b, 1);
    ua::ComPtr<ua::IRawElementProviderSimple> container;
    // The container is a provider for node 3, the group that page() set as the item's interaction
    // group.
    ASSERT_EQ(element(SECOND)
                  .as<ua::ISelectionItemProvider>(ua::IID_ISelectionItemProvider)
                  ->get_SelectionContainer(container.put()),
              ua::S_OK);
    ua::VARIANT id;
    ASSERT_EQ(container->GetPropertyValue(ua::UIA_AutomationIdPropertyId, &id), ua::S_OK);
    EXPECT_EQ(ua::bstr_view(id.bstrVal), u"radio-3");
    ua::VariantClear(id);
}

// Every call that reads the tree, with the code it gave.
std::vector<HRESULT> tree_reads(const Element& e, const ua::ComPtr<ua::IRawElementProviderFragmentRoot>& root) {
    std::vector<HRESULT> out;
    ua::VARIANT v;
    out.push_back(e.simple()->GetPropertyValue(ua::UIA_NamePropertyId, &v));
    ua::ComPtr<ua::IUnknown> p;
    out.push_back(e.simple()->GetPatternProvider(10000, p.put()));
    ua::ComPtr<ua::IRawElementProviderFragment> f;
    out.push_back(e.fragment->Navigate(1, f.put()));
    ua::UiaRect r;
    out.push_back(e.fragment->get_BoundingRectangle(&r));
    out.push_back(e.invoke());
    std::int32_t s = 0;
    out.push_back(e.as<ua::IToggleProvider>(ua::IID_IToggleProvider)->get_ToggleState(&s));
    // The point lies outside the window; the call is here only to reach the tree, not to hit an
    // element.
    out.push_back(root->ElementProviderFromPoint(500, 400, f.put()));
    out.push_back(root->GetFocus(f.put()));
    return out;
}

// The same eight calls fail in three states: while the host is writing the tree, when called off
// the window's thread without that thread serving them, and after the host is gone.
TEST_F(UiaProviders, ATreeBeingChangedOrGoneOrAnotherThreadMakesElementsUnavailable) {
    const Element install = element(INSTALL);
    const auto root = TestClient(window).fragment_root();
    const std::vector<HRESULT> unavailable(8, ua::UIA_E_ELEMENTNOTAVAILABLE);

    *app.host->automation->writing = 1;
    EXPECT_EQ(tree_reads(install, root), unavailable) << "while the tree is being changed";
    *app.host->automation->writing = 0;

    // Off the window's thread a call waits for the window to run it; a window that does not get
    // to it in time leaves it unread.
    app.host->automation->context->wait = std::chrono::milliseconds(30);
    std::vector<HRESULT> elsewhere;
    // join() blocks the window's thread, so it never handles the messages that would run the
    // calls, and every one of them times out.
    std::thread([&] { elsewhere = tree_reads(install, root); }).join();
    EXPECT_EQ(elsewhere, unavailable) << "the window's thread was not handling messages";

    app.host.reset();
    EXPECT_EQ(tree_reads(install, root), unavailable) << "the host is gone";
    // The runtime id still answers once the host is gone, so it does not depend on reading the
    // tree.
    EXPECT_EQ(install.runtime_id(), (std::vector<std::int32_t>{3, INSTALL}));
}

// The client thread's calls are run by the window's thread while it pumps, and the toggle is
// applied there.
TEST_F(UiaProviders, ACallFromAnotherThreadIsAnsweredOnTheWindowsThread) {
    const Element check = element(CHECK);
    std::atomic<bool> finished{false};
    std::string name;
    HRESULT toggled = -1;
    std::thread client([&] {
        name = check.name();
        toggled = check.toggle();
        finished = true;
    });
    // Pumping until the client thread finishes lets the window's thread run each call the client
    // is waiting on; without it, the calls would time out as in the test above.
    while (!finished) {
        pump();
        std::this_thread::yield();
    }
    client.join();
    // The toggle was only queued during the call; this last pump runs the message that applies it.
    pump();
    EXPECT_EQ(name, "Open the app");
    EXPECT_EQ(toggled, ua::S_OK);
    EXPECT_EQ(tree().at(CHECK).flags & (flags::ON | flags::MIXED), flags::ON) << "applied by the window";
}

// at_point takes screen coordinates, so each point is the window origin (100, 80) plus client
// coordinates.
TEST_F(UiaProviders, HitTestSaturatesAndAnswersTheRootOverNoElement) {
    const TestClient client(window);
    const Element root = client.root();
    const auto identity = [](const Element& e) { return e.as<ua::IUnknown>(ua::IID_IUnknown).get(); };
    // Client (305, 255) falls inside the Install button's rectangle {300, 250, 90, 32}.
    EXPECT_EQ(client.at_point(100 + 300 + 5, 80 + 250 + 5).automation_id(), "btn-primary-1");
    // Client (12.9, 41) lies in both radio items' shared rectangle {10, 40, 200, 24}, and the
    // later item wins.
    EXPECT_EQ(client.at_point(100 + 12.9, 80 + 41).automation_id(), "rdo-5") << "the later of two overlapping items";
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {100 + 395, 80 + 5}, {1e300, -1e300}, {inf, inf}, {-inf, 0}, {nan, nan}, {2147483648.0, 0}}) {
        HRESULT h = -1;
        const Element e = client.at_point(x, y, &h);
        EXPECT_EQ(h, ua::S_OK) << x << "," << y;
        EXPECT_EQ(identity(e), identity(root)) << x << "," << y << ": the root itself";
    }
    // The rectangle of an element on the screen.
    ua::UiaRect r;
    // Screen rectangle of {300, 250, 90, 32} in a window at (100, 80): left 100 + 300 = 400, top
    // 80 + 250 = 330, width unchanged.
    ASSERT_EQ(element(INSTALL).fragment->get_BoundingRectangle(&r), ua::S_OK);
    EXPECT_EQ(r.left, 400);
    EXPECT_EQ(r.top, 330);
    EXPECT_EQ(r.width, 90);

    HRESULT h = -1;
    EXPECT_FALSE(client.focused(&h));
    EXPECT_EQ(h, ua::S_OK) << "nothing focused: success and null";
    // GetFocus reads the FOCUS flag straight from the tree, without any request or pump.
    tree().at(DROPDOWN).flags |= flags::FOCUS;
    EXPECT_EQ(client.focused().automation_id(), "dropdown-6");
}

// Every provider the client walked is released when the client goes; with the host reset, the
// count must reach zero.
TEST_F(UiaProviders, NoProviderOutlivesTheClient) {
    {
        const TestClient client(window);
        const auto all = client.all();
        // At least the nine children of the root plus the two radio items under the group.
        EXPECT_GE(all.size(), 11u);
        EXPECT_EQ(client.by_name("Install Ferntracker").automation_id(), "view-heading-26");
        EXPECT_EQ(client.by_type(50015).automation_id(), "slider-23");
        EXPECT_GT(TestClient::live(), baseline);
    }
    EXPECT_EQ(TestClient::live(), baseline);
    app.host.reset();
    // Zero rather than the baseline, since the baseline included the root provider the host held.
    EXPECT_EQ(TestClient::live(), 0) << "the host's own root went with it";
}

// --- Requests applied by the host.

TEST_F(UiaProviders, TwoInvokesAreAppliedByTheFirstMessageAndTheSecondOnlyRepaints) {
    // Invoke returns as soon as the request is queued; the host applies it when the window handles
    // WM_KIT_UIA_ACTIONS.
    const Element install = element(INSTALL);
    ASSERT_EQ(install.invoke(), ua::S_OK);
    ASSERT_EQ(install.invoke(), ua::S_OK);
    EXPECT_TRUE(take_events().empty()) << "success means accepted, not done";
    win::MSG msg;
    // The first WM_KIT_UIA_ACTIONS message applies every queued request, which is why it produces
    // both Activate events.
    ASSERT_TRUE(win::PeekMessageW(msg, 0, 0, 0, win::PM_REMOVE));
    ASSERT_EQ(msg.message, uia::WM_KIT_UIA_ACTIONS);
    win::DispatchMessageW(msg);
    const std::vector<HostEvent> two(2, HostEvent{HostEventKind::Activate, INSTALL, 0, 0});
    EXPECT_EQ(take_events(), two);
    (void)win::ValidateRect(window, nullptr);
    // A second WM_KIT_UIA_ACTIONS is still queued; it finds nothing left to apply yet still
    // invalidates the window.
    ASSERT_TRUE(win::PeekMessageW(msg, 0, 0, 0, win::PM_REMOVE));
    ASSERT_EQ(msg.message, uia::WM_KIT_UIA_ACTIONS);
    win::DispatchMessageW(msg);
    EXPECT_TRUE(take_events().empty());
    win::RECT dirty;
    EXPECT_TRUE(win::GetUpdateRect(window, &dirty, false)) << "the second message repaints";
}

TEST_F(UiaProviders, EachRequestChangesItsControl) {
    // Each request is queued, then applied by pump(), and checked through the tree's flags and the
    // host's events.
    const Element check = element(CHECK);
    std::vector<std::uint16_t> cycle;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(check.toggle(), ua::S_OK);
        pump();
        cycle.push_back(tree().at(CHECK).flags & (flags::ON | flags::MIXED));
        EXPECT_EQ(take_events().size(), 1u);
    }
    // The check box starts mixed, so its three toggles read ON, then 0, then ON.
    EXPECT_EQ(cycle, (std::vector<std::uint16_t>{flags::ON, 0, flags::ON})) << "mixed, then on, off, on";

    ASSERT_EQ(element(SECOND).select(), ua::S_OK);
    pump();
    EXPECT_FALSE(tree().at(FIRST).flags & flags::SELECTED);
    EXPECT_TRUE(tree().at(SECOND).flags & flags::SELECTED);

    const Element dd = element(DROPDOWN);
    // Clears the events left by the select above, so the dropdown's events are compared alone.
    take_events();
    const std::vector<HostEvent> activate{{HostEventKind::Activate, DROPDOWN, 0, 0}};
    ASSERT_EQ(dd.expand(), ua::S_OK);
    pump();
    EXPECT_TRUE(tree().at(DROPDOWN).flags & flags::OPEN);
    EXPECT_EQ(take_events(), activate) << "the Activate by which the window opens the list";
    EXPECT_TRUE(app.host->popups.dropdown.has_value()) << "the list is open";
    ASSERT_EQ(dd.collapse(), ua::S_OK);
    pump();
    EXPECT_FALSE(tree().at(DROPDOWN).flags & flags::OPEN);
    EXPECT_FALSE(app.host->popups.dropdown.has_value()) << "the list is closed without a choice";
    // Collapsing without a choice reports an Activate followed by PopupClosed, whose last field
    // holds 0xFFFFFFFFu as the expectation gives it.
    const std::vector<HostEvent> dismissed{{HostEventKind::Activate, DROPDOWN, 0, 0},
                                           {HostEventKind::PopupClosed, DROPDOWN, 0, 0xFFFFFFFFu}};
    EXPECT_EQ(take_events(), dismissed);

    // 13 characters against the maximum of 10 set in page(); the request is accepted and cut when
    // applied.
    ASSERT_EQ(element(AREA).set_value(u"0123456789abc"), ua::S_OK);
    ASSERT_EQ(element(SLIDER).set_range(33.3), ua::S_OK);
    pump();
    ua::BSTR value = nullptr;
    ASSERT_EQ(element(AREA).as<ua::IValueProvider>(ua::IID_IValueProvider)->get_Value(&value), ua::S_OK);
    EXPECT_EQ(ua::bstr_view(value), u"0123456789") << "cut to the text area's maximum";
    ua::SysFreeString(value);
    // The node keeps its value as a float, so 33.3 is compared with 33.3f.
    EXPECT_EQ(tree().at(SLIDER).value, 33.3f);
    EXPECT_EQ(take_events().size(), 2u);

    ASSERT_EQ(element(FIRST).scroll_into_view(), ua::S_OK);
    pump();
    EXPECT_TRUE(take_events().empty()) << "scrolling into view changes nothing";
}

// SetFocus must set FOCUS and FOCUS_VISIBLE, end a pointer press and raise a focus event only when
// the focus lands on another node.
TEST_F(UiaProviders, SetFocusShowsTheRingReleasesAPressAndRaisesOnlyWhenTheFocusMoves) {
    Host& host = *app.host;
    // A press in progress on Install, both in the pointer state and in the node's flags, which
    // moving the focus must clear.
    host.pointer.pressed = INSTALL;
    tree().at(INSTALL).flags |= flags::PRESSED;
    ua::clear_event_log();
    ASSERT_EQ(element(DROPDOWN).set_focus(), ua::S_OK);
    pump();
    EXPECT_EQ(tree().at(DROPDOWN).flags & (flags::FOCUS | flags::FOCUS_VISIBLE), flags::FOCUS | flags::FOCUS_VISIBLE);
    EXPECT_FALSE(host.pointer.pressed);
    EXPECT_FALSE(tree().at(INSTALL).flags & flags::PRESSED);
    EXPECT_TRUE(take_events().empty()) << "focus is no Activate";
    auto log = ua::event_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].id, ua::UIA_AutomationFocusChangedEventId);
    // The focus event carries the runtime id of the newly focused node.
    EXPECT_EQ(log[0].runtime_id, (std::vector<std::int32_t>{3, DROPDOWN}));

    // Focusing the node that already has the focus raises no second event.
    ASSERT_EQ(element(DROPDOWN).set_focus(), ua::S_OK);
    pump();
    EXPECT_EQ(ua::event_log().size(), 1u) << "the focus did not move";
    ASSERT_EQ(element(CHECK).set_focus(), ua::S_OK);
    pump();
    EXPECT_FALSE(tree().at(DROPDOWN).flags & flags::FOCUS);
    EXPECT_EQ(ua::event_log().size(), 2u);
}

// The host checks each queued request again when it applies it, so a control disabled or hidden
// after the request was accepted is left unchanged.
TEST_F(UiaProviders, RequestsForControlsDisabledOrHiddenBeforeTheMessageAreDropped) {
    ASSERT_EQ(element(INSTALL).invoke(), ua::S_OK);
    ASSERT_EQ(element(CHECK).toggle(), ua::S_OK);
    tree().at(INSTALL).flags |= flags::DISABLED;
    tree().at(CHECK).hidden = true;  // its page was left
    pump();
    EXPECT_TRUE(take_events().empty());
    // The skipped toggle leaves the check box in its starting mixed state.
    EXPECT_TRUE(tree().at(CHECK).flags & flags::MIXED);

    // Applied directly: nodes without interaction or on a hidden page never become a click.
    const uia::UiaAction invoke{uia::UiaAction::Kind::Invoke, {}, 0};
    // Returns false for a node without interaction (the heading) and for a hidden node (the check
    // box), and true for the enabled dropdown.
    EXPECT_FALSE(Host::apply_uia_action(app.host->pointer, app.host->keyboard, tree(), HEADING, invoke));
    EXPECT_FALSE(Host::apply_uia_action(app.host->pointer, app.host->keyboard, tree(), CHECK, invoke));
    EXPECT_TRUE(Host::apply_uia_action(app.host->pointer, app.host->keyboard, tree(), DROPDOWN, invoke));
    const uia::UiaAction set{uia::UiaAction::Kind::SetValue, "D:\\Elsewhere", 0};
    // A SetValue on the read-only field is refused, and its static text stays as page() set it.
    EXPECT_FALSE(Host::apply_uia_action(app.host->pointer, app.host->keyboard, tree(), FOLDER, set));
    EXPECT_EQ(i18n::resolve_text(tree().at(FOLDER).text), "C:\\Program Files\\Ferntracker");
}

// --- Events.

TEST_F(UiaProviders, AnnouncementsCarryTheKitsActivityIdAndNothingIsRaisedWithoutListeners) {
    // Announcements are raised as notification events with a fixed kind, processing and the
    // "ferntracker" activity id; with clients not listening, nothing is raised at all.
    ua::clear_event_log();
    uia::announce(*app.host, "Copying files");
    auto log = ua::event_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, ua::UiaEvent::Kind::Notification);
    EXPECT_EQ(log[0].id, ua::NotificationKind_Other);
    EXPECT_EQ(log[0].processing, ua::NotificationProcessing_MostRecent);
    EXPECT_EQ(log[0].text, u"Copying files");
    EXPECT_EQ(log[0].activity, u"ferntracker");

    // The raise fails, no entry is logged, and the failure must not leave error information for
    // the next reader.
    ua::inject_uia_failure("UiaRaiseNotificationEvent", ua::E_FAIL);
    uia::announce(*app.host, "ignored");
    EXPECT_EQ(ua::event_log().size(), 1u);
    EXPECT_EQ(error_description(), "") << "a failed raise leaves no error information behind";

    ua::set_clients_listening(false);
    ua::clear_event_log();
    // Besides raising nothing, focus, handover, announce and focus-changed calls must leave no
    // provider alive while clients are not listening.
    const std::int64_t before = TestClient::live();
    app.host->set_focus(window, true, CHECK, true);
    app.host->set_tree(window, page());
    uia::announce(*app.host, "Done");
    uia::raise_focus_changed(app.host->automation->context, DROPDOWN);
    EXPECT_TRUE(ua::event_log().empty());
    EXPECT_EQ(TestClient::live(), before);
}

// The order is focus on the check box, handover, then focus on the dropdown; the handover adds
// only a structure change.
TEST_F(UiaProviders, FocusAndStructureEventsComeInOrder) {
    ua::clear_event_log();
    app.host->set_focus(window, true, CHECK, true);
    app.host->set_tree(window, page());
    app.host->set_focus(window, true, DROPDOWN, true);
    const auto log = ua::event_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].kind, ua::UiaEvent::Kind::Automation);
    // The focus event carries the focused node's name, "Open the app".
    EXPECT_EQ(log[0].name, u"Open the app");
    EXPECT_EQ(log[1].kind, ua::UiaEvent::Kind::StructureChanged) << "the handover keeps the focus: no new focus event";
    EXPECT_EQ(log[2].runtime_id, (std::vector<std::int32_t>{3, DROPDOWN}));
}

}  // namespace
}  // namespace ft::ds::testing

namespace ft::ds::testing {
namespace {

// Every registered kind as its builder makes it, read through the providers as a client reads it.
TEST(UiaCatalogue, EveryExposedNodeOfEveryKindIsReachedOnceAndAnswers) {
    // Each registered kind with a builder gets its own host over a fresh tree;
    // create_root_provider is given a null window.
    for (const auto table : registry::tables()) {
        for (const ElementSpec& spec : table) {
            if (!spec.build) continue;
            Host host;
            host.tree = std::make_shared<Tree>();
            (void)spec.build(*host.tree, 0, BuildProps{});
            host.create_root_provider(0);
            const Tree& t = *host.tree;
            std::uint32_t exposed = 0;
            // Counts the nodes that access_info reports as exposed; the walk below must reach
            // exactly that many.
            for (std::uint32_t i = 1; i < t.size(); ++i) exposed += uia::access_info(t, i).has_value();

            std::vector<std::string> seen;
            // Depth-first walk from node 0 that records each automation id and checks that each
            // child's parent is the element it was reached from.
            const std::function<void(const Element&, const std::string&)> walk = [&](const Element& parent,
                                                                                     const std::string& parent_id) {
                for (const Element& e : parent.children()) {
                    const std::string id = e.automation_id();
                    seen.push_back(id);
                    EXPECT_EQ(e.parent().automation_id(), parent_id) << spec.tag << ": " << id;
                    // Each of these property ids must answer S_OK on every element; the variant is
                    // cleared so no BSTR leaks.
                    for (const ua::PROPERTYID p : {30003, 30005, 30008, 30009, 30010, 30013, 30135, 30173}) {
                        HRESULT h = -1;
                        ua::VARIANT v = e.property(p, &h);
                        EXPECT_EQ(h, ua::S_OK) << spec.tag << ": " << id << " property " << p;
                        ua::VariantClear(v);
                    }
                    const std::int32_t type = e.control_type();
                    EXPECT_TRUE(type >= 50000 && type <= 50036) << spec.tag << ": " << id;
                    walk(e, id);
                }
            };
            // The walk starts from a provider for node 0, whose parent id is expected to be empty.
            walk(Element{uia::new_provider(host.automation->context, 0)}, "");
            EXPECT_EQ(seen.size(), exposed) << spec.tag;
            std::sort(seen.begin(), seen.end());
            // After sorting, any two equal neighbouring ids mean one element was reached twice.
            EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << spec.tag << ": reached twice";
        }
    }
    // Each host was destroyed at the end of its iteration, so no provider may remain.
    EXPECT_EQ(TestClient::live(), 0);
}

}  // namespace
}  // namespace ft::ds::testing
