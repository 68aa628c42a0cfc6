// The UI Automation provider side of Windows, small and COM-shaped: interface ids, an IUnknown
// base, HRESULTs, BSTR, VARIANT, one-dimensional SAFEARRAYs, the thread's error information, the
// free-threaded marshaler, the provider and pattern interfaces a server implements, and the calls
// a server makes (clients listening, the three raised events, the window's host provider, the
// WM_GETOBJECT answer).
//
// No automation client runs here: raised events go into an in-process log that tests read, and
// whether clients listen is a switch. A client in the same process takes the provider a window
// answered WM_GETOBJECT with through UiaProviderFromLresult. Every call named under "Failure
// injection" can be made to fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plat/window.h"

namespace ft::win::uia {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using PROPERTYID = std::int32_t;
using PATTERNID = std::int32_t;
using EVENTID = std::int32_t;

constexpr HRESULT hr(std::uint32_t code) { return static_cast<HRESULT>(code); }
inline constexpr HRESULT S_OK = 0, S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = hr(0x80004002), E_POINTER = hr(0x80004003), E_FAIL = hr(0x80004005),
                         E_OUTOFMEMORY = hr(0x8007000E), E_INVALIDARG = hr(0x80070057),
                         UIA_E_ELEMENTNOTENABLED = hr(0x80040200), UIA_E_ELEMENTNOTAVAILABLE = hr(0x80040201),
                         UIA_E_INVALIDOPERATION = hr(0x80131509), RPC_E_WRONG_THREAD = hr(0x8001010E);
constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

struct GUID {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0, data3 = 0;
    std::uint8_t data4[8]{};
    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using REFIID = const IID&;

// The published interface ids.
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMarshal{0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IWeakReference{0x00000037, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IWeakReferenceSource{0x00000038, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IInspectable{0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
inline constexpr IID IID_IAgileObject{0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
inline constexpr IID IID_IErrorInfo{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr IID IID_IRawElementProviderSimple{
    0xD6DD68D1, 0x86FD, 0x4332, {0x86, 0x66, 0x9A, 0xBE, 0xDE, 0xA2, 0xD2, 0x4C}};
inline constexpr IID IID_IRawElementProviderFragment{
    0xF7063DA8, 0x8359, 0x439C, {0x92, 0x97, 0xBB, 0xC5, 0x29, 0x9A, 0x7D, 0x87}};
inline constexpr IID IID_IRawElementProviderFragmentRoot{
    0x620CE2A5, 0xAB8F, 0x40A9, {0x86, 0xCB, 0xDE, 0x3C, 0x75, 0x59, 0x9B, 0x58}};
inline constexpr IID IID_IInvokeProvider{0x54FCB24B, 0xE18E, 0x47A2, {0xB4, 0xD3, 0xEC, 0xCB, 0xE7, 0x75, 0x99, 0xA2}};
inline constexpr IID IID_IToggleProvider{0x56D00BD0, 0xC4F4, 0x433C, {0xA8, 0x36, 0x1A, 0x52, 0xA5, 0x7E, 0x08, 0x92}};
inline constexpr IID IID_ISelectionItemProvider{
    0x2ACAD808, 0xB2D4, 0x452D, {0xA4, 0x07, 0x91, 0xFF, 0x1A, 0xD1, 0x67, 0xB2}};
inline constexpr IID IID_ISelectionProvider{
    0xFB8B03AF, 0x3BDF, 0x48D4, {0xBD, 0x36, 0x1A, 0x65, 0x79, 0x3B, 0xE1, 0x68}};
inline constexpr IID IID_IExpandCollapseProvider{
    0xD847D3A5, 0xCAB0, 0x4A98, {0x8C, 0x32, 0xEC, 0xB4, 0x5C, 0x59, 0xAD, 0x24}};
inline constexpr IID IID_IValueProvider{0xC7935180, 0x6FB3, 0x4201, {0xB1, 0x74, 0x7D, 0xF7, 0x3A, 0xDB, 0xF6, 0x4A}};
inline constexpr IID IID_IRangeValueProvider{
    0x36DC7AEF, 0x33E6, 0x4691, {0xAF, 0xE1, 0x2B, 0xE7, 0x27, 0x4B, 0x3D, 0x33}};
inline constexpr IID IID_IScrollItemProvider{
    0x2360C714, 0x4BF1, 0x4B26, {0xBA, 0x65, 0x9B, 0x21, 0x31, 0x61, 0x27, 0xEB}};

// --- The COM base. Objects are destroyed by their own Release, never through these pointers.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// Holds one reference; releases it when dropped or replaced.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }
    // Takes over a reference the caller already owns.
    static ComPtr adopt(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an out argument: the held reference is released first.
    T** put() {
        reset();
        return &p_;
    }
    // Hands the reference to the caller.
    T* detach() { return std::exchange(p_, nullptr); }
    // QueryInterface for another interface: the answer and the call's code.
    template <class U>
    HRESULT as(REFIID iid, ComPtr<U>& out) const {
        if (!p_) return E_POINTER;
        return p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    }

private:
    T* p_ = nullptr;
};

// A COM object with one interface besides IUnknown and an atomic count; its last Release deletes
// it. For the small objects of this layer and of the providers.
template <class I>
class SingleInterface : public I {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == iid_) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }

protected:
    explicit SingleInterface(const IID& iid) : iid_(iid) {}
    virtual ~SingleInterface() = default;

private:
    IID iid_;
    std::atomic<ULONG> count_{1};
};

// --- BSTR: a length-prefixed UTF-16 string; the null BSTR stands for the empty string.
using BSTR = char16_t*;
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length);
BSTR SysAllocString(std::u16string_view text);
void SysFreeString(BSTR text);
std::uint32_t SysStringLen(BSTR text);
// The text of a BSTR (empty for the null BSTR).
std::u16string_view bstr_view(BSTR text);

// --- VARIANT with the types a provider answers with.
inline constexpr VARTYPE VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11, VT_UNKNOWN = 13;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1, VARIANT_FALSE = 0;
struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        std::int32_t lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
    };
    VARIANT() : lVal(0) {}
};
// Frees what the variant owns and makes it VT_EMPTY.
void VariantClear(VARIANT& value);

// --- One-dimensional SAFEARRAYs of VT_I4 or VT_UNKNOWN (which hold a reference per element).
struct SAFEARRAY {
    VARTYPE vt = VT_EMPTY;
    std::int32_t lower_bound = 0;
    std::vector<std::int32_t> numbers;
    std::vector<IUnknown*> objects;
};
// Null when out of memory (also the injected failure).
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, std::int32_t lower_bound, std::uint32_t count);
// Copies `value` in (a VT_UNKNOWN element gains a reference; the one it replaces is released).
HRESULT SafeArrayPutElement(SAFEARRAY* array, const std::int32_t* index, const void* value);
// Releases the elements and frees the array; null is accepted.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
std::uint32_t safe_array_count(const SAFEARRAY* array);

// --- The thread's error information.
struct IErrorInfo : IUnknown {
    virtual HRESULT GetDescription(BSTR* description) = 0;
};
// An error-information object describing a failure (what the platform's CreateErrorInfo and
// SetDescription make).
ComPtr<IErrorInfo> make_error_info(std::u16string_view description);
// Replaces the thread's error information (null clears it); the thread holds a reference.
HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* info);
// Hands the thread's error information to the caller and clears it; S_FALSE and null without one.
HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** info);

// --- Marshaling: the free-threaded marshaler answers IMarshal for an agile object.
struct IMarshal : IUnknown {};
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);

// --- Windows Runtime identity pieces the providers answer.
struct IInspectable : IUnknown {
    virtual HRESULT GetIids(ULONG* count, IID** iids) = 0;
    virtual HRESULT GetRuntimeClassName(void** name) = 0;
    virtual HRESULT GetTrustLevel(std::int32_t* level) = 0;
};
struct IWeakReference : IUnknown {
    virtual HRESULT Resolve(REFIID iid, void** out) = 0;
};
struct IWeakReferenceSource : IUnknown {
    virtual HRESULT GetWeakReference(IWeakReference** out) = 0;
};

// --- Provider interfaces.
inline constexpr std::int32_t ProviderOptions_ServerSideProvider = 2;
struct UiaRect {
    double left = 0, top = 0, width = 0, height = 0;
};
enum NavigateDirection : std::int32_t {
    NavigateDirection_Parent = 0,
    NavigateDirection_NextSibling = 1,
    NavigateDirection_PreviousSibling = 2,
    NavigateDirection_FirstChild = 3,
    NavigateDirection_LastChild = 4,
};
enum ToggleState : std::int32_t { ToggleState_Off = 0, ToggleState_On = 1, ToggleState_Indeterminate = 2 };
enum ExpandCollapseState : std::int32_t {
    ExpandCollapseState_Collapsed = 0,
    ExpandCollapseState_Expanded = 1,
    ExpandCollapseState_PartiallyExpanded = 2,
    ExpandCollapseState_LeafNode = 3,
};

struct IRawElementProviderSimple : IUnknown {
    virtual HRESULT get_ProviderOptions(std::int32_t* options) = 0;
    virtual HRESULT GetPatternProvider(PATTERNID pattern, IUnknown** out) = 0;
    virtual HRESULT GetPropertyValue(PROPERTYID property, VARIANT* out) = 0;
    virtual HRESULT get_HostRawElementProvider(IRawElementProviderSimple** out) = 0;
};
struct IRawElementProviderFragmentRoot;
struct IRawElementProviderFragment : IUnknown {
    virtual HRESULT Navigate(std::int32_t direction, IRawElementProviderFragment** out) = 0;
    virtual HRESULT GetRuntimeId(SAFEARRAY** out) = 0;
    virtual HRESULT get_BoundingRectangle(UiaRect* out) = 0;
    virtual HRESULT GetEmbeddedFragmentRoots(SAFEARRAY** out) = 0;
    virtual HRESULT SetFocus() = 0;
    virtual HRESULT get_FragmentRoot(IRawElementProviderFragmentRoot** out) = 0;
};
struct IRawElementProviderFragmentRoot : IUnknown {
    virtual HRESULT ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) = 0;
    virtual HRESULT GetFocus(IRawElementProviderFragment** out) = 0;
};
struct IInvokeProvider : IUnknown {
    virtual HRESULT Invoke() = 0;
};
struct IToggleProvider : IUnknown {
    virtual HRESULT Toggle() = 0;
    virtual HRESULT get_ToggleState(std::int32_t* out) = 0;
};
struct ISelectionItemProvider : IUnknown {
    virtual HRESULT Select() = 0;
    virtual HRESULT AddToSelection() = 0;
    virtual HRESULT RemoveFromSelection() = 0;
    virtual HRESULT get_IsSelected(std::int32_t* out) = 0;
    virtual HRESULT get_SelectionContainer(IRawElementProviderSimple** out) = 0;
};
struct ISelectionProvider : IUnknown {
    virtual HRESULT GetSelection(SAFEARRAY** out) = 0;
    virtual HRESULT get_CanSelectMultiple(std::int32_t* out) = 0;
    virtual HRESULT get_IsSelectionRequired(std::int32_t* out) = 0;
};
struct IExpandCollapseProvider : IUnknown {
    virtual HRESULT Expand() = 0;
    virtual HRESULT Collapse() = 0;
    virtual HRESULT get_ExpandCollapseState(std::int32_t* out) = 0;
};
struct IValueProvider : IUnknown {
    virtual HRESULT SetValue(const char16_t* value) = 0;  // null-terminated UTF-16, may be null
    virtual HRESULT get_Value(BSTR* out) = 0;
    virtual HRESULT get_IsReadOnly(std::int32_t* out) = 0;
};
struct IRangeValueProvider : IUnknown {
    virtual HRESULT SetValue(double value) = 0;
    virtual HRESULT get_Value(double* out) = 0;
    virtual HRESULT get_IsReadOnly(std::int32_t* out) = 0;
    virtual HRESULT get_Maximum(double* out) = 0;
    virtual HRESULT get_Minimum(double* out) = 0;
    virtual HRESULT get_LargeChange(double* out) = 0;
    virtual HRESULT get_SmallChange(double* out) = 0;
};
struct IScrollItemProvider : IUnknown {
    virtual HRESULT ScrollIntoView() = 0;
};

// --- Ids.
inline constexpr std::int32_t UiaRootObjectId = -25;
inline constexpr std::int32_t UiaAppendRuntimeId = 3;
inline constexpr EVENTID UIA_AutomationFocusChangedEventId = 20005;
inline constexpr std::int32_t StructureChangeType_ChildrenInvalidated = 2;
inline constexpr std::int32_t NotificationKind_Other = 4;
inline constexpr std::int32_t NotificationProcessing_MostRecent = 3;
inline constexpr PROPERTYID UIA_ControlTypePropertyId = 30003, UIA_NamePropertyId = 30005,
                            UIA_HasKeyboardFocusPropertyId = 30008, UIA_IsKeyboardFocusablePropertyId = 30009,
                            UIA_IsEnabledPropertyId = 30010, UIA_AutomationIdPropertyId = 30011,
                            UIA_HelpTextPropertyId = 30013, UIA_NativeWindowHandlePropertyId = 30020,
                            UIA_LiveSettingPropertyId = 30135, UIA_HeadingLevelPropertyId = 30173;

// --- Calls of a provider server.
// Whether any automation client listens (the switch below; off at start).
bool UiaClientsAreListening();
void set_clients_listening(bool listening);

HRESULT UiaRaiseAutomationEvent(IRawElementProviderSimple* provider, EVENTID id);
HRESULT UiaRaiseStructureChangedEvent(IRawElementProviderSimple* provider, std::int32_t change_type,
                                      const std::int32_t* runtime_id, std::int32_t length);
HRESULT UiaRaiseNotificationEvent(IRawElementProviderSimple* provider, std::int32_t kind, std::int32_t processing,
                                  BSTR display_string, BSTR activity_id);

// The window's own provider (window-level properties: its title as Name, its handle).
HRESULT UiaHostProviderFromHwnd(HWND window, IRawElementProviderSimple** out);
// The answer to WM_GETOBJECT: keeps a reference to the provider for the asking client and gives the
// value that names it (0 for a null provider).
LRESULT UiaReturnRawElementProvider(HWND window, WPARAM wparam, LPARAM lparam, IRawElementProviderSimple* provider);
// The client's side: the provider a WM_GETOBJECT answer names, handed over once.
HRESULT UiaProviderFromLresult(LRESULT result, IRawElementProviderSimple** out);

// --- The raised events, in order, as a client would have received them.
struct UiaEvent {
    enum class Kind : std::uint8_t { Automation, StructureChanged, Notification };
    Kind kind = Kind::Automation;
    std::int32_t id = 0;  // event id, change type or notification kind
    std::int32_t processing = 0;  // notifications
    std::vector<std::int32_t> runtime_id;  // the provider's (fragments), or what the call passed
    std::u16string name;  // the provider's Name property when it has one
    std::u16string text, activity;  // notifications
};
std::vector<UiaEvent> event_log();
void clear_event_log();

// --- Failure injection, in this process: the named call ("SafeArrayCreateVector",
// "SafeArrayPutElement", "SysAllocString", "CoCreateFreeThreadedMarshaler", "UiaHostProviderFromHwnd",
// "UiaRaiseAutomationEvent", "UiaRaiseStructureChangedEvent", "UiaRaiseNotificationEvent") fails
// with `code` after `skip` successful calls, `times` times (negative: for ever). A failing call
// that reports errors installs error information describing itself.
void inject_uia_failure(std::string call, HRESULT code, int times = 1, int skip = 0);
void clear_uia_failures();

}  // namespace ft::win::uia
