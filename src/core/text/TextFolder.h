#pragma once
// TextUtils::fold at the speed the engines need: the search and the local
// answers fold a whole library on every call. The result is always exactly
// TextUtils::fold's; only the way there is shorter. Each character below U+0250
// is folded once, by TextUtils::fold itself, into a table; a text is folded
// through the table one white-space-separated run at a time, and a run holding
// any other character goes through TextUtils::fold whole. Casing context and
// canonical composition never reach across white space, so runs fold alone.
#include <QLocale>
#include <QString>
#include <array>
#include <memory>

class TextFolder {
public:
    explicit TextFolder(const QLocale& locale);

    // One folder per locale, built once per thread and shared after that.
    static std::shared_ptr<const TextFolder> forLocale(const QLocale& locale);
    // Locales with equal keys fold every text alike.
    static QString localeKey(const QLocale& locale);

    const QLocale& locale() const { return m_locale; }
    QString fold(QStringView text) const;
    // Replaces the contents of `out` (whose capacity is reused).
    void foldInto(QStringView text, QString& out) const;

private:
    static constexpr char16_t tableSize = 0x250;
    static constexpr quint16 slow = 0xFFFF;

    QLocale m_locale;
    bool m_usable = true;
    std::array<quint16, tableSize> m_offset{}; // into m_pool, or `slow`
    std::array<quint8, tableSize> m_length{};
    std::array<bool, tableSize> m_same{}; // folds to itself
    QString m_pool;
};
