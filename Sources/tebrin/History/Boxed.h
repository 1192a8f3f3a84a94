#pragma once
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace varnoli {

// An optional value kept out of line: a field that few rows set costs those rows one pointer
// instead of the value's whole size. It reads and copies like std::optional<T> (a copy copies
// the value), so code that uses the field does not need to know.
template <class T>
class Boxed {
public:
    using value_type = T;

    Boxed() = default;
    Boxed(std::nullopt_t) {}  // NOLINT: converts like std::optional
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed>)
    Boxed(U&& value) {  // NOLINT: converts like std::optional
        assign(std::forward<U>(value));
    }

    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(T value) {  // also for a braced list
        value_ = std::make_unique<T>(std::move(value));
        return *this;
    }
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed>)
    Boxed& operator=(U&& value) {
        assign(std::forward<U>(value));
        return *this;
    }

    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& value() {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    const T& value() const {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const {
        return value_ ? *value_ : T(std::forward<U>(fallback));
    }
    void reset() { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }
    operator std::optional<T>() const {  // NOLINT: for code that takes an optional
        return value_ ? std::optional<T>(*value_) : std::nullopt;
    }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }
    template <class U>
        requires(!std::is_same_v<U, Boxed> && !std::is_same_v<U, std::optional<T>> &&
                 !std::is_same_v<U, std::nullopt_t>)
    friend bool operator==(const Boxed& a, const U& b) {
        return a.has_value() && *a == b;
    }
    friend bool operator==(const Boxed& a, const std::optional<T>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

private:
    template <class U>
    void assign(U&& value) {
        using Plain = std::remove_cvref_t<U>;
        if constexpr (std::is_same_v<Plain, std::nullopt_t>) {
            value_.reset();
        } else if constexpr (std::is_same_v<Plain, std::optional<T>>) {
            if (value) value_ = std::make_unique<T>(*std::forward<U>(value));
            else value_.reset();
        } else {
            value_ = std::make_unique<T>(std::forward<U>(value));
        }
    }

    std::unique_ptr<T> value_;
};

}  // namespace varnoli
