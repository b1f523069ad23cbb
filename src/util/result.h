// Result<T>: a value or the user-facing error text. Failures travel as values
// inside the core; nothing throws across a module boundary.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brindlet {

struct Error {
    std::string text;
};

inline Error fail(std::string text) {
    return Error{std::move(text)};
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
