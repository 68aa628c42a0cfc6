/*
 * Implements the UI Automation providers for a window's element tree: node 0 gets a RootProvider
 * for the fragment root, and every other node gets an ElementProvider whose pattern methods read
 * that node's state. Both sit on Core, which holds the one reference count, the context and the
 * node index, and which answers identity, marshaling and weak-reference queries. Any call that
 * reads the tree runs on the window's UI thread through on_ui, and calls from other threads are
 * carried there through the message loop. Requests that change state are only validated here and
 * passed to the context's sink, which the host drains later. Free functions make providers and
 * raise focus, structure and notification events.
 */
#include "core/ui/ds/uia/provider.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/ui/ds/element_spec.h"
#include "core/ui/ds/uia/view.h"
#include "plat/display.h"
#include "plat/text.h"

namespace ft::ds::uia {

using namespace win::uia;

namespace {

// Providers alive now: raised in Core's constructor, lowered in its destructor, read by
// live_provider_count.
std::atomic<std::int64_t> g_live{0};

// UIA BOOL results are 0 or 1.
constexpr std::int32_t to_bool(bool b) { return b ? 1 : 0; }

// A failure that came with error information (or is given one) leaves it installed as the
// thread's error information for the client.
HRESULT pass_on(HRESULT code, std::u16string_view what) {
    // GetErrorInfo hands over the thread's error information and clears it, so it is set again
    // before this reference is released; SetErrorInfo keeps its own reference.
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        (void)SetErrorInfo(0, info);
        info->Release();
    } else {
        (void)SetErrorInfo(0, make_error_info(what).get());
    }
    return code;
}

// Drops error information a failed call left behind (for failures that are ignored).
void drop_error_info() {
    // Taking the information clears it from the thread, and releasing it drops it.
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) info->Release();
}

// The integer part of a screen coordinate, saturating at the ends of the 32-bit range; NaN gives 0.
std::int32_t saturate(double v) {
    // Other values truncate toward zero: -1.7 gives -1, and 3e9 gives the int32 maximum.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double window_scale(win::HWND window) {
    const std::uint32_t dpi = win::GetDpiForWindow(window);
    // GetDpiForWindow answers 0 when it cannot read the window, which falls back to scale 1; 144
    // dpi gives 1.5.
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
}

BSTR to_bstr(const std::string& utf8) {
    // An empty text gives a null BSTR, which UIA clients read as empty.
    if (utf8.empty()) return nullptr;
    std::u16string wide = text::to_wide(utf8);
    wide.pop_back();
    return SysAllocString(wide);
}

// Where a weak reference finds its object while the object lives.
struct WeakTarget {
    // Both Resolve and Core's destructor take this lock, so no object is resolved after its
    // destructor has cleared the pointer.
    std::mutex lock;
    IUnknown* object = nullptr;
    // Points at the object's own count and is read only while object is set.
    std::atomic<std::uint64_t>* count = nullptr;
};

class WeakReference final : public SingleInterface<IWeakReference> {
public:
    explicit WeakReference(std::shared_ptr<WeakTarget> t)
        : SingleInterface(IID_IWeakReference), target_(std::move(t)) {}
    // A strong reference when the object still lives: its count is raised only from above zero,
    // so an object already on its way out is never brought back.
    HRESULT Resolve(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        IUnknown* object = nullptr;
        {
            std::lock_guard guard(target_->lock);
            if (!target_->object) return S_OK;
            std::uint64_t c = target_->count->load();
            // The compare-exchange retries when another thread changed the count in between; a
            // zero ends the loop without touching the object.
            while (c != 0 && !target_->count->compare_exchange_weak(c, c + 1)) {}
            if (c == 0) return S_OK;
            object = target_->object;
        }
        // QueryInterface adds the caller's reference; the Release then drops the one the loop
        // took, which may be the last one when the query failed.
        const HRESULT h = object->QueryInterface(iid, out);
        object->Release();
        return h;
    }

private:
    std::shared_ptr<WeakTarget> target_;
};

// What both provider objects share: the one reference count, the context, and the identity
// pieces made on first request (the weak-reference target and the free-threaded marshaler).
class Core {
public:
    // The count starts at 1 for the creator, and new_provider's adopt takes that reference over.
    Core(std::shared_ptr<UiaContext> c, std::uint32_t n, IInspectable* identity)
        : context(std::move(c)), node(n), source_(*this, identity) {
        ++g_live;
    }
    virtual ~Core() {
        // Weak references are cut before the members go, so any later Resolve returns null.
        if (weak) {
            std::lock_guard guard(weak->lock);
            weak->object = nullptr;
        }
        --g_live;
    }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    std::shared_ptr<UiaContext> context;
    const std::uint32_t node;
    // The one count for every table of the object, including IWeakReferenceSource calls forwarded
    // through Source.
    std::atomic<std::uint64_t> count{1};

    ULONG add_ref() { return static_cast<ULONG>(++count); }

    // The identity answers common to both objects; false when `iid` is none of them.
    bool common_identity(REFIID iid, IInspectable* identity, void** out, HRESULT& answer) {
        // All three give the same pointer, which keeps COM identity: any two IUnknown queries
        // compare equal. IAgileObject lets the object be called from any thread, since on_ui moves
        // the work itself.
        if (iid == IID_IUnknown || iid == IID_IInspectable || iid == IID_IAgileObject) {
            *out = identity;
            identity->AddRef();
            answer = S_OK;
            return true;
        }
        if (iid == IID_IMarshal) {
            // The free-threaded marshaler is made once, under the lock, with the identity as its
            // outer object; its QueryInterface adds a reference to that identity.
            std::lock_guard guard(lock_);
            if (!marshaler_) {
                const HRESULT h = CoCreateFreeThreadedMarshaler(identity, marshaler_.put());
                if (FAILED(h)) {
                    *out = nullptr;
                    answer = pass_on(h, u"free-threaded marshaler");
                    return true;
                }
            }
            answer = marshaler_->QueryInterface(IID_IMarshal, out);
            return true;
        }
        if (iid == IID_IWeakReferenceSource) {
            *out = static_cast<IWeakReferenceSource*>(&source_);
            identity->AddRef();
            answer = S_OK;
            return true;
        }
        return false;
    }

    HRESULT weak_reference(IInspectable* identity, IWeakReference** out) {
        if (!out) return E_POINTER;
        std::lock_guard guard(lock_);
        // The target is made on the first request and shared by every weak reference handed out
        // later.
        if (!weak) {
            weak = std::make_shared<WeakTarget>();
            weak->object = identity;
            weak->count = &count;
        }
        *out = new WeakReference(weak);
        return S_OK;
    }

    // Runs a provider call on the window's UI thread, the only thread that may read the tree, the
    // context and the queue: at once when called there, else carried there through the window's
    // message loop and waited for at most the context's wait. A call the UI thread has not started
    // by then is cancelled and answers that the element is not available.
    template <class F>
    HRESULT on_ui(F&& f) const {
        // std::ref passes f by reference, and f's captures point at the caller's arguments. These
        // stay valid because carry returns only after the call has ended, or once it can no longer
        // start.
        if (std::this_thread::get_id() == context->thread) return f();
        return carry(std::function<HRESULT()>(std::ref(f)));
    }
    HRESULT carry(std::function<HRESULT()> call) const;

    // The tree, when it may be read now and holds the node: on the UI thread, not gone, not in
    // the middle of a change.
    HRESULT reach(std::shared_ptr<Tree>& out) const {
        out.reset();
        if (std::this_thread::get_id() != context->thread) return UIA_E_ELEMENTNOTAVAILABLE;
        std::shared_ptr<Tree> t = context->tree.lock();
        // The tree is gone once the host drops it, and it is closed while apply_queued holds the
        // writing flag; an index past its end also answers not available.
        if (!t || (context->writing && *context->writing) || node >= t->size()) return UIA_E_ELEMENTNOTAVAILABLE;
        out = std::move(t);
        return S_OK;
    }

    // keep, when given, receives the tree so the caller can read the node without a second reach.
    HRESULT info(AccessInfo& out, std::shared_ptr<Tree>* keep = nullptr) const {
        std::shared_ptr<Tree> t;
        if (const HRESULT h = reach(t); FAILED(h)) return h;
        auto i = access_info(*t, node);
        if (!i) return UIA_E_ELEMENTNOTAVAILABLE;
        out = std::move(*i);
        if (keep) *keep = std::move(t);
        return S_OK;
    }

    // Validates a request and hands it to the window's sink. Only a request the node's patterns
    // offer is taken (SetFocus: a node that takes input), never a new value for a read-only field.
    HRESULT queue(UiaAction action, std::uint8_t pattern) const {
        return on_ui([&]() -> HRESULT {
            AccessInfo i;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = info(i, &t); FAILED(h)) return h;
            // Disabled answers not enabled before any pattern is checked.
            if (!i.enabled) return UIA_E_ELEMENTNOTENABLED;
            if (action.kind == UiaAction::Kind::SetFocus) {
                // SetFocus is judged like IsKeyboardFocusable, by the node's interaction, and the
                // pattern argument is not looked at.
                if (!t->at(node).interaction) return UIA_E_INVALIDOPERATION;
            } else if (!i.has(pattern)) {
                return UIA_E_INVALIDOPERATION;
            }
            if (action.kind == UiaAction::Kind::SetValue && i.read_only) return UIA_E_INVALIDOPERATION;
            // The sink only queues the request and posts a message, so S_OK means the request was
            // taken; the change happens later, in apply_queued.
            t.reset();
            if (context->sink) context->sink(node, std::move(action));
            return S_OK;
        });
    }

    // A provider for a related node, through the interface asked for.
    HRESULT hand_out(std::uint32_t n, REFIID iid, void** out) const {
        // Each call makes a fresh object; objects for the same node return the same runtime id,
        // which is how clients match them.
        const auto p = new_provider(context, n);
        // The query adds the caller's reference, and p's own is released on return.
        const HRESULT h = p->QueryInterface(iid, out);
        return FAILED(h) ? pass_on(h, u"provider query") : h;
    }

private:
    // The IWeakReferenceSource table of the object: identity questions go to the object.
    class Source final : public IWeakReferenceSource {
    public:
        Source(Core& core, IInspectable* identity) : core_(core), identity_(identity) {}
        // Every IUnknown call goes to the identity, so this table shares the object's count and
        // identity.
        HRESULT QueryInterface(REFIID iid, void** out) override { return identity_->QueryInterface(iid, out); }
        ULONG AddRef() override { return identity_->AddRef(); }
        ULONG Release() override { return identity_->Release(); }
        HRESULT GetWeakReference(IWeakReference** out) override { return core_.weak_reference(identity_, out); }

    private:
        Core& core_;
        IInspectable* identity_;
    };

    // Guards the creation of marshaler_ and weak on first use.
    std::mutex lock_;
    ComPtr<IUnknown> marshaler_;
    std::shared_ptr<WeakTarget> weak;
    Source source_;
};

// A call carried to the UI thread, and how far it got.
struct Carried {
    // Pending until the UI thread takes the call up, which then sets Running and Done; only a
    // waiter that timed out on a Pending call sets Cancelled.
    enum class Phase : std::uint8_t { Pending, Running, Done, Cancelled };
    std::mutex lock;
    std::condition_variable changed;
    Phase phase = Phase::Pending;
    // Stays not available unless the call completes.
    HRESULT result = UIA_E_ELEMENTNOTAVAILABLE;
    std::function<HRESULT()> call;
};

HRESULT Core::carry(std::function<HRESULT()> call) const {
    // Shared with the posted closure, so a task that runs late, or is cancelled, still finds live
    // state after the caller has returned.
    auto c = std::make_shared<Carried>();
    c->call = std::move(call);
    const Status posted = win::run_on_window_thread(context->window, [c] {
        {
            std::lock_guard guard(c->lock);
            // The phase is read and set under the waiter's lock. Either the waiter cancels first
            // and the call is skipped, or the call is Running and the waiter has to wait for it.
            if (c->phase == Carried::Phase::Cancelled) return;
            c->phase = Carried::Phase::Running;
        }
        const HRESULT h = c->call();
        {
            std::lock_guard guard(c->lock);
            c->result = h;
            c->phase = Carried::Phase::Done;
        }
        c->changed.notify_all();
    });
    // A post that fails answers not available at once.
    if (!posted) return UIA_E_ELEMENTNOTAVAILABLE;
    std::unique_lock wait(c->lock);
    const auto done = [&] { return c->phase == Carried::Phase::Done; };
    // Waits at most context->wait. wait_for checks the predicate once more at the deadline, so a
    // call that finished just then still returns its result.
    if (!c->changed.wait_for(wait, context->wait, done)) {
        if (c->phase == Carried::Phase::Pending) {
            // Never started: it will not run, so nothing of this call's arguments is touched later.
            c->phase = Carried::Phase::Cancelled;
            return UIA_E_ELEMENTNOTAVAILABLE;
        }
        c->changed.wait(wait, done);  // started: it reads this call's arguments until it ends
    }
    return c->result;
}

// What both provider objects answer alike: the identity, IInspectable, the count, the provider
// options, navigation from their node and the tables every node has. `Derived` adds its own
// interfaces through `extra_interface`.
template <class Derived>
class Provider : public IInspectable,
                 public IRawElementProviderSimple,
                 public IRawElementProviderFragment,
                 protected Core {
public:
    // The IInspectable base serves as the identity; converting this to it in the constructor only
    // adjusts the pointer.
    Provider(std::shared_ptr<UiaContext> c, std::uint32_t n)
        : Core(std::move(c), n, static_cast<IInspectable*>(this)) {}
    IInspectable* identity() { return static_cast<IInspectable*>(this); }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        HRESULT answer = S_OK;
        // Identity, marshaler and weak-reference answers come first, then the two provider tables,
        // then whatever Derived adds.
        if (common_identity(iid, identity(), out, answer)) return answer;
        if (iid == IID_IRawElementProviderSimple) *out = static_cast<IRawElementProviderSimple*>(this);
        else if (iid == IID_IRawElementProviderFragment) *out = static_cast<IRawElementProviderFragment*>(this);
        else *out = static_cast<Derived*>(this)->extra_interface(iid);
        if (!*out) return E_NOINTERFACE;
        // Every table handed out counts on the one shared count.
        add_ref();
        return S_OK;
    }
    ULONG AddRef() override { return add_ref(); }
    ULONG Release() override {
        const std::uint64_t left = --count;
        // The last release deletes the whole object, and Core's virtual destructor then cuts any
        // weak reference.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IInspectable
    HRESULT GetIids(ULONG* n, IID** iids) override {
        // The IInspectable queries answer empty: no IIDs, no class name, trust level 0.
        if (!n || !iids) return E_INVALIDARG;
        *n = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT GetRuntimeClassName(void** name) override {
        if (!name) return E_INVALIDARG;
        *name = nullptr;
        return S_OK;
    }
    HRESULT GetTrustLevel(std::int32_t* level) override {
        if (!level) return E_INVALIDARG;
        *level = 0;
        return S_OK;
    }

    HRESULT get_ProviderOptions(std::int32_t* options) override {
        if (!options) return E_INVALIDARG;
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT Navigate(std::int32_t direction, IRawElementProviderFragment** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            // relation gives the neighbouring node in the UIA direction, or none; none answers
            // S_OK with a null result, which clients read as no element that way.
            const auto to = relation(*t, node, direction);
            t.reset();
            return to ? hand_out(*to, IID_IRawElementProviderFragment, reinterpret_cast<void**>(out)) : S_OK;
        });
    }
    HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return S_OK;
    }
};

// Stands for node 0. Most of its answers are empty, so UIA takes them from the window's host
// provider.
class RootProvider final : public Provider<RootProvider>, public IRawElementProviderFragmentRoot {
public:
    explicit RootProvider(std::shared_ptr<UiaContext> c) : Provider(std::move(c), 0) {}
    void* extra_interface(REFIID iid) {
        return iid == IID_IRawElementProviderFragmentRoot ? static_cast<IRawElementProviderFragmentRoot*>(this)
                                                          : nullptr;
    }
    // Redefined so the IUnknown inside IRawElementProviderFragmentRoot also has an overrider; all
    // three go to Provider's.
    HRESULT QueryInterface(REFIID iid, void** out) override { return Provider::QueryInterface(iid, out); }
    ULONG AddRef() override { return Provider::AddRef(); }
    ULONG Release() override { return Provider::Release(); }

    // IRawElementProviderSimple
    HRESULT GetPatternProvider(PATTERNID, IUnknown** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            // The root offers no patterns.
            return S_OK;
        });
    }
    HRESULT GetPropertyValue(PROPERTYID, VARIANT* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = VARIANT{};
            return S_OK;
        });
    }
    HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_INVALIDARG;
        // The window's own provider supplies the root's window properties; a failure keeps its
        // error information for the client.
        const HRESULT h = UiaHostProviderFromHwnd(context->window, out);
        return FAILED(h) ? pass_on(h, u"UiaHostProviderFromHwnd") : h;
    }

    // IRawElementProviderFragment
    HRESULT GetRuntimeId(SAFEARRAY** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return S_OK;
    }
    HRESULT get_BoundingRectangle(UiaRect* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = UiaRect{};
            return S_OK;
        });
    }
    // Focus on the root is left to the window, and nothing is queued.
    HRESULT SetFocus() override { return S_OK; }
    HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_INVALIDARG;
        // The root is its own fragment root; the added reference is the caller's.
        add_ref();
        *out = this;
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (std::this_thread::get_id() != context->thread) return UIA_E_ELEMENTNOTAVAILABLE;
            // The point arrives in physical screen pixels. It saturates into a POINT, moves to
            // client space, then is divided by the scale into tree units: at scale 1.5, client
            // point (300, 150) looks up (200, 100).
            win::POINT p{saturate(x), saturate(y)};
            (void)ScreenToClient(context->window, p);
            const double s = window_scale(context->window);
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            const auto found = uia::hit(*t, static_cast<float>(p.x / s), static_cast<float>(p.y / s));
            t.reset();
            // A point on no element answers the root itself.
            if (found) return hand_out(*found, IID_IRawElementProviderFragment, reinterpret_cast<void**>(out));
            add_ref();
            *out = this;
            return S_OK;
        });
    }
    HRESULT GetFocus(IRawElementProviderFragment** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            // With no focused node, the result is null with S_OK.
            const auto found = focused(*t);
            t.reset();
            return found ? hand_out(*found, IID_IRawElementProviderFragment, reinterpret_cast<void**>(out)) : S_OK;
        });
    }
};

// The Value pattern's methods, apart from the RangeValue methods of the same names.
template <class Outer>
class ValueFacet : public IValueProvider {
public:
    // IValueProvider and IRangeValueProvider share the names SetValue, get_Value and
    // get_IsReadOnly with different signatures. Each facet gives its set of methods its own table
    // and sends the calls to differently named methods of Outer.
    HRESULT SetValue(const char16_t* value) override { return outer().value_set(value); }
    HRESULT get_Value(BSTR* out) override { return outer().value_get(out); }
    HRESULT get_IsReadOnly(std::int32_t* out) override { return outer().value_read_only(out); }

private:
    Outer& outer() { return static_cast<Outer&>(*this); }
};

template <class Outer>
class RangeFacet : public IRangeValueProvider {
public:
    HRESULT SetValue(double value) override { return outer().range_set(value); }
    // range_field's selector: 0 is the value, 1 the minimum, 2 the maximum.
    HRESULT get_Value(double* out) override { return outer().range_field(out, 0); }
    HRESULT get_IsReadOnly(std::int32_t* out) override { return outer().range_read_only(out); }
    HRESULT get_Maximum(double* out) override { return outer().range_field(out, 2); }
    HRESULT get_Minimum(double* out) override { return outer().range_field(out, 1); }
    HRESULT get_LargeChange(double* out) override { return outer().range_change(out, true); }
    HRESULT get_SmallChange(double* out) override { return outer().range_change(out, false); }

private:
    Outer& outer() { return static_cast<Outer&>(*this); }
};

class ElementProvider final : public Provider<ElementProvider>,
                              public IInvokeProvider,
                              public IToggleProvider,
                              public ISelectionItemProvider,
                              public ISelectionProvider,
                              public IExpandCollapseProvider,
                              public ValueFacet<ElementProvider>,
                              public RangeFacet<ElementProvider>,
                              public IScrollItemProvider {
public:
    ElementProvider(std::shared_ptr<UiaContext> c, std::uint32_t n) : Provider(std::move(c), n) {}
    // Every pattern table, whatever the node's patterns: their methods answer from its state.
    void* extra_interface(REFIID iid) {
        if (iid == IID_IInvokeProvider) return static_cast<IInvokeProvider*>(this);
        if (iid == IID_IToggleProvider) return static_cast<IToggleProvider*>(this);
        if (iid == IID_ISelectionItemProvider) return static_cast<ISelectionItemProvider*>(this);
        if (iid == IID_ISelectionProvider) return static_cast<ISelectionProvider*>(this);
        if (iid == IID_IExpandCollapseProvider) return static_cast<IExpandCollapseProvider*>(this);
        if (iid == IID_IValueProvider) return static_cast<IValueProvider*>(this);
        if (iid == IID_IRangeValueProvider) return static_cast<IRangeValueProvider*>(this);
        if (iid == IID_IScrollItemProvider) return static_cast<IScrollItemProvider*>(this);
        return nullptr;
    }
    // Overrides the IUnknown copy in each pattern base at once.
    HRESULT QueryInterface(REFIID iid, void** out) override { return Provider::QueryInterface(iid, out); }
    ULONG AddRef() override { return Provider::AddRef(); }
    ULONG Release() override { return Provider::Release(); }

    // IRawElementProviderSimple
    HRESULT GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            // code_for_pattern_id maps the UIA pattern id to the node's pattern code. An unknown
            // id, or a pattern the node lacks, answers a null provider, which UIA reads as not
            // supported.
            const auto c = code_for_pattern_id(pattern);
            if (!c || !i.has(*c)) return S_OK;
            static constexpr std::pair<std::uint8_t, const IID*> kIids[] = {
                {pattern::Invoke, &IID_IInvokeProvider},
                {pattern::Toggle, &IID_IToggleProvider},
                {pattern::SelectionItem, &IID_ISelectionItemProvider},
                {pattern::Selection, &IID_ISelectionProvider},
                {pattern::ExpandCollapse, &IID_IExpandCollapseProvider},
                {pattern::Value, &IID_IValueProvider},
                {pattern::RangeValue, &IID_IRangeValueProvider},
                {pattern::ScrollItem, &IID_IScrollItemProvider},
            };
            // The pattern object is this same object through another table, so it lives on the
            // shared count; QueryInterface adds the caller's reference.
            for (const auto& [k, iid] : kIids)
                if (k == *c) return QueryInterface(*iid, reinterpret_cast<void**>(out));
            return S_OK;
        });
    }
    HRESULT GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = VARIANT{};
            AccessInfo i;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = info(i, &t); FAILED(h)) return h;
            const Node& n = t->at(node);
            auto i4 = [&](std::int32_t v) {
                out->vt = VT_I4;
                out->lVal = v;
            };
            auto boolean = [&](bool v) {
                out->vt = VT_BOOL;
                out->boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
            };
            auto bstr = [&](const std::string& v) {
                out->vt = VT_BSTR;
                out->bstrVal = to_bstr(v);
            };
            switch (property) {
            case UIA_ControlTypePropertyId: i4(control_type_id(i.role)); break;
            case UIA_NamePropertyId: bstr(i.name); break;
            case UIA_HasKeyboardFocusPropertyId: boolean((n.flags & flags::FOCUS) != 0); break;
            // Matches the SetFocus check in queue: enabled and with an interaction.
            case UIA_IsKeyboardFocusablePropertyId: boolean(i.enabled && n.interaction.has_value()); break;
            case UIA_IsEnabledPropertyId: boolean(i.enabled); break;
            // Tag and node index: tag button at node 7 gives button-7.
            case UIA_AutomationIdPropertyId: bstr(std::string(n.tag) + "-" + std::to_string(node)); break;
            case UIA_HelpTextPropertyId:
                if (i.help) bstr(*i.help);
                break;
            case UIA_LiveSettingPropertyId:
                if (i.live) i4(1);
                break;
            case UIA_HeadingLevelPropertyId:
                if (i.heading) i4(80050 + *i.heading);
                break;
            default: break;
            }
            return S_OK;
        });
    }
    HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return S_OK;
    }

    // IRawElementProviderFragment
    HRESULT GetRuntimeId(SAFEARRAY** out) override {
        if (!out) return E_INVALIDARG;
        *out = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!*out) return E_OUTOFMEMORY;
        (*out)->numbers = {UiaAppendRuntimeId, static_cast<std::int32_t>(node)};
        return S_OK;
    }
    HRESULT get_BoundingRectangle(UiaRect* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = UiaRect{};
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            // The rect is in unscaled tree units. It is scaled by the window's DPI and shifted by
            // the client origin: rect (10, 20, 100, 30) at scale 1.5 with origin (400, 300) gives
            // (415, 330, 150, 45).
            const Rect r = t->at(node).rect;
            t.reset();
            const double s = window_scale(context->window);
            win::POINT origin{0, 0};
            (void)ClientToScreen(context->window, origin);
            *out = UiaRect{r.x * s + origin.x, r.y * s + origin.y, r.w * s, r.h * s};
            return S_OK;
        });
    }
    // The pattern code 0 is not used, because queue checks SetFocus by interaction.
    HRESULT SetFocus() override { return queue({UiaAction::Kind::SetFocus, {}, 0}, 0); }
    HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (!out) return E_INVALIDARG;
        const auto root = new_provider(context, 0);
        return root->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(out));
    }

    // Patterns
    HRESULT Invoke() override { return queue({UiaAction::Kind::Invoke, {}, 0}, pattern::Invoke); }
    HRESULT Toggle() override { return queue({UiaAction::Kind::Toggle, {}, 0}, pattern::Toggle); }
    HRESULT get_ToggleState(std::int32_t* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = i.toggle.value_or(ToggleState_Off);
            return S_OK;
        });
    }
    HRESULT Select() override { return queue({UiaAction::Kind::Select, {}, 0}, pattern::SelectionItem); }
    // Adding behaves as selecting, and removing is refused.
    HRESULT AddToSelection() override { return Select(); }
    HRESULT RemoveFromSelection() override { return UIA_E_INVALIDOPERATION; }
    HRESULT get_IsSelected(std::int32_t* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = to_bool(i.selected.value_or(false));
            return S_OK;
        });
    }
    HRESULT get_SelectionContainer(IRawElementProviderSimple** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            const auto c = selection_container(*t, node);
            t.reset();
            return c ? hand_out(*c, IID_IRawElementProviderSimple, reinterpret_cast<void**>(out)) : S_OK;
        });
    }
    HRESULT GetSelection(SAFEARRAY** out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            const auto items = selected_items(*t, node);
            t.reset();
            // An empty selection is a zero-length array, not null.
            SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<std::uint32_t>(items.size()));
            if (!array) return E_OUTOFMEMORY;
            for (std::int32_t k = 0; k < static_cast<std::int32_t>(items.size()); ++k) {
                ComPtr<IRawElementProviderSimple> simple;
                HRESULT h = hand_out(items[static_cast<std::size_t>(k)], IID_IRawElementProviderSimple,
                                     reinterpret_cast<void**>(simple.put()));
                // SafeArrayPutElement keeps its own reference to each element; simple's is
                // released at the end of each turn.
                if (SUCCEEDED(h)) h = SafeArrayPutElement(array, &k, static_cast<IUnknown*>(simple.get()));
                if (FAILED(h)) {
                    (void)SafeArrayDestroy(array);  // releases what was gathered
                    return pass_on(h, u"SafeArrayPutElement");
                }
            }
            *out = array;
            return S_OK;
        });
    }
    HRESULT get_CanSelectMultiple(std::int32_t* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = to_bool(i.multi_select == 1);
            return S_OK;
        });
    }
    HRESULT get_IsSelectionRequired(std::int32_t* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = to_bool(i.multi_select != 1);
            return S_OK;
        });
    }
    HRESULT Expand() override { return queue({UiaAction::Kind::Expand, {}, 0}, pattern::ExpandCollapse); }
    HRESULT Collapse() override { return queue({UiaAction::Kind::Collapse, {}, 0}, pattern::ExpandCollapse); }
    HRESULT get_ExpandCollapseState(std::int32_t* out) override {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = !i.expanded ? ExpandCollapseState_LeafNode
                : *i.expanded  ? ExpandCollapseState_Expanded
                               : ExpandCollapseState_Collapsed;
            return S_OK;
        });
    }
    HRESULT ScrollIntoView() override { return queue({UiaAction::Kind::ScrollIntoView, {}, 0}, pattern::ScrollItem); }

    // Value
    HRESULT value_set(const char16_t* value) {
        return on_ui([&]() -> HRESULT {
            if (!value) return E_INVALIDARG;
            // Text the strict conversion rejects is refused before anything is queued.
            auto utf8 = text::from_wide_strict(std::u16string_view(value));
            if (!utf8) return E_INVALIDARG;
            // queue runs its own on_ui, which runs directly since this is already the UI thread.
            return queue({UiaAction::Kind::SetValue, std::move(*utf8), 0}, pattern::Value);
        });
    }
    HRESULT value_get(BSTR* out) {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = i.value_text ? to_bstr(*i.value_text) : nullptr;
            return S_OK;
        });
    }
    HRESULT value_read_only(std::int32_t* out) {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = to_bool(!(i.enabled && i.role == static_cast<std::uint8_t>(ControlType::Edit) && !i.read_only));
            return S_OK;
        });
    }

    // RangeValue
    HRESULT range_set(double v) {
        return on_ui([&]() -> HRESULT {
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            if (!i.range) return UIA_E_ELEMENTNOTAVAILABLE;
            // Checked before queueing: with range 0 to 100, both 150 and NaN are E_INVALIDARG.
            // apply_uia_action still clamps a Range node's value later.
            if (std::isnan(v) || v < i.range->minimum || v > i.range->maximum) return E_INVALIDARG;
            return queue({UiaAction::Kind::SetRangeValue, {}, v}, pattern::RangeValue);
        });
    }
    HRESULT range_field(double* out, int which) {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            if (!i.range) return UIA_E_ELEMENTNOTAVAILABLE;
            *out = which == 0 ? i.range->value : which == 1 ? i.range->minimum : i.range->maximum;
            return S_OK;
        });
    }
    HRESULT range_read_only(std::int32_t* out) {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            AccessInfo i;
            if (const HRESULT h = info(i); FAILED(h)) return h;
            *out = to_bool(!i.enabled);
            return S_OK;
        });
    }
    HRESULT range_change(double* out, bool large) {
        return on_ui([&]() -> HRESULT {
            if (!out) return E_INVALIDARG;
            std::shared_ptr<Tree> t;
            if (const HRESULT h = reach(t); FAILED(h)) return h;
            *out = large ? large_change(*t, node) : small_change(*t, node);
            return S_OK;
        });
    }
};

}  // namespace

ComPtr<IRawElementProviderFragment> new_provider(std::shared_ptr<UiaContext> context, std::uint32_t node) {
    // Node 0 is always the root; adopt takes the constructor's count of 1 without adding another.
    if (node == 0) return ComPtr<IRawElementProviderFragment>::adopt(new RootProvider(std::move(context)));
    return ComPtr<IRawElementProviderFragment>::adopt(new ElementProvider(std::move(context), node));
}

ActionSink make_sink(std::shared_ptr<ActionQueue> queue, win::HWND window) {
    // Runs on the UI thread from queue and posts one message per request; apply_queued drains the
    // whole queue on the first message, so later ones may find it empty.
    return [queue = std::move(queue), window](std::uint32_t node, UiaAction action) {
        queue->pending.emplace_back(node, std::move(action));
        (void)win::PostMessageW(window, WM_KIT_UIA_ACTIONS, 0, 0);
    };
}

void raise_focus_changed(const std::shared_ptr<UiaContext>& context, std::uint32_t node) {
    // Nothing is built when no client is listening.
    if (!context || !UiaClientsAreListening()) return;
    const auto provider = new_provider(context, node);
    ComPtr<IRawElementProviderSimple> simple;
    HRESULT h = provider.as(IID_IRawElementProviderSimple, simple);
    if (SUCCEEDED(h)) h = UiaRaiseAutomationEvent(simple.get(), UIA_AutomationFocusChangedEventId);
    // A failed raise is ignored, and its error information is dropped so it does not reach a later
    // call's client.
    if (FAILED(h)) drop_error_info();
}

void raise_structure_changed(const std::shared_ptr<UiaContext>& context) {
    if (!context || !UiaClientsAreListening()) return;
    const auto root = new_provider(context, 0);
    ComPtr<IRawElementProviderSimple> simple;
    HRESULT h = root.as(IID_IRawElementProviderSimple, simple);
    // The changed element's runtime id: the window's prefix through UiaAppendRuntimeId, then 0 for
    // the root node.
    const std::int32_t runtime_id[2] = {UiaAppendRuntimeId, 0};
    if (SUCCEEDED(h))
        h = UiaRaiseStructureChangedEvent(simple.get(), StructureChangeType_ChildrenInvalidated, runtime_id, 2);
    if (FAILED(h)) drop_error_info();
}

void announce(IRawElementProviderSimple* provider, std::string_view text) {
    if (!provider || !UiaClientsAreListening()) return;
    std::u16string wide = text::to_wide(text);
    wide.pop_back();
    BSTR display = SysAllocString(wide);
    BSTR activity = SysAllocString(ANNOUNCE_ACTIVITY);
    // MostRecent lets a newer announcement with the same activity replace one still waiting.
    if (FAILED(UiaRaiseNotificationEvent(provider, NotificationKind_Other, NotificationProcessing_MostRecent, display,
                                         activity)))
        drop_error_info();
    // Both strings belong to this call and are freed after the raise.
    SysFreeString(display);
    SysFreeString(activity);
}

// Counts Core objects not yet destroyed, root and element providers alike.
std::int64_t live_provider_count() { return g_live.load(); }

}  // namespace ft::ds::uia
