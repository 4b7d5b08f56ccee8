#pragma once
// One track being recorded: a capture stream whose blocks are folded, cut where
// paused, encoded as AAC and appended to the track's leftover stream (TrackRecovery)
// on the capture's own thread as each block comes, so that what reaches the file
// does not wait for another thread to be scheduled; a thread of the track's own
// syncs the file to the disk twice a second. A stream that breaks off (its device or
// the sound server went away, or the default device changed) is set up again on the
// device then in use, as soon as there is one; the track holds silence for the time
// between.
// finish() writes the track file from that stream. While it records the track holds
// some disk space ahead of the stream, so that a full disk ends it cleanly, with
// room left to write the track file and the meeting.
//
// Times are seconds on the capture clock (captureClockNow()); each sample's time
// comes from its stream's position, so two tracks cut at the same instants stay
// aligned sample for sample.
#include "AacTrackFile.h"
#include "platform/AudioCapture.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AacEncoder;

// The track file could not take more audio. `at` (capture clock) is where what
// reached the file ends; nothing after it is kept.
struct TrackWriteFailure {
    QString description;
    bool diskFull = false;
    double at = 0;
    double trackSeconds = 0;    // the audio the track's file holds up to `at` (paused spans are not in it)
    double timelineSeconds = 0; // where that is on the recording's timeline (set by the dual-track recorder)
};

// The track's capture broke off, or came back on a device, or stood still. Recording
// goes on throughout: the track holds silence while there is no capture.
struct TrackCaptureEvent {
    enum class Kind {
        lost, // no device (or no server) to record from for now
        back, // recording again, on `device`
        // This process stood still for `gapSeconds` from `at` (stopped by a debugger
        // or a frozen session, or the computer asleep): what the server could not
        // keep for it meanwhile is silence.
        stalled,
    };
    Kind kind = Kind::lost;
    AudioCaptureError::Kind cause = AudioCaptureError::Kind::deviceUnavailable; // why the capture broke off
    double at = 0;             // capture clock: where the sound stopped (lost) or came back (back)
    double gapSeconds = 0;     // back: about how long the track held silence; stalled: how long it stood still
    bool afterLoss = false;    // back: the loss was told before
    QString device;            // back: the device now recorded, as the user knows it
};

struct TrackStartError {
    std::optional<AudioCaptureError> capture; // the sound server's refusal, when that is the cause
    QString fileError;                        // otherwise: the track could not be written
};

class TrackCaptureSession {
public:
    // Disk space each track holds beyond its stream's end while it records.
    static constexpr qint64 diskReserve = 256 * 1024;
    // Held beyond that at each top-up (a few seconds of both tracks).
    static constexpr qint64 reserveStep = 64 * 1024;

    TrackCaptureSession(AudioCaptureBackend& backend, AudioCaptureDevice device, QString trackPath, TrackFileKind kind);
    ~TrackCaptureSession(); // without finish(): stops, and leaves the stream on disk to be recovered
    TrackCaptureSession(const TrackCaptureSession&) = delete;
    TrackCaptureSession& operator=(const TrackCaptureSession&) = delete;

    // Called once, on the capture's or the syncing thread, when the file side stops
    // taking audio: the disk is full, or a write failed. Set before start().
    void setWriteFailureHandler(std::function<void(const TrackWriteFailure&)> handler) { m_onWriteFailure = std::move(handler); }
    // Called on a thread of the track's own when its capture breaks off and when it
    // comes back. Set before start().
    void setCaptureEventHandler(std::function<void(const TrackCaptureEvent&)> handler) { m_onCaptureEvent = std::move(handler); }
    // How long a broken-off capture waits before it tries again to set up a stream.
    static constexpr double retrySeconds = 0.5;
    // A broken-off capture tries again now, and then often for a few seconds: the
    // other track found the sound server back, and this one's device is likely to
    // be there within moments too (the server makes them one after the other).
    void retrySoon();
    static constexpr double quickRetrySeconds = 0.05;
    static constexpr double quickRetryWindow = 3.0;
    // The process standing still this much longer than the syncing thread's longest
    // wait is told. Less loses nothing: the server keeps seconds of sound for a stream.
    static constexpr double stallSeconds = 1.5;

    // Blocking: connects, then creates the leftover stream and the syncing thread.
    Expected<void, TrackStartError> start();

    // When the first captured sample was taken; empty until a block has arrived.
    std::optional<double> firstCaptureTime() const;
    double capturedUntil() const { return m_capturedUntil.load(); }

    // Samples captured from `at` on are left out of the file, as by finish(at), while
    // the stream goes on until finish() (the other track of the recording failed).
    void endAt(double at);

    // Samples captured from `at` until the matching resume are left out of the file.
    void pause(double at);
    void resume(double at);
    bool isPaused() const;

    // The first failure of the file side (once set, later audio is dropped).
    std::optional<QString> capturedError() const;
    // The capture broke off and is not yet set up again.
    bool captureDown() const;

    struct Finished {
        std::optional<AudioCaptureError> stopError; // stopping the stream failed (the file is still finished)
        std::optional<QString> writeError;           // during capture or when writing the track file
        qint64 framesWritten = 0;                    // 0: no audio reached the file (nothing is left on disk)
    };
    // Blocking: keeps capturing until the stream has delivered what was captured up to
    // stopAt (as long as that takes while blocks keep coming; a stream that hands on
    // nothing for seconds is hung), stops, and writes the track file, which then ends
    // at stopAt (silence where no capture came).
    Finished finish(double stopAt);
    // What finish() kept: frames at AacTrackFile::sampleRate; 0 before it.
    qint64 framesKept() const { return m_framesKept.load(); }
    // Blocking: stops and throws the audio away.
    void cancel();

    const QString& trackPath() const { return m_trackPath; }

private:
    using Layout = std::shared_ptr<const std::vector<ChannelSide>>;
    struct Chunk {
        const float* samples = nullptr; // none: a gap of `frames` frames of silence
        qint64 frames = 0;
        double time = 0;
        Layout channels; // of the samples
    };
    // A block that came before the file was ready, kept until it is.
    struct EarlyBlock {
        std::vector<float> samples;
        Chunk chunk;
    };
    Expected<AudioCaptureFormat, AudioCaptureError> startStream(std::unique_ptr<AudioCaptureStream>& stream, int generation);
    void onStreamFailure(int generation, const AudioCaptureError& error);
    void keeperLoop();
    void stopKeeper();
    void tell(const TrackCaptureEvent& event);
    void tellReturn(AudioCaptureError::Kind cause, double downAt, bool standIn);
    void encodeSilence(double from, double until);
    void onBlock(int generation, const AudioBlock& block);
    void encodeEarlyBlocks();
    void syncLoop();
    void encodeChunk(const Chunk& chunk);
    void encodeSpan(const Chunk& chunk);
    void appendFolded(const Chunk& chunk, qint64 from, qint64 to);
    void writeOut(bool sync);
    void setCapturedError(const QString& text);
    bool keepReserve();
    void reportWriteFailure(const QString& text, bool diskFull);
    void stopThread();
    void releaseReserve();
    void closeFile();

    AudioCaptureBackend& m_backend;
    AudioCaptureDevice m_device;
    QString m_trackPath;
    TrackFileKind m_kind;
    std::unique_ptr<AudioCaptureStream> m_stream;
    std::unique_ptr<AacEncoder> m_encoder;
    AudioCaptureFormat m_format;
    int m_fd = -1;
    std::function<void(const TrackWriteFailure&)> m_onWriteFailure;
    std::function<void(const TrackCaptureEvent&)> m_onCaptureEvent;

    mutable std::mutex m_mutex; // guards everything below up to m_thread
    std::condition_variable m_wake;
    std::deque<EarlyBlock> m_early; // until m_fileReady
    bool m_fileReady = false;
    std::vector<std::pair<double, double>> m_pauses; // [from, to); to = +inf while paused
    std::optional<double> m_stopAt;
    bool m_closing = false;
    std::optional<QString> m_capturedError; // the file side failed: later audio is dropped
    std::optional<double> m_firstCaptureTime;
    std::optional<double> m_padUntil; // finish(): silence up to here where no capture came
    Layout m_layout;                  // of the last block
    std::thread m_thread;
    // The stream's keeper sets a broken-off stream up again. m_stream is its own while
    // it runs; start() and finish() touch it only before and after.
    std::thread m_keeper;
    std::condition_variable m_keeperWake;
    bool m_keeperClosing = false;
    int m_generation = 0; // of the stream running; failures of an older one are stale
    std::optional<AudioCaptureError::Kind> m_down; // the stream broke off, why
    double m_downAt = 0;
    bool m_retryNow = false;
    double m_quickRetriesUntil = 0; // capture clock
    // The device the user knows the track records (as told at its start and at each
    // told return or change): a stream set up again on it is no change to tell.
    QString m_knownDevice;
    // When the loss told last began, until a return is told (keeper thread only).
    std::optional<double> m_lossToldAt;

    std::atomic<double> m_capturedUntil{0};
    std::atomic<qint64> m_framesKept{0};
    // Guards what follows: the encoder and the file. Taken before m_mutex, never while
    // holding it. Blocks come on one capture thread at a time; the syncing thread
    // takes it to sync, and to finish the file once the capture has stopped.
    std::mutex m_encodeMutex;
    QByteArray m_pending;
    std::vector<float> m_folded;
    qint64 m_framesEncoded = 0;
    std::optional<double> m_nextTime; // capture time of the next sample the file expects
    bool m_unsynced = false; // written since the last sync
    qint64 m_fileSize = 0;
    // Space held beyond the stream's end (see keepReserve); -1: the file system cannot hold any.
    qint64 m_reservedEnd = 0;
    bool m_writeFailed = false; // reported once
};
