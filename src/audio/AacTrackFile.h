#pragma once
// Track files as a recording leaves them: AAC-LC at 48 kHz in CAF, mono for the
// microphone and stereo for the system audio, at a constant quality under which
// speech takes at most about 128 and 192 kbit/s (bitRate()).
// Besides the recorder, anything that needs a real track file (an import, a test)
// makes one here.
#include "base/Expected.h"

#include <QString>

enum class TrackFileKind { microphone, systemAudio };

namespace AacTrackFile {

constexpr int sampleRate = 48000;
int channels(TrackFileKind kind);
int bitRate(TrackFileKind kind);

struct Written {
    qint64 packets = 0;
    qint64 validFrames = 0;
    double duration() const { return double(validFrames) / sampleRate; }
};

// Encodes interleaved float PCM (any rate, any channel count) into a track file.
Expected<Written, QString> writeFromPcm(const QString& cafPath, const float* interleaved, qint64 frames,
                                        int inChannels, int inSampleRate, TrackFileKind kind);

// The same from a WAV file (16-, 24- or 32-bit integer PCM, or 32-bit float).
Expected<Written, QString> writeFromWav(const QString& wavPath, const QString& cafPath, TrackFileKind kind);

// Turns an ADTS stream of AAC-LC packets into a track file, up to its last complete
// packet. validFrames < 0: every frame of the packets after the priming.
// releaseFd, a descriptor open for writing on the stream, is for a disk too full to
// hold both files: each part of the stream is given back to the file system once
// its packets are in the track (the stream is then no longer whole).
Expected<Written, QString> writeFromAdts(const QString& adtsPath, const QString& cafPath, int primingFrames,
                                         qint64 validFrames = -1, int releaseFd = -1);

} // namespace AacTrackFile
