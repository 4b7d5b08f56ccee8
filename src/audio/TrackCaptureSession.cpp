#include "TrackCaptureSession.h"

#include "AacEncoder.h"
#include "AdtsFraming.h"
#include "ChannelFolding.h"
#include "FileIO.h"
#include "TrackRecovery.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pthread.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
// Encoded audio is written out as soon as it is made (a killed process loses only
// what the server and the encoder still hold), and forced to the disk on this
// steady cadence, which bounds what a power cut can take. Each sync costs a
// journal commit; twice a second keeps that a small part of a recording's CPU.
constexpr double syncInterval = 0.5;
constexpr double stopCatchUpLimit = 3.0;   // how long finish() waits for the last blocks (a loaded machine delays them)
constexpr double maxGapFill = 10.0;        // silence put in for lost audio, at most
// Some outputs hand their sound on in pieces of a few milliseconds; waking the
// encoder for each would cost more than the encoding. It is woken once this much
// has come (a killed process loses no more than a usual block).
constexpr double encodeBatch = 0.1;
// Room beyond the stream's size for writing the track file beside it (headers,
// the packet table, the file system's own blocks).
constexpr qint64 copyMargin = 256 * 1024;

qint64 freeBytes(const QString& folder)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::numeric_limits<qint64>::max(); // unknown: try the plain copy
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

bool outOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }
} // namespace

TrackCaptureSession::TrackCaptureSession(AudioCaptureBackend& backend, AudioCaptureDevice device, QString trackPath,
                                         TrackFileKind kind)
    : m_backend(backend), m_device(device), m_trackPath(std::move(trackPath)), m_kind(kind)
{
}

TrackCaptureSession::~TrackCaptureSession()
{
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
    m_stream = m_backend.createStream(m_device);
    auto format = m_stream->start([this](const AudioBlock& b) { onBlock(b); },
                                  [this](const AudioCaptureError& e) {
                                      // What was captured before the break still goes into the file.
                                      {
                                          std::lock_guard lock(m_mutex);
                                          if (m_streamFailure)
                                              return;
                                          m_streamFailure = e.lossDescription();
                                      }
                                      if (m_onCaptureLoss) {
                                          const double until = m_capturedUntil.load();
                                          m_onCaptureLoss(TrackCaptureLoss{e, until > 0 ? until : captureClockNow()});
                                      }
                                  });
    if (!format) {
        m_stream.reset();
        return unexpected(TrackStartError{format.error(), {}});
    }
    m_format = *format;

    // As every library file: owner-only, never through a link, only a regular file.
    const QFileInfo partial(TrackRecovery::partialPathFor(m_trackPath));
    auto opened = FileIO::openForWriting(partial.absolutePath(), partial.fileName());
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
        QFile::remove(partial.absoluteFilePath());
        return unexpected(TrackStartError{std::nullopt, QStringLiteral("No se pudo crear el archivo de audio: ")
                                                            + QString::fromLocal8Bit(std::strerror(ENOSPC))});
    }
    // The stream's folder entry must survive a power cut too.
    if (const int dirFd = ::open(QFile::encodeName(QFileInfo(m_trackPath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    m_nextSync = captureClockNow() + syncInterval;
    m_thread = std::thread([this] { encoderLoop(); });
    return {};
}

// Capture thread: copy and hand over, nothing more.
void TrackCaptureSession::onBlock(const AudioBlock& block)
{
    Chunk chunk;
    chunk.frames = block.frames;
    chunk.time = block.captureTime;
    if (block.samples)
        chunk.samples.assign(block.samples, block.samples + block.frames * m_format.channelCount());
    bool batchReady;
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstCaptureTime)
            m_firstCaptureTime = block.captureTime;
        m_queuedFrames += block.frames;
        m_queue.push_back(std::move(chunk));
        batchReady = batchReadyLocked();
    }
    m_capturedUntil.store(block.captureTime + double(block.frames) / m_format.sampleRate);
    // What came is encoded and written at once, so that a crash finds it on disk.
    if (batchReady)
        m_wake.notify_one();
}

bool TrackCaptureSession::batchReadyLocked() const
{
    return double(m_queuedFrames) >= encodeBatch * m_format.sampleRate;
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
    return m_capturedError ? m_capturedError : m_streamFailure;
}

std::optional<QString> TrackCaptureSession::captureLoss() const
{
    std::lock_guard lock(m_mutex);
    return m_streamFailure;
}

void TrackCaptureSession::setCapturedError(const QString& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_capturedError)
        m_capturedError = text;
}

void TrackCaptureSession::encoderLoop()
{
    // Named, so that a profiler or top tells the two tracks' encoding apart.
    pthread_setname_np(pthread_self(), m_kind == TrackFileKind::microphone ? "encode-mic" : "encode-system");
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The time-out keeps the sync cadence when no block comes (a stalled server).
        m_wake.wait_for(lock, std::chrono::duration<double>(syncInterval), [&] { return m_closing || batchReadyLocked(); });
        std::deque<Chunk> work;
        work.swap(m_queue);
        m_queuedFrames = 0;
        const bool closing = m_closing;
        lock.unlock();
        for (const Chunk& c : work)
            encodeChunk(c);
        if (closing) {
            bool writable;
            {
                std::lock_guard guard(m_mutex);
                writable = !m_capturedError;
            }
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
        const double now = captureClockNow();
        const bool sync = now >= m_nextSync;
        if (sync) // on the cadence, not "an interval after the last one": no drift
            m_nextSync = std::max(m_nextSync + syncInterval, now + syncInterval / 2);
        writeOut(sync);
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
            Chunk gap;
            gap.time = *m_nextTime;
            gap.frames = qint64(std::llround(std::min(jump, maxGapFill) * rate));
            m_nextTime = incoming.time;
            if (gap.frames > 0)
                encodeSpan(gap);
        } else if (jump < -0.5 / rate) {
            const qint64 overlap = std::min(incoming.frames, qint64(std::llround(-jump * rate)));
            if (overlap >= incoming.frames)
                return;
            Chunk rest;
            rest.time = incoming.time + double(overlap) / rate;
            rest.frames = incoming.frames - overlap;
            if (!incoming.samples.empty())
                rest.samples.assign(incoming.samples.begin() + overlap * m_format.channelCount(), incoming.samples.end());
            m_nextTime = rest.time + double(rest.frames) / rate;
            encodeSpan(rest);
            return;
        }
    }
    m_nextTime = incoming.time + double(incoming.frames) / rate;
    encodeSpan(incoming);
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
    const float* in = chunk.samples.empty() ? nullptr : chunk.samples.data() + from * m_format.channelCount();
    foldChannels(in, to - from, m_format.channels, AacTrackFile::channels(m_kind), m_folded);
    auto encoded = m_encoder->encode(m_folded.data(), to - from, [this](const uint8_t* d, int n) {
        AdtsFraming::appendFrame(m_pending, d, n, AacTrackFile::sampleRate, AacTrackFile::channels(m_kind));
    });
    if (!encoded) {
        setCapturedError(encoded.error());
        return;
    }
    m_framesEncoded += to - from;
}

// The track holds diskReserve bytes of the disk beyond its stream, topped up before
// every write. When the disk can no longer give that, it is full: the recording
// stops with everything captured so far still fitting in what is held, and the
// held space, given back at the stop, is room for the track file and the meeting.
bool TrackCaptureSession::keepReserve()
{
    if (m_reservedEnd < 0)
        return true;
    const qint64 end = m_fileSize + diskReserve;
    if (m_reservedEnd >= end)
        return true;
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
    m_pending.clear();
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
        m_wake.notify_one();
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
    // What was captured just before the stop is still on its way from the server.
    const double deadline = captureClockNow() + stopCatchUpLimit;
    while (m_capturedUntil.load() < stopAt && captureClockNow() < deadline && !capturedError())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        QFile::remove(partial);
        m_framesKept.store(0);
        return result;
    }
    // Whatever went wrong during capture, what reached the disk becomes the track.
    // On a disk too full to hold the track file beside its stream, the stream's
    // space is given back as it is moved into the track.
    const QString folder = QFileInfo(m_trackPath).absolutePath();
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
    if (m_stream) {
        m_stream->stop();
        m_stream.reset();
    }
    stopThread();
    closeFile();
    QFile::remove(TrackRecovery::partialPathFor(m_trackPath));
}
