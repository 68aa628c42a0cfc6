// Errors as values: every fallible operation returns Result<T>. An Error carries the chain of
// context messages (outermost first, shown joined by ": "), and for a failed Windows call the
// call's name and its Win32 code, so callers can react to the code and logs read as a story.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ft {

class Error {
public:
    Error() = default;

    // A plain failure described by text.
    static Error msg(std::string text);
    // A failed Windows call: the text is "<system message> (os error <code>)".
    static Error win32(std::string_view call, std::uint32_t code);
    // A failed Windows call shown in the HRESULT style: "<system message> (0x8007XXXX)"; the
    // Win32 code stays available to callers.
    static Error win32_hresult_text(std::string_view call, std::uint32_t code);
    // A failed call that reports an HRESULT (COM-style); Win32-derived values keep their code.
    static Error hresult(std::string_view call, std::uint32_t hr);

    // Adds what the caller was doing in front of the chain.
    Error context(std::string what) &&;
    Error context(std::string what) const&;
    // Adds what explains the failure (what holds a file, say) at the end of the chain; the code
    // and the call stay.
    Error explained(std::string why) &&;

    // The chain joined by ": ".
    std::string text() const;
    const std::vector<std::string>& chain() const { return chain_; }
    // The Win32 error code, when the failure came from a Windows call that has one.
    std::optional<std::uint32_t> win32_code() const { return code_; }
    // The name of the failing Windows call, or empty.
    const std::string& call() const { return call_; }
    // The HRESULT form: 0x80070000 | code for a Win32 error, the HRESULT itself for an HRESULT
    // error, E_FAIL (0x80004005) for a failure without a code.
    std::uint32_t hresult_code() const;

private:
    std::vector<std::string> chain_;
    std::optional<std::uint32_t> code_;
    std::optional<std::uint32_t> hr_;
    std::string call_;
};

// The English system message of a Win32 error code, without a trailing period or line break
// trimming beyond what Windows itself gives ("The system cannot find the file specified.").
std::string system_message(std::uint32_t code);

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    Result context(std::string what) && {
        if (ok()) return std::move(*this);
        return Result(std::move(*this).error().context(std::move(what)));
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : err_(std::move(error)) {}

    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return *err_; }
    Error&& error() && { return std::move(*err_); }

    Result context(std::string what) && {
        if (ok()) return std::move(*this);
        return Result(std::move(*err_).context(std::move(what)));
    }

private:
    std::optional<Error> err_;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace ft

// Propagates a failure to the caller; on success yields the value (statement expression, which
// g++ and clang both support).
#define TRY(expr)                                                           \
    ({                                                                      \
        auto&& ft_try_result_ = (expr);                                     \
        if (!ft_try_result_.ok()) return std::move(ft_try_result_).error(); \
        std::move(ft_try_result_).value();                                  \
    })

// Like TRY for Result<void>.
#define TRY_STATUS(expr)                                                    \
    do {                                                                    \
        auto&& ft_try_result_ = (expr);                                     \
        if (!ft_try_result_.ok()) return std::move(ft_try_result_).error(); \
    } while (0)
