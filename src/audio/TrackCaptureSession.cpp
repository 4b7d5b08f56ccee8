#include "TrackCaptureSession.h"

#include "AacEncoder.h"
#include "AdtsFraming.h"
#include "ChannelFolding.h"
#include "TrackRecovery.h"
#include "store/FileIO.h"

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
// Encoded audio is written out as soon as it is made, on the thread the block came
// on (a killed process loses only what the server and the encoder still hold, however
// long another thread would have waited for a core on a busy machine), and forced to
// the disk on this steady cadence, which bounds what a power cut can take. Each sync
// costs a journal commit; twice a second keeps that a small part of a recording's CPU.
constexpr double syncInterval = 0.5;
// finish() waits for the last blocks however far behind a loaded machine has put the
// capture (they are the meeting's last words): only a capture that hands on nothing for
// this long is taken as hung. After a stall the capture holds blocks back for up to
// about five seconds while it learns what the server dropped; a session that ends
// while the sound server hangs still quits within seconds (this, then the stream's own
// bound on its stop).
constexpr double stopHangSeconds = 6.0;
// Silence for lost audio is encoded in pieces of this length, however long the loss.
constexpr double silencePiece = 1.0;
// Room beyond the stream's size for writing the track file beside it (headers,
// the packet table, the file system's own blocks).
constexpr qint64 copyMargin = 256 * 1024;

qint64 freeBytes(const QString& folder)
{
    struct statvfs fs;
    if (::statvfs(FileIO::encodeName(folder).constData(), &fs) != 0)
        return std::numeric_limits<qint64>::max(); // unknown: try the plain copy
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

bool outOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// Seconds that also count while the computer sleeps (the capture clock stands still then).
double bootClockNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

TrackCaptureSession::TrackCaptureSession(AudioCaptureBackend& backend, AudioCaptureDevice device, QString trackPath,
                                         TrackFileKind kind)
    : m_backend(backend), m_device(device), m_trackPath(std::move(trackPath)), m_kind(kind)
{
}

TrackCaptureSession::~TrackCaptureSession()
{
    stopKeeper();
    if (m_stream)
        m_stream->stop();
    stopThread();
    closeFile();
}

Expected<void, TrackStartError> TrackCaptureSession::start()
{
    auto encoder = AacEncoder::create(AacTrackFile::sampleRate, AacTrackFile::channels(m_kind), AacTrackFile::bitRate(m_kind));
    if (!encoder)
        return unexpected(TrackStartError{std::nullopt, encoder.error()});
    m_encoder = std::move(*encoder);

    // The sound server first: a refusal must leave nothing on disk.
    auto format = startStream(m_stream, 0);
    if (!format) {
        m_stream.reset();
        return unexpected(TrackStartError{format.error(), {}});
    }
    m_format = *format;

    // As every library file: owner-only, never through a link, only a regular file.
    const QFileInfo partial(TrackRecovery::partialPathFor(m_trackPath));
    auto opened = FileIO::openForWriting(partial.path(), partial.fileName());
    if (opened)
        m_fd = *opened;
    if (!opened) {
        const QString why = opened.error().description();
        m_stream->stop();
        m_stream.reset();
        return unexpected(TrackStartError{std::nullopt, QStringLiteral("No se pudo crear el archivo de audio: ") + why});
    }
    m_fileSize = 0;
    m_reservedEnd = 0;
    if (!keepReserve()) {
        m_stream->stop();
        m_stream.reset();
        closeFile();
        ::unlink(FileIO::encodeName(partial.filePath()).constData());
        return unexpected(TrackStartError{std::nullopt, QStringLiteral("No se pudo crear el archivo de audio: ")
                                                            + QString::fromLocal8Bit(std::strerror(ENOSPC))});
    }
    // The stream's folder entry must survive a power cut too.
    if (const int dirFd = ::open(FileIO::encodeName(QFileInfo(m_trackPath).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    m_knownDevice = m_stream->deviceName();
    {
        std::lock_guard lock(m_mutex);
        if (!m_layout)
            m_layout = std::make_shared<const std::vector<ChannelSide>>(m_format.channels);
    }
    encodeEarlyBlocks();
    m_thread = std::thread([this] { syncLoop(); });
    m_keeper = std::thread([this] { keeperLoop(); });
    return {};
}

Expected<AudioCaptureFormat, AudioCaptureError> TrackCaptureSession::startStream(std::unique_ptr<AudioCaptureStream>& stream,
                                                                                int generation)
{
    stream = m_backend.createStream(m_device);
    return stream->start([this, generation](const AudioBlock& b) { onBlock(generation, b); },
                         [this, generation](const AudioCaptureError& e) { onStreamFailure(generation, e); });
}

// Capture thread: what was captured before the break is kept; the keeper takes over.
void TrackCaptureSession::onStreamFailure(int generation, const AudioCaptureError& error)
{
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || m_down || m_keeperClosing)
            return;
        m_down = error.kind;
        const double until = m_capturedUntil.load();
        m_downAt = until > 0 ? until : captureClockNow();
    }
    m_keeperWake.notify_all();
}

bool TrackCaptureSession::captureDown() const
{
    std::lock_guard lock(m_mutex);
    return m_down.has_value();
}

void TrackCaptureSession::tell(const TrackCaptureEvent& event)
{
    if (m_onCaptureEvent)
        m_onCaptureEvent(event);
}

// Sets a broken-off stream up again on the device now in use, trying every
// retrySeconds while there is none (or no server). A microphone is never replaced by
// an output's monitor: the track holds silence until an input is back.
void TrackCaptureSession::keeperLoop()
{
    pthread_setname_np(pthread_self(), m_kind == TrackFileKind::microphone ? "keep-mic" : "keep-system");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_keeperWake.wait(lock, [&] { return m_keeperClosing || m_down; });
        if (m_keeperClosing)
            return;
        m_retryNow = false;
        const AudioCaptureError::Kind cause = *m_down;
        const double downAt = m_downAt;
        const int generation = m_generation + 1;
        lock.unlock();
        if (m_stream) {
            m_stream->stop();
            m_stream.reset();
        }
        for (;;) {
            std::unique_ptr<AudioCaptureStream> stream;
            auto started = startStream(stream, generation);
            const bool usable = started && !(m_device == AudioCaptureDevice::microphone && started->hearsOutput);
            if (usable) {
                lock.lock();
                if (m_keeperClosing) {
                    lock.unlock();
                    stream->stop();
                    lock.lock();
                    return;
                }
                m_stream = std::move(stream);
                m_generation = generation;
                m_down.reset();
                lock.unlock();
                tellReturn(cause, downAt, started->standIn);
                lock.lock();
                break;
            }
            if (started)
                stream->stop();
            stream.reset();
            if (!m_lossToldAt) {
                m_lossToldAt = downAt;
                TrackCaptureEvent lost;
                lost.kind = TrackCaptureEvent::Kind::lost;
                // The server's loss shows as a refused connection, a device's as no device.
                const bool serverGone = cause == AudioCaptureError::Kind::serverUnavailable
                                        || (!started && (started.error().kind == AudioCaptureError::Kind::serverUnavailable
                                                         || started.error().kind == AudioCaptureError::Kind::serverNotResponding));
                lost.cause = serverGone ? AudioCaptureError::Kind::serverUnavailable : AudioCaptureError::Kind::deviceUnavailable;
                lost.at = downAt;
                tell(lost);
            }
            lock.lock();
            const double wait = captureClockNow() < m_quickRetriesUntil ? quickRetrySeconds : retrySeconds;
            if (m_keeperWake.wait_for(lock, std::chrono::duration<double>(wait), [&] { return m_keeperClosing || m_retryNow; })
                && m_keeperClosing)
                return;
            m_retryNow = false;
            lock.unlock();
        }
    }
}

// Keeper thread: what the user is told of a stream set up again. The device is what
// counts, not why its stream was set up again: one the server ended on the device the
// user knows this track records (or a default that came back to it after another for
// a moment) changes nothing for them. Neither does the server's stand-in, there only
// while it has no output (after a restart, until the devices are back): the track
// records it meanwhile, and tells the device it settles on.
void TrackCaptureSession::tellReturn(AudioCaptureError::Kind cause, double downAt, bool standIn)
{
    const double now = captureClockNow();
    const bool server = cause == AudioCaptureError::Kind::serverUnavailable;
    const QString device = m_stream->deviceName();
    if (!server && (standIn || (!m_lossToldAt && device == m_knownDevice)))
        return;
    TrackCaptureEvent back;
    back.kind = TrackCaptureEvent::Kind::back;
    back.cause = cause;
    back.at = now;
    back.gapSeconds = std::max(0.0, now - m_lossToldAt.value_or(downAt));
    back.afterLoss = m_lossToldAt.has_value();
    back.device = m_stream->deviceDescription();
    m_lossToldAt.reset();
    // The server's return names no device: the one the user knows stays known.
    if (!server)
        m_knownDevice = device;
    tell(back);
}

void TrackCaptureSession::retrySoon()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_down)
            return;
        m_retryNow = true;
        m_quickRetriesUntil = captureClockNow() + quickRetryWindow;
    }
    m_keeperWake.notify_all();
}

void TrackCaptureSession::stopKeeper()
{
    if (!m_keeper.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_keeperClosing = true;
    }
    m_keeperWake.notify_all();
    m_keeper.join();
}

// Capture thread: the block is encoded and written before the thread goes back to
// the server, so that a crash finds it on disk (the encoder's own look-ahead aside).
void TrackCaptureSession::onBlock(int generation, const AudioBlock& block)
{
    Chunk chunk;
    chunk.samples = block.samples;
    chunk.frames = block.frames;
    chunk.time = block.captureTime;
    {
        std::lock_guard lock(m_mutex);
        // Only the stream taken on is recorded: one the keeper tried and let go (an
        // output's monitor offered for a lost microphone) may hand on a block before
        // it is stopped.
        if (generation != m_generation)
            return;
        const std::vector<ChannelSide>& channels = block.channels ? *block.channels : m_format.channels;
        // Streams come one after the other: only this thread changes the layout now.
        if (!m_layout || *m_layout != channels)
            m_layout = std::make_shared<const std::vector<ChannelSide>>(channels);
        chunk.channels = m_layout;
        if (!m_firstCaptureTime)
            m_firstCaptureTime = block.captureTime;
        if (!m_fileReady) {
            // start() encodes it once the file is there.
            EarlyBlock early;
            if (block.samples)
                early.samples.assign(block.samples, block.samples + block.frames * qint64(channels.size()));
            early.chunk = chunk;
            m_early.push_back(std::move(early));
            chunk.frames = 0;
        }
    }
    m_capturedUntil.store(block.captureTime + double(block.frames) / m_format.sampleRate);
    if (chunk.frames == 0)
        return;
    std::lock_guard encoding(m_encodeMutex);
    encodeChunk(chunk);
    writeOut(false);
}

// The blocks that came while start() made the file; every later one is encoded as it comes.
void TrackCaptureSession::encodeEarlyBlocks()
{
    std::lock_guard encoding(m_encodeMutex);
    for (;;) {
        std::deque<EarlyBlock> early;
        {
            std::lock_guard lock(m_mutex);
            if (m_early.empty()) {
                m_fileReady = true;
                break;
            }
            early.swap(m_early);
        }
        for (const EarlyBlock& b : early) {
            Chunk chunk = b.chunk;
            chunk.samples = b.samples.empty() ? nullptr : b.samples.data();
            encodeChunk(chunk);
        }
    }
    writeOut(false);
}

std::optional<double> TrackCaptureSession::firstCaptureTime() const
{
    std::lock_guard lock(m_mutex);
    return m_firstCaptureTime;
}

void TrackCaptureSession::endAt(double at)
{
    std::lock_guard lock(m_mutex);
    m_stopAt = m_stopAt ? std::min(*m_stopAt, at) : at;
}

void TrackCaptureSession::pause(double at)
{
    std::lock_guard lock(m_mutex);
    if (m_pauses.empty() || m_pauses.back().second != infinity)
        m_pauses.emplace_back(at, infinity);
}

void TrackCaptureSession::resume(double at)
{
    std::lock_guard lock(m_mutex);
    if (!m_pauses.empty() && m_pauses.back().second == infinity)
        m_pauses.back().second = std::max(at, m_pauses.back().first);
}

bool TrackCaptureSession::isPaused() const
{
    std::lock_guard lock(m_mutex);
    return !m_pauses.empty() && m_pauses.back().second == infinity;
}

std::optional<QString> TrackCaptureSession::capturedError() const
{
    std::lock_guard lock(m_mutex);
    return m_capturedError;
}

void TrackCaptureSession::setCapturedError(const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_capturedError)
        m_capturedError = text;
}

void TrackCaptureSession::syncLoop()
{
    // Named, so that a profiler or top tells the two tracks' threads apart.
    pthread_setname_np(pthread_self(), m_kind == TrackFileKind::microphone ? "sync-mic" : "sync-system");
    std::unique_lock lock(m_mutex);
    double nextSync = captureClockNow() + syncInterval;
    for (;;) {
        const double waitFrom = bootClockNow();
        const double wait = std::max(0.0, nextSync - captureClockNow());
        m_wake.wait_for(lock, std::chrono::duration<double>(wait), [&] { return m_closing; });
        // This thread wakes at least on the sync cadence: a wait far longer was the
        // process stopped, or the computer asleep.
        if (const double stood = bootClockNow() - waitFrom; stood >= syncInterval + stallSeconds && !m_closing) {
            const bool paused = !m_pauses.empty() && m_pauses.back().second == infinity;
            if (!paused) {
                TrackCaptureEvent stalled;
                stalled.kind = TrackCaptureEvent::Kind::stalled;
                // On the capture clock, so far back from now (which did not run while asleep).
                stalled.at = captureClockNow() - stood;
                stalled.gapSeconds = stood;
                lock.unlock();
                tell(stalled);
                lock.lock();
            }
        }
        if (m_closing) {
            const bool writable = !m_capturedError;
            const std::optional<double> padUntil = m_padUntil;
            lock.unlock();
            // The capture has stopped: no block comes any more.
            std::lock_guard encoding(m_encodeMutex);
            // The track ends where the recording does, also when no capture came at the end.
            if (padUntil && m_nextTime && *m_nextTime < *padUntil)
                encodeSilence(*m_nextTime, *padUntil);
            if (writable) {
                auto done = m_encoder->finish([this](const uint8_t* d, int n) {
                    AdtsFraming::appendFrame(m_pending, d, n, AacTrackFile::sampleRate, AacTrackFile::channels(m_kind));
                });
                if (!done)
                    setCapturedError(done.error());
            }
            writeOut(true);
            return;
        }
        lock.unlock();
        const double now = captureClockNow();
        if (now >= nextSync) {
            // On the cadence, not "an interval after the last one": no drift.
            nextSync = std::max(nextSync + syncInterval, now + syncInterval / 2);
            bool unsynced;
            {
                std::lock_guard encoding(m_encodeMutex);
                unsynced = std::exchange(m_unsynced, false);
            }
            // Outside the lock: the capture's thread goes on writing meanwhile.
            if (unsynced)
                ::fdatasync(m_fd);
        }
        lock.lock();
    }
}

// Keeps the file on the capture clock: a chunk that starts later than the file has
// reached is preceded by silence, one that starts earlier loses its overlap.
void TrackCaptureSession::encodeChunk(const Chunk& incoming)
{
    const double rate = m_format.sampleRate;
    if (m_nextTime) {
        const double jump = incoming.time - *m_nextTime;
        if (jump > 0.5 / rate) {
            // Audio lost (a stalled process, a server or device away) is silence of its
            // real length: both tracks keep their place on the timeline.
            encodeSilence(*m_nextTime, incoming.time);
        } else if (jump < -0.5 / rate) {
            const qint64 overlap = std::min(incoming.frames, qint64(std::llround(-jump * rate)));
            if (overlap >= incoming.frames)
                return;
            Chunk rest;
            rest.time = incoming.time + double(overlap) / rate;
            rest.frames = incoming.frames - overlap;
            rest.channels = incoming.channels;
            if (incoming.samples)
                rest.samples = incoming.samples + overlap * qint64(incoming.channels ? incoming.channels->size() : m_format.channels.size());
            m_nextTime = rest.time + double(rest.frames) / rate;
            encodeSpan(rest);
            return;
        }
    }
    m_nextTime = incoming.time + double(incoming.frames) / rate;
    encodeSpan(incoming);
}

void TrackCaptureSession::encodeSilence(double from, double until)
{
    const double rate = m_format.sampleRate;
    const qint64 total = qint64(std::llround((until - from) * rate));
    const qint64 piece = qint64(silencePiece * rate);
    for (qint64 done = 0; done < total; done += piece) {
        Chunk gap;
        gap.time = from + double(done) / rate;
        gap.frames = std::min(piece, total - done);
        encodeSpan(gap);
    }
    m_nextTime = until;
}

// Keeps the part of a chunk that lies outside every pause and before the stop.
void TrackCaptureSession::encodeSpan(const Chunk& chunk)
{
    std::vector<std::pair<double, double>> cuts;
    {
        std::lock_guard lock(m_mutex);
        if (m_capturedError)
            return;
        cuts = m_pauses;
        if (m_stopAt)
            cuts.emplace_back(*m_stopAt, infinity);
    }
    const double rate = m_format.sampleRate;
    auto index = [&](double t) {
        const double i = std::round((t - chunk.time) * rate);
        return qint64(std::clamp(i, 0.0, double(chunk.frames)));
    };
    std::vector<std::pair<qint64, qint64>> removed;
    for (const auto& [from, to] : cuts) {
        const qint64 a = index(from), b = to == infinity ? chunk.frames : index(to);
        if (b > a)
            removed.emplace_back(a, b);
    }
    std::sort(removed.begin(), removed.end());
    qint64 cursor = 0;
    for (const auto& [a, b] : removed) {
        if (a > cursor)
            appendFolded(chunk, cursor, a);
        cursor = std::max(cursor, b);
    }
    if (cursor < chunk.frames)
        appendFolded(chunk, cursor, chunk.frames);
}

void TrackCaptureSession::appendFolded(const Chunk& chunk, qint64 from, qint64 to)
{
    m_folded.clear();
    const std::vector<ChannelSide>& channels = chunk.channels ? *chunk.channels : m_format.channels;
    const float* in = chunk.samples ? chunk.samples + from * qint64(channels.size()) : nullptr;
    foldChannels(in, to - from, channels, AacTrackFile::channels(m_kind), m_folded);
    auto encoded = m_encoder->encode(m_folded.data(), to - from, [this](const uint8_t* d, int n) {
        AdtsFraming::appendFrame(m_pending, d, n, AacTrackFile::sampleRate, AacTrackFile::channels(m_kind));
    });
    if (!encoded) {
        setCapturedError(encoded.error());
        return;
    }
    m_framesEncoded += to - from;
}

// The track holds at least diskReserve bytes of the disk beyond its stream, topped
// up before a write that would leave less. When the disk can no longer give that, it
// is full: the recording stops with everything captured so far still fitting in
// what is held, and the held space, given back at the stop, is room for the track
// file and the meeting. It is topped up reserveStep beyond that at a time: asked
// before every write, the file system's allocation would cost more than the write.
bool TrackCaptureSession::keepReserve()
{
    if (m_reservedEnd < 0)
        return true;
    const qint64 end = m_fileSize + diskReserve;
    if (m_reservedEnd >= end)
        return true;
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_fileSize, diskReserve + reserveStep) == 0) {
        m_reservedEnd = end + reserveStep;
        return true;
    }
    // Too little room for the step: the reserve alone still holds the line.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, m_fileSize, diskReserve) == 0) {
        m_reservedEnd = end;
        return true;
    }
    const int error = errno;
    if (outOfSpace(error))
        return false;
    if (error == EOPNOTSUPP || error == ENOSYS)
        m_reservedEnd = -1; // this file system cannot hold space: a failed write is the sign
    return true;
}

void TrackCaptureSession::reportWriteFailure(const QString& text, bool diskFull)
{
    if (m_writeFailed)
        return;
    m_writeFailed = true;
    // Nothing after what reached the file is kept, so the recording ends there.
    const double at = m_nextTime.value_or(captureClockNow());
    {
        std::lock_guard lock(m_mutex);
        m_stopAt = m_stopAt ? std::min(*m_stopAt, at) : at;
    }
    if (m_onWriteFailure)
        m_onWriteFailure(TrackWriteFailure{text, diskFull, at, double(m_framesEncoded) / m_format.sampleRate, 0});
}

void TrackCaptureSession::writeOut(bool sync)
{
    const bool full = !m_pending.isEmpty() && !m_writeFailed && !keepReserve();
    const char* p = m_pending.constData();
    qint64 left = m_pending.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            const QString text = QString::fromLocal8Bit(std::strerror(error));
            setCapturedError(text);
            reportWriteFailure(text, outOfSpace(error));
            break;
        }
        p += n;
        left -= n;
        m_fileSize += n;
    }
    if (full)
        reportWriteFailure(QString::fromLocal8Bit(std::strerror(ENOSPC)), true);
    if (!m_pending.isEmpty())
        m_unsynced = true;
    m_pending.resize(0); // keeps its memory for the next packets
    if (sync && m_unsynced) {
        ::fdatasync(m_fd);
        m_unsynced = false;
    }
}

void TrackCaptureSession::stopThread()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

// Gives back the space held beyond the stream: shrinking a file frees every block
// past its end, held ones too, on any file system.
void TrackCaptureSession::releaseReserve()
{
    if (m_fd < 0 || m_reservedEnd <= 0)
        return;
    if (::ftruncate(m_fd, m_fileSize + 1) == 0)
        (void)::ftruncate(m_fd, m_fileSize);
    m_reservedEnd = 0;
}

void TrackCaptureSession::closeFile()
{
    if (m_fd >= 0) {
        releaseReserve();
        ::close(m_fd);
        m_fd = -1;
    }
}

TrackCaptureSession::Finished TrackCaptureSession::finish(double stopAt)
{
    Finished result;
    {
        std::lock_guard lock(m_mutex);
        // A full disk may already have ended the track earlier.
        m_stopAt = m_stopAt ? std::min(*m_stopAt, stopAt) : stopAt;
    }
    // What was captured up to the stop is still on its way from the server, seconds of
    // it on a busy machine (unless the capture is down: nothing is on its way then).
    double reached = m_capturedUntil.load();
    double movedAt = captureClockNow();
    while (reached < stopAt && !capturedError() && !captureDown()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double now = captureClockNow();
        if (const double until = m_capturedUntil.load(); until > reached) {
            reached = until;
            movedAt = now;
        } else if (now - movedAt >= stopHangSeconds) {
            break;
        }
    }
    stopKeeper();
    {
        std::lock_guard lock(m_mutex);
        m_padUntil = stopAt;
    }
    if (m_stream) {
        if (auto stopped = m_stream->stop(); !stopped)
            result.stopError = stopped.error();
        m_stream.reset();
    }
    stopThread();
    releaseReserve();

    const QString partial = TrackRecovery::partialPathFor(m_trackPath);
    result.writeError = capturedError();
    result.framesWritten = m_framesEncoded;
    if (m_framesEncoded == 0) {
        closeFile();
        ::unlink(FileIO::encodeName(partial).constData());
        m_framesKept.store(0);
        return result;
    }
    // Whatever went wrong during capture, what reached the disk becomes the track.
    // On a disk too full to hold the track file beside its stream, the stream's
    // space is given back as it is moved into the track.
    const QString folder = QFileInfo(m_trackPath).path();
    const auto roomForCopy = [&] { return freeBytes(folder) >= m_fileSize + copyMargin; };
    const auto moveIntoTrack = [&] {
        return AacTrackFile::writeFromAdts(partial, m_trackPath, m_encoder->primingFrames(), m_framesEncoded, m_fd);
    };
    const bool copy = roomForCopy();
    auto written = copy ? AacTrackFile::writeFromAdts(partial, m_trackPath, m_encoder->primingFrames(), m_framesEncoded)
                        : moveIntoTrack();
    // The other track may have taken the room meanwhile.
    if (!written && copy && !roomForCopy())
        written = moveIntoTrack();
    closeFile();
    if (written) {
        TrackRecovery::retirePartial(m_trackPath);
        result.framesWritten = written->validFrames;
    } else {
        // The stream stays on disk for the recovery at the next start.
        if (!result.writeError)
            result.writeError = written.error();
    }
    m_framesKept.store(result.framesWritten);
    return result;
}

void TrackCaptureSession::cancel()
{
    stopKeeper();
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    stopThread();
    closeFile();
    ::unlink(FileIO::encodeName(TrackRecovery::partialPathFor(m_trackPath)).constData());
}

