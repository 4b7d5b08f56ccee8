#include "TextFolder.h"

#include "TextUtils.h"

#include <QHash>
#include <algorithm>

namespace {

bool isRunBreak(char16_t c) { return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r' || c == u'\f' || c == u'\v'; }

// A table entry may stand for its character only when nothing in it could
// combine with a neighbour when the whole text is normalised.
bool standsAlone(const QString& folded)
{
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        if (c.combiningClass() != 0 || c.isMark() || c.isSurrogate())
            return false;
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xA960 && u <= 0xA97F)
            || (u >= 0xD7B0 && u <= 0xD7FF))
            return false; // Hangul jamo compose with each other
    }
    return true;
}

} // namespace

TextFolder::TextFolder(const QLocale& locale)
    : m_locale(locale)
{
    for (char16_t c = 0; c < tableSize; ++c) {
        const QString folded = TextUtils::fold(QString(QChar(c)), m_locale);
        if (folded.size() > 0xFF || !standsAlone(folded) || m_pool.size() + folded.size() >= slow) {
            m_offset[c] = slow;
            continue;
        }
        m_offset[c] = quint16(m_pool.size());
        m_length[c] = quint8(folded.size());
        m_same[c] = folded.size() == 1 && folded.at(0) == QChar(c);
        m_pool.append(folded);
    }
    // Run breaks must fold to themselves, or runs could not be cut at them.
    for (char16_t c : {u' ', u'\n', u'\t', u'\r', u'\f', u'\v'})
        if (!m_same[c])
            m_usable = false;
}

std::shared_ptr<const TextFolder> TextFolder::forLocale(const QLocale& locale)
{
    thread_local QHash<QString, std::shared_ptr<const TextFolder>> folders;
    const QString key = localeKey(locale);
    auto it = folders.find(key);
    if (it == folders.end())
        it = folders.insert(key, std::make_shared<const TextFolder>(locale));
    return *it;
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
    const QChar* pool = m_pool.constData();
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
        while (j < n && in[j].unicode() < tableSize && m_same[in[j].unicode()])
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
        if (c < tableSize && m_offset[c] != slow) {
            const quint8 len = m_length[c];
            ensure(len);
            std::copy_n(pool + m_offset[c], len, dst + o);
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
