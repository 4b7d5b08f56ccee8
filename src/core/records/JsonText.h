#pragma once
// Byte-level pieces of reading JSON text, shared by LocalJSONCoding and the
// meeting's own reader (MeetingJsonReader).
#include <QByteArrayView>
#include <QUuid>
#include <optional>

namespace JsonDetail {
// The first '"' or '\\' in [from, end), or end.
const char* nextQuoteOrBackslash(const char* from, const char* end);
// The identifier a canonical 8-4-4-4-12 form writes (digits of either case); nothing
// for any other text.
std::optional<QUuid> uuidFromCanonical(QByteArrayView text);
} // namespace JsonDetail
