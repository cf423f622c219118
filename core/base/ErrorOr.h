#pragma once

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace twinlantern {

// An errno value as an error code.
inline std::error_code errnoCode(int error) {
    return {error, std::generic_category()};
}
// errno as it stands, as an error code.
inline std::error_code lastErrno() {
    return errnoCode(errno);
}

// The file layer's one result shape: a value, or the error that kept it from being made
// (an errno-style std::error_code). ErrorOr<void> is for calls that give nothing back. A
// call whose caller needs more than the code (which stage failed) has an error struct
// that holds the code and that.
template <typename T, typename E = std::error_code> class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(E error) : storage_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return storage_.index() == 0; }

    T& operator*() & { return std::get<0>(storage_); }
    const T& operator*() const& { return std::get<0>(storage_); }
    T&& operator*() && { return std::get<0>(std::move(storage_)); }
    T* operator->() { return &std::get<0>(storage_); }
    const T* operator->() const { return &std::get<0>(storage_); }

    // Only on failure.
    const E& error() const { return std::get<1>(storage_); }

private:
    std::variant<T, E> storage_;
};

template <typename E> class [[nodiscard]] ErrorOr<void, E> {
public:
    ErrorOr() = default; // success
    ErrorOr(E error) : error_(std::move(error)) {}

    explicit operator bool() const { return !error_.has_value(); }

    // Only on failure.
    const E& error() const { return *error_; }

private:
    std::optional<E> error_;
};

} // namespace twinlantern
