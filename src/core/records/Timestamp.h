#pragma once
#include <QDateTime>
#include <QString>
#include <compare>
#include <optional>

// A point in time kept as the library files keep it: seconds (double) since
// 2001-01-01T00:00:00Z. QDateTime holds milliseconds only, which would change
// numbers written by earlier versions on a read/write round trip.
struct Timestamp {
    double seconds = 0; // since the reference date

    static constexpr double unixOffset = 978307200.0; // reference date as Unix time

    static Timestamp fromReferenceSeconds(double s) { return Timestamp{s}; }
    static Timestamp fromUnixSeconds(double s) { return Timestamp{s - unixOffset}; }
    static Timestamp fromDateTime(const QDateTime& dt);
    // The system's time, never replaced. Code that tests pin takes "now" from its
    // caller instead.
    static Timestamp systemNow();

    double unixSeconds() const { return seconds + unixOffset; }
    QDateTime toDateTime() const; // UTC, millisecond precision

    // Strict ISO 8601 internet date-time (RFC 3339): date, 'T', time, optional
    // fraction, and 'Z' or a +hh:mm offset. Nothing else.
    static std::optional<Timestamp> parseIso8601(const QString& text);
    QString toIso8601() const; // UTC, with milliseconds when there are any

    Timestamp addingSeconds(double s) const { return Timestamp{seconds + s}; }
    double secondsSince(Timestamp other) const { return seconds - other.seconds; }

    auto operator<=>(const Timestamp&) const = default;
    bool operator==(const Timestamp&) const = default;
};
