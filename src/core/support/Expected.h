/*
 * Stores either a value or an error in a variant and tells them apart by index: 0 for the value, 1
 * for the error. Both constructors convert implicitly, so a function can return either one
 * directly.
 */
#pragma once

#include <utility>
#include <variant>

namespace brindlewave {

// A value or the error that prevented it; callers must look before they use the value.
template <typename T, typename E> class [[nodiscard]] Expected {
public:
    Expected(T value)
        : storage_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error)
        : storage_(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    // Asking for the alternative that is not held throws std::bad_variant_access.
    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    const E& error() const { return std::get<1>(storage_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> storage_;
};

} // namespace brindlewave
