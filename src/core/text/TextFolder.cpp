#include "TextFolder.h"

#include "TextUtils.h"

#include <algorithm>

namespace {

bool isRunBreak(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; }

} // namespace

TextFolder::TextFolder(const QLocale& locale)
    : m_locale(locale)
    , m_table([&](const QString& c) { return TextUtils::fold(c, locale); })
{
    // Run breaks must fold to themselves, or runs could not be cut at them.
    for (char16_t c : {u' ', u'\n', u'\t', u'\r', u'\f', u'\v'})
        if (!m_table.same[c])
            m_usable = false;
}

QString TextFolder::localeKey(const QLocale& locale)
{
    return locale.name() + QLatin1Char('|') + QString::number(int(locale.language()));
}

QString TextFolder::fold(QStringView text) const
{
    QString out;
    foldInto(text, out);
    return out;
}

void TextFolder::foldInto(QStringView text, QString& out) const
{
    if (!m_usable) {
        out = TextUtils::fold(text.toString(), m_locale);
        return;
    }
    // Most characters of a transcript fold to themselves: such stretches are
    // found with one table look-up per character and copied in bulk.
    const qsizetype n = text.size();
    const QChar* in = text.data();
    const QChar* pool = m_table.pool.constData();
    out.resize(n);
    QChar* dst = out.data();
    qsizetype o = 0;
    const auto ensure = [&](qsizetype extra) {
        if (o + extra > out.size()) {
            out.resize(std::max(out.size() * 2, o + extra + n));
            dst = out.data();
        }
    };
    qsizetype runIn = 0;  // start of the current run (after the last break) in `text`
    qsizetype runOut = 0; // and in `out`
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && in[j].unicode() < FoldTable::size && m_table.same[in[j].unicode()])
            ++j;
        if (j > i) {
            ensure(j - i);
            std::copy_n(in + i, j - i, dst + o);
            for (qsizetype k = j; k > i; --k) {
                if (isRunBreak(in[k - 1].unicode())) {
                    runIn = k;
                    runOut = o + (k - i);
                    break;
                }
            }
            o += j - i;
            i = j;
            if (i == n)
                break;
        }
        const char16_t c = in[i].unicode();
        if (c < FoldTable::size && m_table.offset[c] != FoldTable::apart) {
            const quint8 len = m_table.length[c];
            ensure(len);
            std::copy_n(pool + m_table.offset[c], len, dst + o);
            o += len;
            ++i;
            continue;
        }
        // A character the table does not cover: fold its whole run at once.
        qsizetype end = i + 1;
        while (end < n && !isRunBreak(in[end].unicode()))
            ++end;
        const QString folded = TextUtils::fold(text.sliced(runIn, end - runIn).toString(), m_locale);
        o = runOut;
        ensure(folded.size());
        std::copy_n(folded.constData(), folded.size(), dst + o);
        o += folded.size();
        i = end;
    }
    out.resize(o);
}
