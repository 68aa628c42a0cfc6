// A screen reader's first read of the setup window: from the root provider, every exposed element
// reached by navigation, each with all of its properties and the state of every pattern it offers,
// on the start page and the uninstall survey (the two fullest pages). Timed in the same iterations
// as a plain pre-order walk over the same tree reading the same node fields (tag, resolved text,
// flags, value, rectangle). Goal: the whole read under 10 ms; the ratio is in the counters.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "core/ui/ds/host.h"
#include "core/ui/ds/uia/provider.h"
#include "ds/setup_pages.h"
#include "paired.h"

namespace ft::ds {
namespace {

namespace ua = win::uia;
using Fragment = ua::ComPtr<ua::IRawElementProviderFragment>;

constexpr ua::PROPERTYID kProperties[] = {30003, 30005, 30008, 30009, 30010, 30011, 30013, 30135, 30173};

// Everything a reader asks of one element; the count of answers keeps the work observable.
std::size_t read_element(const Fragment& e) {
    std::size_t answers = 0;
    ua::ComPtr<ua::IRawElementProviderSimple> simple;
    (void)e.as(ua::IID_IRawElementProviderSimple, simple);
    for (const ua::PROPERTYID id : kProperties) {
        ua::VARIANT v;
        if (ua::SUCCEEDED(simple->GetPropertyValue(id, &v))) answers += v.vt;
        ua::VariantClear(v);
    }
    ua::UiaRect r;
    answers += ua::SUCCEEDED(e->get_BoundingRectangle(&r));
    std::int32_t i = 0;
    double d = 0;
    for (const std::int32_t id : {10000, 10001, 10002, 10003, 10005, 10010, 10015, 10017}) {
        ua::ComPtr<ua::IUnknown> p;
        if (ua::FAILED(simple->GetPatternProvider(id, p.put())) || !p) continue;
        ++answers;
        switch (id) {
        case 10001: {
            ua::ComPtr<ua::ISelectionProvider> s;
            (void)p.as(ua::IID_ISelectionProvider, s);
            ua::SAFEARRAY* a = nullptr;
            (void)s->GetSelection(&a);
            answers += ua::safe_array_count(a);
            (void)ua::SafeArrayDestroy(a);
            (void)s->get_CanSelectMultiple(&i);
            break;
        }
        case 10002: {
            ua::ComPtr<ua::IValueProvider> v;
            (void)p.as(ua::IID_IValueProvider, v);
            ua::BSTR text = nullptr;
            (void)v->get_Value(&text);
            answers += ua::SysStringLen(text);
            ua::SysFreeString(text);
            (void)v->get_IsReadOnly(&i);
            break;
        }
        case 10003: {
            ua::ComPtr<ua::IRangeValueProvider> v;
            (void)p.as(ua::IID_IRangeValueProvider, v);
            (void)v->get_Value(&d);
            (void)v->get_Minimum(&d);
            (void)v->get_Maximum(&d);
            break;
        }
        case 10005: {
            ua::ComPtr<ua::IExpandCollapseProvider> x;
            (void)p.as(ua::IID_IExpandCollapseProvider, x);
            (void)x->get_ExpandCollapseState(&i);
            break;
        }
        case 10010: {
            ua::ComPtr<ua::ISelectionItemProvider> s;
            (void)p.as(ua::IID_ISelectionItemProvider, s);
            (void)s->get_IsSelected(&i);
            break;
        }
        case 10015: {
            ua::ComPtr<ua::IToggleProvider> t;
            (void)p.as(ua::IID_IToggleProvider, t);
            (void)t->get_ToggleState(&i);
            break;
        }
        default: break;
        }
    }
    return answers + static_cast<std::size_t>(i) + static_cast<std::size_t>(d);
}

std::size_t read_window(const Fragment& root) {
    std::size_t answers = 0;
    const std::function<void(const Fragment&)> walk = [&](const Fragment& parent) {
        Fragment child;
        (void)parent->Navigate(3, child.put());
        while (child) {
            answers += read_element(child);
            walk(child);
            Fragment next;
            (void)child->Navigate(1, next.put());
            child = next;
        }
    };
    walk(root);
    return answers;
}

void first_read(benchmark::State& state, Tree page) {
    Host host;
    host.tree = std::make_shared<Tree>(std::move(page));
    host.create_root_provider(0);
    Fragment root;
    (void)host.automation->root.as(ua::IID_IRawElementProviderFragment, root);
    const Tree& tree = *host.tree;
    std::size_t exposed = 0;
    bench::paired(
        state,
        [&] {
            std::size_t sum = 0;
            for (const std::uint32_t i : tree.descendants(0)) {
                const Node& n = tree.at(i);
                sum += n.tag.size() + i18n::resolve_text(n.text).size() + n.flags + static_cast<std::size_t>(n.value) +
                    static_cast<std::size_t>(n.rect.w);
            }
            benchmark::DoNotOptimize(sum);
        },
        [&] { exposed = read_window(root); });
    state.counters["answers"] = static_cast<double>(exposed);
    state.counters["nodes"] = tree.size();
}

void BM_UiaFirstReadStartPage(benchmark::State& state) {
    Tree t;
    testing::start_page(t, 0, "C:\\Program Files\\Ferntracker");
    first_read(state, std::move(t));
}

void BM_UiaFirstReadSurveyPage(benchmark::State& state) {
    Tree t;
    testing::survey_page(t, 0, 1, "It was too slow for me.");
    first_read(state, std::move(t));
}

BENCHMARK(BM_UiaFirstReadStartPage)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UiaFirstReadSurveyPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ft::ds
