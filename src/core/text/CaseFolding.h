#pragma once
// The meeting filter's folding: composed (NFC), case-folded, composed again, with
// accents kept. Folded a run between white space at a time, through a table of
// the characters below U+0250 where a run holds only those.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace CaseFolding {

// Appends the folding of `text` to `out`.
void foldAppend(QStringView text, QString& out);
// foldAppend() of the text in these UTF-8 bytes.
void foldAppendUtf8(QByteArrayView bytes, QString& out);

enum class Lacks { yes, no, unknown };
// Whether the folded needle (as UTF-8) cannot occur in `tail` followed by the
// folding of `bytes`, found without folding them as text (see the definition).
Lacks foldedLacks(QByteArrayView needle, QString& tail, QByteArrayView bytes, qsizetype keep, qsizetype& units);

} // namespace CaseFolding
