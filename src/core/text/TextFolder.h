#pragma once
// TextUtils::fold at the speed the engines need: the search and the local
// answers fold a whole library on every call. The result is always exactly
// TextUtils::fold's; only the way there is shorter: through a FoldTable made by
// TextUtils::fold itself. Made once by its owner (the meeting index, an engine)
// and passed where it is needed.
#include "FoldTable.h"

#include <QLocale>
#include <QString>

class TextFolder {
public:
    explicit TextFolder(const QLocale& locale);

    // Locales with equal keys fold every text alike.
    static QString localeKey(const QLocale& locale);

    const QLocale& locale() const { return m_locale; }
    QString fold(QStringView text) const;
    // Replaces the contents of `out` (whose capacity is reused).
    void foldInto(QStringView text, QString& out) const;

private:
    QLocale m_locale;
    FoldTable m_table;
    bool m_usable = true;
};
