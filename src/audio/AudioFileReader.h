#pragma once
// Reads any audio file the library holds (the recorder's CAF with AAC, an imported
// m4a, mp3 or wav) through FFmpeg and hands out 32-bit float samples, one vector per
// channel, at the file's own format or at a sample rate and channel count the caller asks for.
#include "base/Expected.h"

#include <QString>
#include <memory>
#include <vector>

// Deinterleaved 32-bit float audio: channels[c][frame].
struct PcmBuffer {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;

    int channelCount() const { return int(channels.size()); }
    qint64 frameCount() const { return channels.empty() ? 0 : qint64(channels.front().size()); }
    double duration() const { return sampleRate > 0 ? double(frameCount()) / sampleRate : 0; }
    // Frames one after another, channels side by side (for output devices).
    std::vector<float> interleaved() const;
};

struct AudioFormat {
    int sampleRate = 0;
    int channelCount = 0;
    bool operator==(const AudioFormat&) const = default;
};

struct AudioFileError {
    enum class Kind { openFailed, noAudioStream, unsupportedFormat, decodeFailed, seekFailed };
    Kind kind = Kind::openFailed;
    QString detail; // why, in Spanish (FFmpeg's own words are English)

    QString description() const;
    // A user's reason for an FFmpeg error code (AVERROR values, negative errno included).
    static QString reason(int ffmpegCode);
};

class AudioFileReader {
public:
    // Opens the file: only a regular file, never through a link (a FIFO or a link
    // is refused, never waited on), in a format within reason (4 kHz to 768 kHz, up
    // to 32 channels). Without an output format, samples come at the file's own rate and
    // channel count. Going down to one channel averages the channels; going up repeats them.
    static Expected<std::unique_ptr<AudioFileReader>, AudioFileError> open(const QString& path,
                                                                            AudioFormat output = {});
    // Seconds of audio the file really holds, found by decoding it to the end: a header
    // may claim any length. A file that fails part-way counts what decoded before.
    static Expected<double, AudioFileError> decodedDuration(const QString& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    AudioFormat fileFormat() const;
    AudioFormat outputFormat() const;
    // From the container's header; a file without one (a cut-off WAV, a raw stream) may
    // hold more or less. Reading always goes to the real end.
    double duration() const;
    qint64 frameCount() const; // duration in output frames, rounded down

    // Seconds of the next frame that read() returns.
    double position() const;
    // True when no frame is left. May decode ahead to find out.
    bool atEnd();

    // Up to `frames` frames from the current position; fewer only at the end of the file.
    Expected<PcmBuffer, AudioFileError> read(qint64 frames);
    // Moves the read position, exact to the frame. Past the end: atEnd() becomes true.
    Expected<void, AudioFileError> seek(double seconds);
    // [start, start + length), clipped to the file.
    Expected<PcmBuffer, AudioFileError> readRange(double start, double length);

private:
    AudioFileReader();
    static Expected<std::unique_ptr<AudioFileReader>, AudioFileError> openFile(const QString& path, AudioFormat output);
    Expected<PcmBuffer, AudioFileError> readFrames(qint64 frames);
    struct Private;
    std::unique_ptr<Private> d;
};
