#include "MeetingMerge.h"

#include <algorithm>

namespace MeetingMerge {

MeetingSummary summary(const MeetingSummary& theirs, const MeetingSummary& base, const MeetingSummary& mine)
{
    MeetingSummary out = theirs;
    auto keepMine = [](auto& field, const auto& baseValue, const auto& mineValue) {
        if (mineValue != baseValue)
            field = mineValue;
    };
    keepMine(out.markdown, base.markdown, mine.markdown);
    keepMine(out.decisions, base.decisions, mine.decisions);
    keepMine(out.topics, base.topics, mine.topics);
    keepMine(out.followUpEmail, base.followUpEmail, mine.followUpEmail);
    auto find = [](auto& items, const QUuid& id) {
        return std::find_if(items.begin(), items.end(), [&](const ActionItem& i) { return i.id == id; });
    };
    for (const ActionItem& item : mine.actionItems) {
        const auto before = find(base.actionItems, item.id);
        if (before != base.actionItems.end() && *before == item)
            continue;
        if (const auto there = find(out.actionItems, item.id); there != out.actionItems.end())
            *there = item;
        else
            out.actionItems.push_back(item);
    }
    for (const ActionItem& item : base.actionItems) {
        if (find(mine.actionItems, item.id) == mine.actionItems.end()) {
            if (const auto there = find(out.actionItems, item.id); there != out.actionItems.end())
                out.actionItems.erase(there);
        }
    }
    return out;
}

Meeting edit(const Meeting& current, const Meeting& before, const Meeting& after)
{
    Meeting out = current;
    auto take = [&](auto Meeting::*field) {
        if (!(after.*field == before.*field))
            out.*field = after.*field;
    };
    take(&Meeting::title);
    take(&Meeting::startedAt);
    take(&Meeting::endedAt);
    take(&Meeting::status);
    take(&Meeting::microphoneFileName);
    take(&Meeting::systemAudioFileName);
    take(&Meeting::microphoneStartOffset);
    take(&Meeting::systemAudioStartOffset);
    take(&Meeting::notes);
    take(&Meeting::salesAnalysis);
    take(&Meeting::researchBrief);
    take(&Meeting::salesPlaybookID);
    take(&Meeting::folderID);
    take(&Meeting::templateID);
    take(&Meeting::calendarEventIdentifier);
    take(&Meeting::participants);
    take(&Meeting::citavoSync);
    take(&Meeting::tags);
    take(&Meeting::isFavorite);
    take(&Meeting::isArchived);
    take(&Meeting::language);
    take(&Meeting::errorMessage);
    // The plain transcript is made from the segments: the two go together.
    if (after.transcriptSegments != before.transcriptSegments || after.transcript != before.transcript) {
        out.transcriptSegments = after.transcriptSegments;
        out.transcript = after.transcript;
    }
    if (after.summary != before.summary) {
        if (!after.summary || !current.summary || current.summary == before.summary)
            out.summary = after.summary;
        else if (!before.summary) {
            // The user began a summary (a first task) while the other side wrote
            // one: theirs stays, with the user's tasks added.
            MeetingSummary begun = *after.summary;
            begun.actionItems.clear();
            out.summary = summary(*current.summary, begun, *after.summary);
        } else
            out.summary = summary(*current.summary, *before.summary, *after.summary);
    }
    out.modifiedAt = std::max(current.modifiedAt, after.modifiedAt);
    return out;
}

} // namespace MeetingMerge
