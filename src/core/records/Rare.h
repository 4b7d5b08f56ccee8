#pragma once
// An optional record kept in a block of its own, read and written as std::optional.
// For the records few meetings hold (a sales analysis, a research brief, an upload's
// receipt): held inline they made every Meeting twice as large, and a launch lists,
// copies and moves tens of thousands of meetings, touching fresh memory for each byte.
// A copy copies the record (a value, as std::optional's).
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

template <typename T>
class Rare {
public:
    using value_type = T;

    Rare() = default;
    Rare(std::nullopt_t) {}
    Rare(const T& value)
        : m_value(std::make_unique<T>(value))
    {
    }
    Rare(T&& value)
        : m_value(std::make_unique<T>(std::move(value)))
    {
    }
    Rare(const std::optional<T>& value)
        : m_value(value ? std::make_unique<T>(*value) : nullptr)
    {
    }
    Rare(std::optional<T>&& value)
        : m_value(value ? std::make_unique<T>(std::move(*value)) : nullptr)
    {
    }
    Rare(const Rare& other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    Rare& operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }
    Rare& operator=(const T& value)
    {
        m_value = std::make_unique<T>(value);
        return *this;
    }
    Rare& operator=(T&& value)
    {
        m_value = std::make_unique<T>(std::move(value));
        return *this;
    }
    Rare& operator=(const std::optional<T>& value) { return *this = Rare(value); }
    Rare& operator=(std::optional<T>&& value) { return *this = Rare(std::move(value)); }

    bool has_value() const { return bool(m_value); }
    explicit operator bool() const { return bool(m_value); }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    T* operator->() { return m_value.get(); }
    const T& value() const
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    T& value()
    {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <typename U>
    T value_or(U&& otherwise) const
    {
        return m_value ? *m_value : T(std::forward<U>(otherwise));
    }
    void reset() { m_value.reset(); }
    template <typename... Args>
    T& emplace(Args&&... args)
    {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    // As std::optional, for what takes one.
    std::optional<T> toOptional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    friend bool operator==(const Rare& a, const Rare& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a.m_value == *b.m_value);
    }
    friend bool operator==(const Rare& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const Rare& a, const std::optional<T>& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || *a.m_value == *b);
    }

private:
    std::unique_ptr<T> m_value;
};

template <typename T>
inline constexpr bool isRare = false;
template <typename T>
inline constexpr bool isRare<Rare<T>> = true;
