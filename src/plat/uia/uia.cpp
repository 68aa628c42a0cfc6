/*
 * Implements the COM-shaped UI Automation layer in memory, with no automation client. BSTRs are
 * heap blocks with a length prefix, SAFEARRAYs are plain vectors, and error information is a
 * per-thread pointer. One process-wide State, guarded by a single mutex, holds three things: the
 * injected failures that fault consumes, the event log that the three Raise calls append to once
 * describe has read the provider, and the providers handed out by UiaReturnRawElementProvider
 * until UiaProviderFromLresult claims them. Calls that can be injected check fault before their
 * own work, and most of them report the failure through fail_with_info.
 */
#include "plat/uia/uia.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "plat/text.h"

namespace ft::win::uia {

namespace {

// One pending failure. After `skip` successful calls the call returns `code`, and `times` counts
// the failures left. A count of zero or below keeps it failing for ever, because fault erases the
// entry only when a positive count reaches zero.
struct Injected {
    HRESULT code = E_FAIL;
    int times = 1, skip = 0;
};

struct State {
    std::mutex lock;
    std::map<std::string, Injected, std::less<>> failures;
    std::vector<UiaEvent> events;
    // Providers answered for WM_GETOBJECT and not yet claimed, each holding one reference, keyed
    // by the cookie handed back.
    std::map<LRESULT, IRawElementProviderSimple*> handed;
    // Starts at 1 so that no cookie equals 0, which is the answer for a null provider.
    LRESULT next_cookie = 1;
};

State& state() {
    static State* s = new State;  // process-wide, never freed
    return *s;
}

std::atomic<bool> g_listening{false};
// The thread's error information, holding one reference while set; each thread sees only its own.
thread_local IErrorInfo* t_error_info = nullptr;

// The injected failure due now for the call, which it uses up.
std::optional<HRESULT> fault(std::string_view call) {
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.failures.find(call);
    if (it == s.failures.end()) return std::nullopt;
    Injected& f = it->second;
    // With times 2 and skip 1: the first call lowers skip to 0 and succeeds; the second returns
    // code and leaves times at 1; the third returns code, times reaches 0 and the entry is erased;
    // the fourth succeeds.
    if (f.skip > 0) {
        --f.skip;
        return std::nullopt;
    }
    const HRESULT code = f.code;
    if (f.times > 0 && --f.times == 0) s.failures.erase(it);
    return code;
}

// A failing call installs error information naming itself, as the platform's calls do.
HRESULT fail_with_info(std::string_view call, HRESULT code) {
    // The description is the call's name followed by " failed", for example "SafeArrayPutElement
    // failed".
    std::string text(call);
    text += " failed";
    std::u16string wide = text::to_wide(text);
    wide.pop_back();
    const ComPtr<IErrorInfo> info = make_error_info(wide);
    (void)SetErrorInfo(0, info.get());
    return code;
}

class ErrorInfo final : public SingleInterface<IErrorInfo> {
public:
    explicit ErrorInfo(std::u16string_view d) : SingleInterface(IID_IErrorInfo), description_(d) {}
    HRESULT GetDescription(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = SysAllocString(description_);
        return S_OK;
    }

private:
    std::u16string description_;
};

// The free-threaded marshaler: an IMarshal that hands identity questions back to its outer object.
class FreeThreadedMarshaler final : public SingleInterface<IMarshal> {
public:
    explicit FreeThreadedMarshaler(IUnknown* outer) : SingleInterface(IID_IMarshal), outer_(outer) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IMarshal) return SingleInterface::QueryInterface(iid, out);
        // Any interface other than IMarshal, IUnknown included, is asked of the outer object so
        // the aggregate keeps one identity; with no outer object only IMarshal is answered.
        return outer_ ? outer_->QueryInterface(iid, out) : (*out = nullptr, E_NOINTERFACE);
    }

private:
    IUnknown* outer_;  // not held: the outer object owns the marshaler
};

// The window's own provider: only window-level properties.
class HostProvider final : public SingleInterface<IRawElementProviderSimple> {
public:
    explicit HostProvider(HWND window) : SingleInterface(IID_IRawElementProviderSimple), window_(window) {}
    HRESULT get_ProviderOptions(std::int32_t* options) override {
        if (!options) return E_POINTER;
        *options = 1;  // client side, as the platform's own window provider
        return S_OK;
    }
    HRESULT GetPatternProvider(PATTERNID, IUnknown** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    HRESULT GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (!out) return E_POINTER;
        *out = VARIANT{};
        // Only Name and NativeWindowHandle are answered. Any other property leaves the VARIANT
        // VT_EMPTY and still succeeds, which tells a client there is no value.
        if (property == UIA_NamePropertyId) {
            // GetWindowTextW gives an empty title for a window no longer alive, so the name is
            // then empty rather than an error.
            std::u16string title = text::to_wide(GetWindowTextW(window_));
            title.pop_back();
            out->vt = VT_BSTR;
            out->bstrVal = SysAllocString(title);
        } else if (property == UIA_NativeWindowHandlePropertyId) {
            out->vt = VT_I4;
            out->lVal = static_cast<std::int32_t>(window_);
        }
        return S_OK;
    }
    HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }

private:
    HWND window_;
};

// What a client would read of the provider an event names.
void describe(IRawElementProviderSimple* provider, UiaEvent& event) {
    // A null provider leaves the event as the caller built it.
    if (!provider) return;
    ComPtr<IRawElementProviderFragment> fragment;
    if (SUCCEEDED(
            provider->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(fragment.put())))) {
        SAFEARRAY* id = nullptr;
        // Only fragments have a runtime id. The array is destroyed whether or not it was read, and
        // SafeArrayDestroy accepts null.
        if (SUCCEEDED(fragment->GetRuntimeId(&id)) && id) event.runtime_id = id->numbers;
        (void)SafeArrayDestroy(id);
    }
    VARIANT name;
    // The VARIANT starts VT_EMPTY, so VariantClear below does nothing harmful when the provider
    // failed before filling it.
    if (SUCCEEDED(provider->GetPropertyValue(UIA_NamePropertyId, &name)) && name.vt == VT_BSTR)
        event.name = bstr_view(name.bstrVal);
    VariantClear(name);
    // A provider that cannot answer leaves no error information behind for the next caller.
    IErrorInfo* stale = nullptr;
    // GetErrorInfo takes the thread's information and clears it, so releasing that one reference
    // discards it.
    if (GetErrorInfo(0, &stale) == S_OK && stale) stale->Release();
}

// Takes the event by value so the Raise calls can move theirs in; events keep the order in which
// calls reach the lock.
void log_event(UiaEvent event) {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.events.push_back(std::move(event));
}

}  // namespace

// --- BSTR

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
    if (fault("SysAllocString")) return nullptr;
    // Layout: a 4-byte length, then the characters, then a zero terminator, with the BSTR pointing
    // at the first character. For length 3 the block is 4 + 4 × 2 = 12 bytes.
    void* block = ::operator new(sizeof(std::uint32_t) + (std::size_t{length} + 1) * sizeof(char16_t), std::nothrow);
    if (!block) return nullptr;
    std::memcpy(block, &length, sizeof length);
    auto* chars = reinterpret_cast<char16_t*>(static_cast<std::uint8_t*>(block) + sizeof(std::uint32_t));
    // Null text or a zero length copies nothing; the terminator is written either way.
    if (text && length) std::memcpy(chars, text, length * sizeof(char16_t));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(std::u16string_view text) {
    return SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
}

void SysFreeString(BSTR text) {
    // Steps back over the length prefix to the start of the block that operator new returned.
    if (text) ::operator delete(reinterpret_cast<std::uint8_t*>(text) - sizeof(std::uint32_t));
}

std::uint32_t SysStringLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t length = 0;
    std::memcpy(&length, reinterpret_cast<std::uint8_t*>(text) - sizeof(std::uint32_t), sizeof length);
    return length;
}

std::u16string_view bstr_view(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

void VariantClear(VARIANT& value) {
    // Only a BSTR is owned, so other types need no freeing. Zeroing the value means the union no
    // longer holds the freed pointer.
    if (value.vt == VT_BSTR) SysFreeString(value.bstrVal);
    value.vt = VT_EMPTY;
    value.lVal = 0;
}

// --- SAFEARRAY

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound, std::uint32_t count) {
    if (fault("SafeArrayCreateVector")) return nullptr;
    // Only the two element types the providers use are supported; any other vt gives null, the
    // same answer as running out of memory.
    if (vt != VT_I4 && vt != VT_UNKNOWN) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (!array) return nullptr;
    array->vt = vt;
    array->lower_bound = lower_bound;
    if (vt == VT_I4) array->numbers.assign(count, 0);
    else array->objects.assign(count, nullptr);
    return array;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value) {
    if (const auto code = fault("SafeArrayPutElement")) return fail_with_info("SafeArrayPutElement", *code);
    if (!array || !index) return E_INVALIDARG;
    // The offset is taken in 64 bits so that a lower bound and an index at opposite ends of the
    // int32 range cannot overflow. With lower bound 1 and 3 elements, indices 1 to 3 give offsets
    // 0 to 2, and index 4 gives 3, which is rejected.
    const std::int64_t at = std::int64_t{*index} - array->lower_bound;
    if (at < 0 || static_cast<std::uint64_t>(at) >= safe_array_count(array)) return hr(0x8002000B);  // DISP_E_BADINDEX
    const auto i = static_cast<std::size_t>(at);
    if (array->vt == VT_I4) {
        // A number element needs a value to copy; an object element may be null, which empties the
        // slot.
        if (!value) return E_INVALIDARG;
        std::memcpy(&array->numbers[i], value, sizeof(std::int32_t));
        return S_OK;
    }
    auto* object = static_cast<IUnknown*>(const_cast<void*>(value));
    // The new element gains its reference before the old one is released, so putting an object
    // into the slot it already holds never lets its count reach zero.
    if (object) object->AddRef();
    if (IUnknown* old = std::exchange(array->objects[i], object)) old->Release();
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (!array) return S_OK;
    // Each object element carries the reference SafeArrayPutElement took; a number array has an
    // empty objects vector, so the loop does nothing.
    for (IUnknown* o : array->objects)
        if (o) o->Release();
    delete array;
    return S_OK;
}

std::uint32_t safe_array_count(const SAFEARRAY* array) {
    if (!array) return 0;
    return static_cast<std::uint32_t>(array->vt == VT_I4 ? array->numbers.size() : array->objects.size());
}

// --- Error information

ComPtr<IErrorInfo> make_error_info(std::u16string_view description) {
    // adopt takes over the count of 1 that a new object starts with, so the returned pointer holds
    // the only reference.
    return ComPtr<IErrorInfo>::adopt(new ErrorInfo(description));
}

HRESULT SetErrorInfo(std::uint32_t, IErrorInfo* info) {
    // AddRef comes before releasing the old object, so setting the same object again keeps it
    // alive.
    if (info) info->AddRef();
    if (IErrorInfo* old = std::exchange(t_error_info, info)) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t, IErrorInfo** info) {
    if (!info) return E_POINTER;
    *info = std::exchange(t_error_info, nullptr);
    return *info ? S_OK : S_FALSE;
}

HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler) {
    if (!marshaler) return E_POINTER;
    *marshaler = nullptr;
    if (const auto code = fault("CoCreateFreeThreadedMarshaler"))
        return fail_with_info("CoCreateFreeThreadedMarshaler", *code);
    *marshaler = static_cast<IMarshal*>(new FreeThreadedMarshaler(outer));
    return S_OK;
}

// --- Server calls

bool UiaClientsAreListening() { return g_listening.load(); }
void set_clients_listening(bool listening) { g_listening.store(listening); }

HRESULT UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, EVENTID id) {
    // A null provider is rejected before the fault check, so it does not use up an injected
    // failure.
    if (!provider) return E_INVALIDARG;
    if (const auto code = fault("UiaRaiseAutomationEvent")) return fail_with_info("UiaRaiseAutomationEvent", *code);
    UiaEvent e;
    e.kind = UiaEvent::Kind::Automation;
    e.id = id;
    describe(provider, e);
    log_event(std::move(e));
    return S_OK;
}

HRESULT UiaRaiseStructureChangedEvent(IRawElementProviderSimple* provider, std::int32_t change_type,
                                      const std::int32_t* runtime_id, std::int32_t length) {
    // A runtime id may be empty (length 0 with a null pointer), but a negative length, or a
    // positive length without an array, is invalid.
    if (!provider || length < 0 || (length > 0 && !runtime_id)) return E_INVALIDARG;
    if (const auto code = fault("UiaRaiseStructureChangedEvent"))
        return fail_with_info("UiaRaiseStructureChangedEvent", *code);
    UiaEvent e;
    e.kind = UiaEvent::Kind::StructureChanged;
    e.id = change_type;
    describe(provider, e);
    // The runtime id the call passed replaces any id that describe read from a fragment provider.
    e.runtime_id.assign(runtime_id, runtime_id + length);
    log_event(std::move(e));
    return S_OK;
}

HRESULT UiaRaiseNotificationEvent(IRawElementProviderSimple* provider, std::int32_t kind, std::int32_t processing,
                                  BSTR display_string, BSTR activity_id) {
    if (!provider) return E_INVALIDARG;
    if (const auto code = fault("UiaRaiseNotificationEvent")) return fail_with_info("UiaRaiseNotificationEvent", *code);
    UiaEvent e;
    e.kind = UiaEvent::Kind::Notification;
    e.id = kind;
    e.processing = processing;
    describe(provider, e);
    // Null BSTRs become empty strings through bstr_view. The texts are copied into the event, so
    // the caller still owns and frees its BSTRs.
    e.text = bstr_view(display_string);
    e.activity = bstr_view(activity_id);
    log_event(std::move(e));
    return S_OK;
}

HRESULT UiaHostProviderFromHwnd(HWND window, IRawElementProviderSimple** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (const auto code = fault("UiaHostProviderFromHwnd")) return fail_with_info("UiaHostProviderFromHwnd", *code);
    // A handle that GetWindowRect does not know, a window being destroyed included, fails with
    // E_INVALIDARG and error information naming the call.
    if (!GetWindowRect(window).ok()) return fail_with_info("UiaHostProviderFromHwnd", E_INVALIDARG);
    *out = new HostProvider(window);
    return S_OK;
}

LRESULT UiaReturnRawElementProvider(HWND, WPARAM, LPARAM, IRawElementProviderSimple* provider) {
    if (!provider) return 0;
    // This reference belongs to the cookie until UiaProviderFromLresult hands it to the client; a
    // cookie never claimed keeps its provider alive.
    provider->AddRef();
    State& s = state();
    std::lock_guard guard(s.lock);
    // Cookies rise by one and are never reused: the first answer is 1, the next 2.
    const LRESULT cookie = s.next_cookie++;
    s.handed.emplace(cookie, provider);
    return cookie;
}

HRESULT UiaProviderFromLresult(LRESULT result, IRawElementProviderSimple** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    State& s = state();
    std::lock_guard guard(s.lock);
    const auto it = s.handed.find(result);
    // An unknown cookie, or one already claimed, is invalid, so each provider is handed over once.
    if (it == s.handed.end()) return E_INVALIDARG;
    *out = it->second;  // the reference taken for the client moves to it
    s.handed.erase(it);
    return S_OK;
}

std::vector<UiaEvent> event_log() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.events;
}

void clear_event_log() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.events.clear();
}

void inject_uia_failure(std::string call, HRESULT code, int times, int skip) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // A second injection for the same call replaces the first, along with its remaining skip and
    // times.
    s.failures.insert_or_assign(std::move(call), Injected{code, times, skip});
}

void clear_uia_failures() {
    State& s = state();
    std::lock_guard guard(s.lock);
    s.failures.clear();
}

}  // namespace ft::win::uia
