/*
 * Packs and unpacks the bit fields of ADTS headers and builds the matching AudioSpecificConfig.
 * Writing and parsing mirror each other and share one rate table, whose positions are the values
 * stored in the stream.
 */
#include "AdtsFraming.h"

namespace AdtsFraming {
namespace {
// The order is fixed by the format: moving an entry would change the rate that headers name.
constexpr int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

int rateIndex(int sampleRate)
{
    for (int i = 0; i < int(std::size(rates)); ++i)
        if (rates[i] == sampleRate)
            return i;
    return -1;
}
} // namespace

bool appendFrame(QByteArray& out, const uint8_t* payload, int size, int sampleRate, int channels)
{
    const int index = rateIndex(sampleRate);
    const int length = size + headerSize;
    // The length field has 13 bits, so header and payload together reach at most 8191 bytes. On
    // failure `out` is left untouched.
    if (index < 0 || channels < 1 || channels > 7 || length > 0x1FFF)
        return false;
    const int profile = 1; // AAC-LC is object type 2, written minus one
    uint8_t h[headerSize];
    h[0] = 0xFF;
    h[1] = 0xF1; // MPEG-4, layer 0, no checksum
    h[2] = uint8_t((profile << 6) | (index << 2) | ((channels >> 2) & 0x1));
    h[3] = uint8_t(((channels & 0x3) << 6) | ((length >> 11) & 0x3));
    h[4] = uint8_t((length >> 3) & 0xFF);
    h[5] = uint8_t(((length & 0x7) << 5) | 0x1F); // buffer fullness 0x7FF: variable rate
    h[6] = 0xFC;                                  // one raw data block
    out.append(reinterpret_cast<const char*>(h), headerSize);
    out.append(reinterpret_cast<const char*>(payload), size);
    return true;
}

std::optional<Header> parseHeader(const uint8_t* d, qint64 available)
{
    // The mask checks the sync and layer bits but lets the MPEG version and checksum bits vary.
    if (available < headerSize || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0)
        return std::nullopt;
    Header h;
    h.headerLength = (d[1] & 0x01) ? 7 : 9;
    h.objectType = ((d[2] >> 6) & 0x3) + 1;
    const int index = (d[2] >> 2) & 0xF;
    if (index >= int(std::size(rates)))
        return std::nullopt;
    h.sampleRate = rates[index];
    h.channels = ((d[2] & 0x1) << 2) | ((d[3] >> 6) & 0x3);
    // Joins the 13 bits spread over three bytes: a length of 300 is stored as 0, 37 and 4, and 37
    // * 8 + 4 = 300.
    h.frameLength = ((d[3] & 0x3) << 11) | (d[4] << 3) | ((d[5] >> 5) & 0x7);
    if ((d[6] & 0x3) != 0 || h.channels == 0 || h.frameLength <= h.headerLength)
        return std::nullopt; // several blocks per frame or an implicit layout: not ours
    return h;
}

QByteArray audioSpecificConfig(int objectType, int sampleRate, int channels)
{
    const int index = rateIndex(sampleRate);
    QByteArray asc(2, '\0');
    // The rate index straddles both bytes. AAC-LC at 48 kHz (index 3) in stereo gives 0x11 0x90.
    asc[0] = char((objectType << 3) | ((index >> 1) & 0x7));
    asc[1] = char(((index & 0x1) << 7) | ((channels & 0xF) << 3));
    return asc;
}

} // namespace AdtsFraming
