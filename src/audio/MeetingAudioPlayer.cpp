#include "MeetingAudioPlayer.h"

#include "AudioBackgroundCall.h"
#include "clock/Clock.h"
#include "platform/PulsePlayback.h"
#include "store/FileIO.h"

#include <algorithm>
#include <cmath>
#include <tuple>

MeetingAudioPlayer::MeetingAudioPlayer(std::shared_ptr<AudioPlaybackBackend> output, QObject* parent)
    : QObject(parent), m_backend(output ? std::move(output) : std::make_shared<PulsePlaybackBackend>())
{
    m_target->player = this;
    // The timer is the player's own child: it never outlives or keeps the player.
    m_timer.setInterval(refreshMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &MeetingAudioPlayer::refreshPosition);
}

MeetingAudioPlayer::~MeetingAudioPlayer()
{
    m_timer.stop();
    // An output still connecting is not waited for: from now on it renders silence
    // and tells nobody, and it is stopped wherever its connection ends.
    {
        const std::lock_guard lock(m_target->mutex);
        m_target->player = nullptr;
    }
    dropOutput();
}

static float clampVolume(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 1.f; }

void MeetingAudioPlayer::setMicrophoneVolume(float volume)
{
    volume = clampVolume(volume);
    m_engine.setVolume(PlaybackTrack::microphone, volume);
    if (volume != m_microphoneVolume) {
        m_microphoneVolume = volume;
        emit microphoneVolumeChanged(volume);
    }
}

void MeetingAudioPlayer::setSystemVolume(float volume)
{
    volume = clampVolume(volume);
    m_engine.setVolume(PlaybackTrack::systemAudio, volume);
    if (volume != m_systemVolume) {
        m_systemVolume = volume;
        emit systemVolumeChanged(volume);
    }
}

void MeetingAudioPlayer::setPlaybackRate(float rate)
{
    rate = std::isfinite(rate) ? std::clamp(rate, minimumRate, maximumRate) : 1.0f;
    m_engine.setRate(rate);
    if (rate != m_playbackRate) {
        m_playbackRate = rate;
        emit playbackRateChanged(rate);
    }
}

Expected<void, StoreError> MeetingAudioPlayer::load(const Meeting& meeting, const MeetingStore& store, bool forceReload)
{
    if (!forceReload && m_loadedMeetingID == meeting.id)
        return {};
    return load(meeting, std::move(*openTracks(meeting, store)));
}

std::shared_ptr<MeetingAudioPlayer::OpenedTracks> MeetingAudioPlayer::openTracks(const Meeting& meeting,
                                                                                  const MeetingStore& store)
{
    auto opened = std::make_shared<OpenedTracks>();
    const std::tuple<std::unique_ptr<AudioFileReader>*, QString*, const std::optional<QString>*> tracks[] = {
        {&opened->microphone, &opened->microphonePath, &meeting.microphoneFileName},
        {&opened->systemAudio, &opened->systemAudioPath, &meeting.systemAudioFileName},
    };
    for (const auto& [reader, openedPath, name] : tracks) {
        if (!name->has_value())
            continue;
        auto url = store.fileURL(**name, meeting);
        if (!url) {
            opened->error = url.error();
            return opened;
        }
        const QString path = url->toLocalFile();
        // Asked by the name's own bytes: a folder named in another encoding keeps its tracks.
        const auto type = FileIO::entryType(path, {});
        if (!type || *type != FileIO::EntryType::regularFile)
            continue;
        // A file that cannot be read is a silent track.
        if (auto r = AudioFileReader::open(path, MeetingPlaybackEngine::trackFormat())) {
            *reader = std::move(*r);
            *openedPath = path;
        }
    }
    return opened;
}

Expected<void, StoreError> MeetingAudioPlayer::load(const Meeting& meeting, OpenedTracks tracks)
{
    // As stop(), with one flush of the output instead of two: each waits for the
    // sound server, and what renders until the one below is thrown away there.
    if (m_output && m_isPlaying)
        m_output->setPaused(true);
    m_engine.clear();
    forgetMeeting();
    m_loadedMeetingID = meeting.id;
    m_microphoneOffset = meeting.microphoneStartOffset;
    m_systemOffset = meeting.systemAudioStartOffset;

    // A header may claim any length (a FLAC's sample count, say). The meeting's own
    // length was measured from its audio (decoded at import, counted while
    // recording): a track claiming to run well past it is taken to end with it, and
    // what its file really holds is then measured aside.
    m_meetingLength = meeting.duration(Clock::now());
    const bool lengthKnown = meeting.endedAt && m_meetingLength > 0;
    constexpr double headerSlack = 1.0;
    const std::tuple<PlaybackTrack, std::unique_ptr<AudioFileReader>*, const QString*> opened[] = {
        {PlaybackTrack::microphone, &tracks.microphone, &tracks.microphonePath},
        {PlaybackTrack::systemAudio, &tracks.systemAudio, &tracks.systemAudioPath},
    };
    for (const auto& [track, reader, path] : opened) {
        if (!*reader)
            continue;
        const double offset = track == PlaybackTrack::microphone ? m_microphoneOffset : m_systemOffset;
        const double claimed = (*reader)->duration();
        const double room = std::max(0.0, m_meetingLength - std::max(0.0, offset));
        const bool doubtful = lengthKnown && room > 0 && (!std::isfinite(claimed) || claimed > room + headerSlack);
        const std::optional<double> length = doubtful ? std::optional(room) : std::nullopt;
        m_trackEnds[int(track)] = offset + length.value_or(claimed);
        m_engine.setTrack(track, std::move(*reader), offset, length);
        if (doubtful && !path->isEmpty())
            measureTrack(track, *path);
    }
    // The tracks opened before a refused name are kept, as they were opened.
    if (tracks.error) {
        if (m_output)
            m_output->discardBuffered([this] { m_engine.resetTo(0); });
        return unexpected(*tracks.error);
    }
    m_engine.setVolume(PlaybackTrack::microphone, m_microphoneVolume);
    m_engine.setVolume(PlaybackTrack::systemAudio, m_systemVolume);
    m_engine.setRate(m_playbackRate);
    updateDuration();
    setCurrentTime(0);
    if (m_output)
        m_output->discardBuffered([this] { m_engine.resetTo(0); });
    else
        m_engine.resetTo(0);
    // The output is readied now, held, with the start already rendered: play()
    // then only releases it. A sound server that has been idle may still be
    // playing out what it rendered far ahead before our stream came; connected
    // early, the stream is past that by the time anyone presses play.
    if (m_engine.hasTracks() && !m_output)
        connectAhead();
    return {};
}

// Blocking: the sound server's connection and the stream's, each a few round trips.
// Runs aside; what it renders and tells reaches the player only while it exists.
std::unique_ptr<AudioPlaybackStream> MeetingAudioPlayer::connectOutput(AudioPlaybackBackend& backend,
                                                                       std::shared_ptr<OutputTarget> target,
                                                                       AudioPlaybackError* failure)
{
    auto stream = backend.createStream();
    auto started = stream->start(
        [target](float* out, qint64 frames, qint64 firstIndex) {
            const std::lock_guard lock(target->mutex);
            if (target->player)
                target->player->m_engine.render(out, frames, firstIndex);
            else
                std::fill(out, out + frames * MeetingPlaybackEngine::trackFormat().channelCount, 0.f);
        },
        [target](const AudioPlaybackError& error) {
            const std::lock_guard lock(target->mutex);
            if (MeetingAudioPlayer* player = target->player)
                QMetaObject::invokeMethod(player, [player, error] { player->outputFailed(error); }, Qt::QueuedConnection);
        });
    if (!started) {
        if (failure)
            *failure = started.error();
        return nullptr;
    }
    return stream;
}

// Connecting takes tens of milliseconds on a busy machine, and as long as its bound
// on a hung server: it is always done aside, and the stream taken on this thread
// when it is ready.
void MeetingAudioPlayer::connectAhead()
{
    if (m_connecting)
        return;
    QFuture<std::shared_ptr<Connected>> connecting = runInBackground(
        [backend = m_backend, target = m_target] {
            auto connected = std::make_shared<Connected>();
            connected->stream = connectOutput(*backend, target, &connected->failure);
            return connected;
        },
        m_backend);
    m_connecting = connecting;
    const quint64 number = ++m_connectingNumber;
    whenFinished(this, connecting, [this, number](const std::shared_ptr<Connected>&) {
        // A later load may have started another.
        if (number == m_connectingNumber)
            adoptConnected();
    });
}

// Takes the stream connected aside once it is ready. A play() waiting for it
// starts now, or is told why it cannot.
void MeetingAudioPlayer::adoptConnected()
{
    if (!m_connecting || !m_connecting->isFinished())
        return;
    const std::shared_ptr<Connected> connected = m_connecting->result();
    m_connecting.reset();
    std::unique_ptr<AudioPlaybackStream> stream = std::move(connected->stream);
    m_serverHung = !stream && connected->failure.kind == AudioPlaybackError::Kind::serverNotResponding;
    const bool waitedFor = std::exchange(m_playWhenConnected, false);
    if (!stream) {
        if (waitedFor && m_isPlaying) {
            setPlaying(false);
            m_timer.stop();
            emit playbackFailed(connected->failure.description());
        }
        return;
    }
    dropOutput();
    m_output = std::move(stream);
    // It has rendered ahead from wherever the engine was meanwhile: that goes, and
    // the next frames start at the current time.
    m_output->discardBuffered([this] { m_engine.resetTo(m_currentTime); });
    if (waitedFor && m_isPlaying) {
        m_output->setPaused(false);
        m_timer.start();
    }
}

void MeetingAudioPlayer::dropOutput()
{
    if (m_output) {
        m_output->stop();
        m_output.reset();
    }
}

void MeetingAudioPlayer::outputFailed(const AudioPlaybackError& error)
{
    if (!m_output)
        return;
    m_serverHung = error.kind == AudioPlaybackError::Kind::serverNotResponding;
    refreshPosition();
    dropOutput();
    m_timer.stop();
    setPlaying(false);
    emit playbackFailed(error.description());
}

void MeetingAudioPlayer::play()
{
    if (!m_engine.hasTracks())
        return;
    // At the end (of the timeline, or of the audio when the meeting ran longer
    // than its tracks) playing starts again from the beginning.
    if (m_duration <= m_currentTime || m_currentTime >= m_engine.audioEnd())
        seek(0);
    if (m_isPlaying)
        return;
    adoptConnected();
    if (m_output) {
        m_output->setPaused(false);
        setPlaying(true);
        m_timer.start();
        return;
    }
    // Nothing here waits for the server. A hung one is asked again aside and the
    // click told at once; otherwise playing starts when the output is connected.
    connectAhead();
    if (m_serverHung) {
        emit playbackFailed(AudioPlaybackError{AudioPlaybackError::Kind::serverNotResponding, {}}.description());
        return;
    }
    m_playWhenConnected = true;
    setPlaying(true);
}

void MeetingAudioPlayer::pause()
{
    m_playWhenConnected = false;
    if (m_output) {
        m_output->setPaused(true);
        if (m_isPlaying)
            refreshPosition();
    }
    setPlaying(false);
    m_timer.stop();
}

void MeetingAudioPlayer::stop()
{
    // The output stays connected, held and silent, for the next meeting. It is
    // held whenever nothing plays: holding it again would only wait for the server.
    if (m_output) {
        if (m_isPlaying)
            m_output->setPaused(true);
        m_output->discardBuffered([this] { m_engine.clear(); });
    } else {
        m_engine.clear();
    }
    forgetMeeting();
}

void MeetingAudioPlayer::forgetMeeting()
{
    m_playWhenConnected = false;
    ++m_loadNumber;
    m_trackEnds[0] = m_trackEnds[1] = 0;
    m_meetingLength = 0;
    m_loadedMeetingID.reset();
    m_timer.stop();
    setPlaying(false);
    setCurrentTime(0);
    setDuration(0);
}

void MeetingAudioPlayer::seek(double seconds)
{
    const double c = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, m_duration);
    setCurrentTime(c);
    if (!m_engine.hasTracks())
        return;
    if (m_output)
        m_output->discardBuffered([&] { m_engine.resetTo(c); });
    else
        m_engine.resetTo(c);
}

void MeetingAudioPlayer::refreshPosition()
{
    if (!m_output)
        return;
    const auto index = m_output->playingIndex();
    if (!index)
        return; // the server has not told its timing since the last seek
    const double end = std::min(m_engine.audioEnd(), m_duration);
    const double position = m_engine.positionAt(*index);
    if (m_isPlaying && position >= end) {
        // Both tracks have played out.
        m_output->setPaused(true);
        m_timer.stop();
        setCurrentTime(end);
        setPlaying(false);
        return;
    }
    setCurrentTime(std::clamp(position, 0.0, m_duration));
}

void MeetingAudioPlayer::setPlaying(bool playing)
{
    if (playing != m_isPlaying) {
        m_isPlaying = playing;
        emit isPlayingChanged(playing);
    }
}

void MeetingAudioPlayer::setCurrentTime(double seconds)
{
    if (seconds != m_currentTime) {
        m_currentTime = seconds;
        emit currentTimeChanged(seconds);
    }
}

void MeetingAudioPlayer::updateDuration()
{
    setDuration(std::max({m_trackEnds[0], m_trackEnds[1], m_meetingLength}));
    if (m_currentTime > m_duration)
        setCurrentTime(m_duration);
}

// Decoding a long file to its end takes a while: done aside, and the length taken
// on this thread if the same meeting is still loaded then.
void MeetingAudioPlayer::measureTrack(PlaybackTrack track, const QString& path)
{
    const quint64 number = m_loadNumber;
    QFuture<Expected<double, AudioFileError>> measuring = runInBackground(std::bind(&AudioFileReader::decodedDuration, path));
    whenFinished(this, measuring, [this, number, track](const Expected<double, AudioFileError>& held) {
        if (number != m_loadNumber || !held || !(*held > 0))
            return;
        const double offset = track == PlaybackTrack::microphone ? m_microphoneOffset : m_systemOffset;
        m_engine.setTrackLength(track, *held);
        m_trackEnds[int(track)] = offset + *held;
        updateDuration();
    });
}

void MeetingAudioPlayer::setDuration(double seconds)
{
    if (seconds != m_duration) {
        m_duration = seconds;
        emit durationChanged(seconds);
    }
}
