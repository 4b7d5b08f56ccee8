#pragma once
// The meeting filter's folding: composed (NFC), case-folded, composed again, with
// accents kept. Folded a run between white space at a time through a FoldTable
// made by that folding itself, so the result is always the whole text's. Made
// once by its owner (the meeting index) and passed where it is needed.
#include "FoldTable.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class CaseFolding {
public:
    CaseFolding();

    QString fold(const QString& text) const;
    // Appends the folding of `text` to `out`.
    void foldAppend(QStringView text, QString& out) const;
    // foldAppend() of the text in these UTF-8 bytes.
    void foldAppendUtf8(QByteArrayView bytes, QString& out) const;

    enum class Lacks { yes, no, unknown };
    // Whether the folded needle (as UTF-8) cannot occur in `tail` followed by the
    // folding of `bytes`, found without folding them as text (see the definition).
    // `room` is the caller's to reuse from call to call (its contents do not matter).
    Lacks foldedLacks(QByteArrayView needle, QString& tail, QByteArrayView bytes, qsizetype keep, qsizetype& units,
                      QByteArray& room) const;

private:
    FoldTable m_table;
};
