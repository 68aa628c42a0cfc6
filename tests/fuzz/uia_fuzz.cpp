// Random UI Automation client calls on a kit window's providers over catalogue trees (each
// registered kind as its builder makes it), the setup pages and the setup window's whole tree on
// each of its pages (hidden pages and controls kept in the tree, as the window keeps them): navigation, properties, pattern
// queries and methods with random arguments (ill-formed UTF-16, doubles of any value), hit tests,
// focus, selection, the window handling its queued requests between calls, tree handovers and the
// host going away while providers are held. Checks: no crash, every answer one the provider
// documents for that call, and no provider object left once the client and the host let go.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ui/ds/host.h"
#include "core/ui/ds/registry.h"
#include "core/ui/ds/uia/host_uia.h"
#include "core/ui/ds/uia/provider.h"
#include "ds/setup_pages.h"
#include "setup/wizard/build.h"

namespace {

using namespace ft;
using namespace ft::ds;
namespace ua = ft::win::uia;
using ua::HRESULT;

struct Input {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int32_t integer() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | byte();
        return static_cast<std::int32_t>(bits);
    }
    double number() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    std::u16string units() {
        std::u16string s(byte() % 12, u'\0');
        for (char16_t& c : s) c = static_cast<char16_t>((byte() << 8) | byte());
        for (char16_t& c : s)
            if (c == 0) c = u'x';
        return s;
    }
};

std::vector<const ElementSpec*> catalogue() {
    std::vector<const ElementSpec*> out;
    for (const auto table : registry::tables())
        for (const ElementSpec& s : table)
            if (s.build) out.push_back(&s);
    return out;
}

Tree tree_for(std::uint8_t choice) {
    static const std::vector<const ElementSpec*> specs = catalogue();
    Tree t;
    const std::size_t pages = 4;
    constexpr std::size_t wizard_pages = 12;
    const std::size_t k = choice % (specs.size() + pages + wizard_pages);
    if (k < specs.size()) {
        (void)specs[k]->build(t, 0, BuildProps{});
    } else if (k >= specs.size() + pages) {
        // The setup window as it is laid out: its own rectangles are kept for the hit test.
        wizard::WizardModel model;
        model.folder = "C:\\Program Files\\Ferntracker";
        model.page.kind = static_cast<wizard::PageKind>(k - specs.size() - pages);
        model.uninstall = model.page.kind == wizard::PageKind::survey ||
            model.page.kind == wizard::PageKind::uninstall_confirm || model.page.kind == wizard::PageKind::uninstalled;
        model.survey_text = choice & 1 ? "too slow" : "";
        Environment environment;
        return wizard::build::build_window(model, environment, 800.0f).tree;
    } else {
        switch (k - specs.size()) {
        case 0: testing::install_page(t, 0); break;
        case 1: testing::progress_page(t, 0, 0.4f); break;
        case 2: testing::start_page(t, 0, "C:\\Program Files\\Ferntracker"); break;
        default: testing::survey_page(t, 0, choice % 5, "too slow"); break;
        }
    }
    // Rectangles for the hit test: each node a band of its own.
    for (std::uint32_t i = 0; i < t.size(); ++i) t.at(i).rect = {0, static_cast<float>(i) * 7.0f, 400, 30};
    return t;
}

[[noreturn]] void fail() { __builtin_trap(); }

void expect(HRESULT h, std::initializer_list<HRESULT> allowed) {
    for (const HRESULT a : allowed)
        if (h == a) return;
    fail();
}

constexpr HRESULT OK = ua::S_OK, ELNA = ua::UIA_E_ELEMENTNOTAVAILABLE, OFF = ua::UIA_E_ELEMENTNOTENABLED,
                  NOOP = ua::UIA_E_INVALIDOPERATION, BAD = ua::E_INVALIDARG, OOM = ua::E_OUTOFMEMORY;
// What an injected failure of an array put reports; passed on unchanged.
constexpr HRESULT PUT = ua::hr(0x8002000B);

using Held = ua::ComPtr<ua::IRawElementProviderFragment>;

void keep(std::vector<Held>& held, Held p) {
    if (p && held.size() < 64) held.push_back(std::move(p));
}

template <class I>
ua::ComPtr<I> query(const Held& p, const ua::IID& iid) {
    ua::ComPtr<I> out;
    expect(p.as(iid, out), {OK});  // every pattern interface is answered through QueryInterface
    return out;
}

void call_pattern(Input& in, const Held& p) {
    switch (in.byte() % 12) {
    case 0: expect(query<ua::IInvokeProvider>(p, ua::IID_IInvokeProvider)->Invoke(), {OK, ELNA, OFF, NOOP}); break;
    case 1: {
        auto t = query<ua::IToggleProvider>(p, ua::IID_IToggleProvider);
        std::int32_t s = 0;
        expect(t->Toggle(), {OK, ELNA, OFF, NOOP});
        expect(t->get_ToggleState(&s), {OK, ELNA});
        if (s < 0 || s > 2) fail();
        break;
    }
    case 2: {
        auto s = query<ua::ISelectionItemProvider>(p, ua::IID_ISelectionItemProvider);
        expect(in.byte() & 1 ? s->Select() : s->AddToSelection(), {OK, ELNA, OFF, NOOP});
        expect(s->RemoveFromSelection(), {NOOP});
        ua::ComPtr<ua::IRawElementProviderSimple> c;
        expect(s->get_SelectionContainer(c.put()), {OK, ELNA});
        break;
    }
    case 3: {
        auto s = query<ua::ISelectionProvider>(p, ua::IID_ISelectionProvider);
        ua::SAFEARRAY* a = nullptr;
        expect(s->GetSelection(&a), {OK, ELNA, OOM, PUT});
        (void)ua::SafeArrayDestroy(a);
        std::int32_t b = 0;
        expect(s->get_CanSelectMultiple(&b), {OK, ELNA});
        expect(s->get_IsSelectionRequired(&b), {OK, ELNA});
        break;
    }
    case 4: {
        auto e = query<ua::IExpandCollapseProvider>(p, ua::IID_IExpandCollapseProvider);
        expect(in.byte() & 1 ? e->Expand() : e->Collapse(), {OK, ELNA, OFF, NOOP});
        std::int32_t s = 0;
        expect(e->get_ExpandCollapseState(&s), {OK, ELNA});
        break;
    }
    case 5: {
        auto v = query<ua::IValueProvider>(p, ua::IID_IValueProvider);
        const std::u16string text = in.units();
        expect(v->SetValue(text.c_str()), {OK, ELNA, OFF, NOOP, BAD});
        ua::BSTR s = nullptr;
        expect(v->get_Value(&s), {OK, ELNA});
        ua::SysFreeString(s);
        std::int32_t b = 0;
        expect(v->get_IsReadOnly(&b), {OK, ELNA});
        break;
    }
    case 6: {
        auto r = query<ua::IRangeValueProvider>(p, ua::IID_IRangeValueProvider);
        expect(r->SetValue(in.number()), {OK, ELNA, OFF, NOOP, BAD});
        double d = 0;
        expect(r->get_Value(&d), {OK, ELNA});
        expect(r->get_Minimum(&d), {OK, ELNA});
        expect(r->get_Maximum(&d), {OK, ELNA});
        expect(r->get_SmallChange(&d), {OK, ELNA});
        expect(r->get_LargeChange(&d), {OK, ELNA});
        std::int32_t b = 0;
        expect(r->get_IsReadOnly(&b), {OK, ELNA});
        break;
    }
    case 7:
        expect(query<ua::IScrollItemProvider>(p, ua::IID_IScrollItemProvider)->ScrollIntoView(), {OK, ELNA, OFF, NOOP});
        break;
    case 8: expect(p->SetFocus(), {OK, ELNA, OFF, NOOP}); break;
    default: {
        ua::SAFEARRAY* id = nullptr;
        expect(p->GetRuntimeId(&id), {OK, OOM});
        (void)ua::SafeArrayDestroy(id);
        ua::UiaRect r;
        expect(p->get_BoundingRectangle(&r), {OK, ELNA});
        break;
    }
    }
}

constexpr ua::PROPERTYID kProperties[] = {30003, 30004, 30005, 30006, 30007, 30008, 30009, 30010,
                                          30011, 30012, 30013, 30135, 30173, 0,     -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    {
        auto host = std::make_unique<Host>();
        host->tree = std::make_shared<Tree>(tree_for(in.byte()));
        host->create_root_provider(0);
        std::vector<Held> held;
        {
            ua::ComPtr<ua::IRawElementProviderFragment> root;
            (void)host->automation->root.as(ua::IID_IRawElementProviderFragment, root);
            held.push_back(root);
        }
        ua::ComPtr<ua::IRawElementProviderFragmentRoot> fragment_root;
        expect(held[0].as(ua::IID_IRawElementProviderFragmentRoot, fragment_root), {OK});
        while (in.more()) {
            const std::uint8_t op = in.byte();
            const Held& p = held[in.byte() % held.size()];
            switch (op % 10) {
            case 0: {
                Held next;
                expect(p->Navigate(static_cast<std::int32_t>(in.byte() % 7) - 1, next.put()), {OK, ELNA});
                keep(held, std::move(next));
                break;
            }
            case 1: {
                ua::ComPtr<ua::IRawElementProviderSimple> s;
                expect(p.as(ua::IID_IRawElementProviderSimple, s), {OK});
                ua::VARIANT v;
                const ua::PROPERTYID id =
                    in.byte() & 0x80 ? in.integer() : kProperties[in.byte() % std::size(kProperties)];
                expect(s->GetPropertyValue(id, &v), {OK, ELNA});
                ua::VariantClear(v);
                ua::ComPtr<ua::IUnknown> pattern;
                expect(s->GetPatternProvider(10000 + in.byte() % 20, pattern.put()), {OK, ELNA});
                break;
            }
            case 2:
            case 3: {
                ua::ComPtr<ua::IRawElementProviderFragmentRoot> is_root;
                if (p.as(ua::IID_IRawElementProviderFragmentRoot, is_root) == OK) break;  // no pattern tables
                call_pattern(in, p);
                break;
            }
            case 4: {
                Held hit;
                expect(fragment_root->ElementProviderFromPoint(in.number(), in.number(), hit.put()), {OK, ELNA});
                keep(held, std::move(hit));
                Held focus;
                expect(fragment_root->GetFocus(focus.put()), {OK, ELNA});
                keep(held, std::move(focus));
                break;
            }
            case 5:
            case 6:
                if (host) {
                    uia::apply_queued(*host, 0);
                    host->events.clear();
                }
                break;
            case 7:
                if (host) host->set_tree(0, tree_for(in.byte()));
                break;
            case 8:
                if (op & 0x80) {
                    host.reset();  // providers held by the client outlive the window
                } else {
                    // The next array the providers make, or put into, fails.
                    ua::inject_uia_failure(op & 0x40 ? "SafeArrayPutElement" : "SafeArrayCreateVector",
                                           op & 0x40 ? PUT : OOM, 1, in.byte() % 3);
                }
                break;
            default:
                if (held.size() > 1) held.erase(held.begin() + 1 + in.byte() % (held.size() - 1));
                break;
            }
            // Queued requests for a window that no longer exists must not pile up without bound.
            if (host && host->automation->queue->pending.size() > 256) uia::apply_queued(*host, 0);
        }
    }
    ua::clear_uia_failures();
    // The thread's error information holds no provider, but is not carried into the next input.
    ua::IErrorInfo* info = nullptr;
    if (ua::GetErrorInfo(0, &info) == OK && info) info->Release();
    if (uia::live_provider_count() != 0) fail();
    return 0;
}
