/*
 * Holds either a result or an error in one object, so that a caller tests which it got before
 * reading it. A plain value converts to success, while unexpected() wraps an error in a type of
 * its own that converts to failure. The void form keeps just an error and a flag.
 */
#pragma once
// A small value-or-error result, used where a failure is an expected outcome
// (file writes, network answers) rather than a programming error.
#include <utility>
#include <variant>
#include <stdexcept>

template <typename E>
struct Unexpected {
    E error;
    explicit Unexpected(E e) : error(std::move(e)) {}
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& e) { return Unexpected<std::decay_t<E>>(std::forward<E>(e)); }

template <typename T, typename E>
class Expected {
public:
    // Chosen by index, not by type, so T and E may be the same type.
    Expected(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <typename G>
    Expected(Unexpected<G> u) : m_v(std::in_place_index<1>, E(std::move(u.error))) {}

    bool has_value() const { return m_v.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { check(); return std::get<0>(m_v); }
    const T& value() const& { check(); return std::get<0>(m_v); }
    T&& value() && { check(); return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    template <typename U>
    T value_or(U&& fallback) const { return has_value() ? std::get<0>(m_v) : T(std::forward<U>(fallback)); }

    const E& error() const { return std::get<1>(m_v); }
    E& error() { return std::get<1>(m_v); }

private:
    // The dereferencing operators come through here too, so they throw on an error.
    void check() const {
        if (!has_value()) throw std::logic_error("Expected: value() on an error");
    }
    std::variant<T, E> m_v;
};

// Expected<void, E>: success carries nothing.
template <typename E>
class Expected<void, E> {
public:
    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> u) : m_error(E(std::move(u.error))), m_failed(true) {}
    bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const E& error() const { return m_error; }

private:
    // E must be default-constructible here; after a success error() returns this default.
    E m_error{};
    bool m_failed = false;
};
