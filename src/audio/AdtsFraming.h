#pragma once
// ADTS: AAC-LC packets each behind a 7-byte header that says its size, rate and
// channels. A stream of them needs no index or trailer, so it stays readable up to
// its last complete packet whatever happens to the writer.
#include <QByteArray>
#include <cstdint>
#include <optional>

namespace AdtsFraming {

constexpr int headerSize = 7;

// Appends one packet with its header. False when the rate has no ADTS index or the
// packet is too large for a header.
bool appendFrame(QByteArray& out, const uint8_t* payload, int size, int sampleRate, int channels);

struct Header {
    int sampleRate = 0;
    int channels = 0;
    int frameLength = 0; // header included
    int headerLength = 0; // 7, or 9 with a checksum
    int objectType = 0;   // 2 = AAC-LC
};
// Reads the header at data (at least headerSize bytes); nullopt when it is not one.
std::optional<Header> parseHeader(const uint8_t* data, qint64 available);

// The two-byte AudioSpecificConfig of an AAC stream with these parameters.
QByteArray audioSpecificConfig(int objectType, int sampleRate, int channels);

} // namespace AdtsFraming
