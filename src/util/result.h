// Result<T>: a value or the user-facing error text. Failures travel as values
// inside the core; nothing throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brindlet {

// What went wrong, for callers that must branch; the text is only ever shown.
enum class ErrorKind {
    other,       // no branch depends on it
    network,     // no reply reached us
    timeout,     // the peer stopped answering in time
    rate_limit,  // the peer asked us to slow down
    status,      // the peer answered with a refusal or fault (see Error::status)
    auth,        // the credentials were refused
    signed_out,  // no credentials are stored yet; a sign-in brings them
    not_found,   // the thing asked for does not exist
    unconfirmed, // a send whose request body may have reached the server
    disk_full,   // the disk had no room for a write
};

struct Error {
    std::string text;
    ErrorKind kind = ErrorKind::other;
    long status = 0; // the peer's status code where one arrived, else 0

    // Worth asking again later: no reply, a time-out, a rate limit or a server fault.
    bool transient() const {
        switch (kind) {
        case ErrorKind::network:
        case ErrorKind::timeout:
        case ErrorKind::rate_limit:
            return true;
        case ErrorKind::status:
            return status >= 500;
        default:
            return false;
        }
    }
};

inline Error fail(std::string text, ErrorKind kind = ErrorKind::other, long status = 0) {
    return Error{std::move(text), kind, status};
}

template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const std::string& error() const {
        assert(!ok());
        return std::get<1>(v_).text;
    }
    const Error& failure() const {
        assert(!ok());
        return std::get<1>(v_);
    }
    Error take_error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

private:
    std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        assert(!ok());
        return error_->text;
    }
    const Error& failure() const {
        assert(!ok());
        return *error_;
    }
    Error take_error() && { return std::move(*error_); }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

} // namespace brindlet

// Propagate a failure: BRINDLET_TRY(expr) returns the error of a failed Result.
#define BRINDLET_TRY(expr)                                                                         \
    do {                                                                                           \
        if (auto brindlet_try_r = (expr); !brindlet_try_r.ok())                                    \
            return std::move(brindlet_try_r).take_error();                                         \
    } while (0)

#define BRINDLET_CONCAT_INNER(a, b) a##b
#define BRINDLET_CONCAT(a, b) BRINDLET_CONCAT_INNER(a, b)

// BRINDLET_TRY_ASSIGN(auto x, expr): binds the value of a successful Result to the declaration,
// or returns the failure from the enclosing function.
#define BRINDLET_TRY_ASSIGN(decl, expr)                                                            \
    BRINDLET_TRY_ASSIGN_IMPL(BRINDLET_CONCAT(brindlet_try_v_, __COUNTER__), decl, expr)
#define BRINDLET_TRY_ASSIGN_IMPL(tmp, decl, expr)                                                  \
    auto tmp = (expr);                                                                             \
    if (!tmp.ok())                                                                                 \
        return std::move(tmp).take_error();                                                        \
    decl = std::move(tmp).value()
