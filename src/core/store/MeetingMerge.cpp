/*
 * Merges two sets of changes to a meeting that grew from the same base, three-way: a value the
 * user left as it was in the base yields to the other side's. The meeting merge starts from a copy
 * of the current record and visits the field table twice, each row's merge kind picking its rule
 * at compile time. Where both sides hold differing summaries, it hands them to the summary merge,
 * which works text by text and matches tasks by id.
 */
#include "MeetingMerge.h"

#include "records/MeetingFields.h"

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
        // A task the user left alone is skipped, so the other side's edit or deletion of it
        // stands. One the user changed replaces theirs whole, and is appended again if they
        // deleted it.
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
    using namespace MeetingFields;
    Meeting out = current;
    // The plain transcript is made from the segments: the rows merged as texts go together.
    bool textsChanged = false;
    // Needs its own pass: a changed text row may come after an unchanged one that must be taken
    // along with it.
    forEach([&](const auto& row) {
        if constexpr (Row<decltype(row)>::merge == Merge::texts)
            textsChanged = textsChanged || !(row.of(after) == row.of(before));
    });
    forEach([&](const auto& row) {
        using R = Row<decltype(row)>;
        auto& field = row.of(out);
        const auto& mine = row.of(after);
        const auto& base = row.of(before);
        if constexpr (R::merge == Merge::changed) {
            if (!(mine == base))
                field = mine;
        } else if constexpr (R::merge == Merge::texts) {
            if (textsChanged)
                field = mine;
        } else if constexpr (R::merge == Merge::latest) {
            // The base plays no part: with 5 in current and 3 in after, 5 stays.
            field = std::max(row.of(current), mine);
        } else if constexpr (R::merge == Merge::summary) {
            if (mine == base)
                return;
            const auto& theirs = row.of(current);
            // A summary the user removed stays removed, even if the other side rewrote it.
            if (!mine || !theirs || theirs == base)
                field = mine;
            else if (!base) {
                // The user began a summary (a first task) while the other side wrote
                // one: theirs stays, with the user's tasks added.
                MeetingSummary begun = *mine;
                // With the texts equal to the user's and no tasks, the merge sees no text change
                // and no deletion, and counts each task as added.
                begun.actionItems.clear();
                field = summary(*theirs, begun, *mine);
            } else
                field = summary(*theirs, *base, *mine);
        } else {
            // Fixed rows keep current's value; a merge kind without a branch here fails to
            // compile.
            static_assert(R::merge == Merge::fixed);
        }
    });
    return out;
}

} // namespace MeetingMerge
