#pragma once
// Reads a meeting.json as our own saver writes it (Meeting::toJson through
// LocalJSONCoding) straight into a Meeting, with no document tree and no look-up
// of keys by string: a first launch reads every meeting of the library, and the
// tree was the larger part of reading one.
//
// The rule: what this gives is always equal to what LocalJSONCoding::decode<Meeting>
// gives for the same bytes, or it gives nothing ("declines") and the caller takes
// that path, which also tells every error. So it declines whatever it does not fully
// understand, and never reports an error of its own.
#include "LocalJSONCoding.h"
#include "Meeting.h"

#include <QByteArrayView>
#include <optional>

namespace MeetingJsonReader {

// What reading a meeting.json takes apart from the fields it sets as it reads
// them, and settles once all are read: Meeting::fromJson does the same.
struct Apart {
    std::optional<QString> directoryName;
    QString transcript;
    std::vector<TranscriptSegment> segments;
    std::optional<Timestamp> modifiedAt;
};
void settle(Meeting& m, const Apart& apart, TextScratch* scratch);

// The meeting the bytes hold, its texts packed with `texts` (the calling thread's
// room) as LocalJSONCoding::decode packs them; nothing when it declines.
std::optional<Meeting> read(QByteArrayView data, TextScratch* texts = nullptr);

} // namespace MeetingJsonReader
