#include "MeetingListFilter.h"

#include "MeetingTextMemo.h"
#include "TextUtils.h"

#include <QThreadPool>

#include <QSet>

namespace {
// Keyed apart from the engines' entries: this folding keeps accents.
const QString memoKey = QStringLiteral("nfc-casefold");

MeetingTextMemo<MeetingFilterText>& memo()
{
    static MeetingTextMemo<MeetingFilterText> memo(4096, qsizetype(384) << 20);
    return memo;
}

MeetingFilterText build(const Meeting& meeting)
{
    MeetingFilterText out;
    out.folded = MeetingListFilter::fold(meeting.searchableText());
    // A needle without white space lies inside one run, so the distinct runs answer it
    // as well as the whole text does, from far less text.
    out.pieces = TextUtils::distinctWords(out.folded);
    return out;
}

bool hasSpace(const QString& text)
{
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}
} // namespace

QString MeetingListFilter::fold(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded().normalized(QString::NormalizationForm_C);
}

QString MeetingListFilter::needle(const QString& searchText)
{
    const QString trimmed = searchText.trimmed();
    return trimmed.isEmpty() ? QString() : fold(trimmed);
}

std::shared_ptr<const MeetingFilterText> MeetingListFilter::text(const Meeting& meeting)
{
    return memo().get(meeting, memoKey, build);
}

bool MeetingListFilter::matches(const MeetingFilterText& text, const QString& needle)
{
    if (needle.isEmpty())
        return true;
    return hasSpace(needle) ? text.folded.contains(needle) : text.pieces.contains(needle);
}

bool MeetingListFilter::matches(const Meeting& meeting, const QString& searchText)
{
    const QString n = needle(searchText);
    return n.isEmpty() || matches(*text(meeting), n);
}

void MeetingListFilter::warmInBackground(const std::vector<Meeting>& meetings)
{
    if (meetings.empty())
        return;
    auto copy = std::make_shared<const std::vector<Meeting>>(meetings);
    QThreadPool::globalInstance()->start([copy] {
        for (const Meeting& meeting : *copy)
            text(meeting);
    });
}
