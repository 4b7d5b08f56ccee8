#pragma once
// Plays a meeting's two tracks, microphone and system audio, in step as one
// conversation on the meeting's timeline (time t is t - offset inside each
// track file). One player serves the whole application; views observe its
// properties and call play, pause and seek. GUI thread only.
#include "MeetingPlaybackEngine.h"
#include "base/Expected.h"
#include "platform/AudioPlayback.h"
#include "store/MeetingStore.h"

#include <QFuture>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <memory>
#include <mutex>
#include <optional>

class MeetingAudioPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float microphoneVolume READ microphoneVolume WRITE setMicrophoneVolume NOTIFY microphoneVolumeChanged)
    Q_PROPERTY(float systemVolume READ systemVolume WRITE setSystemVolume NOTIFY systemVolumeChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)

public:
    static constexpr int refreshMilliseconds = 200;
    static constexpr float minimumRate = 0.5f;
    static constexpr float maximumRate = 2.0f;

    // Without a backend, plays through the desktop's PulseAudio server.
    explicit MeetingAudioPlayer(std::shared_ptr<AudioPlaybackBackend> output = {}, QObject* parent = nullptr);
    ~MeetingAudioPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    float microphoneVolume() const { return m_microphoneVolume; }
    float systemVolume() const { return m_systemVolume; }
    float playbackRate() const { return m_playbackRate; }
    // Volumes are kept within 0 to 1, the speed within 0.5 to 2; both apply at once
    // to what is loaded and to whatever is loaded later.
    void setMicrophoneVolume(float volume);
    void setSystemVolume(float volume);
    void setPlaybackRate(float rate);

    std::optional<QUuid> loadedMeetingID() const { return m_loadedMeetingID; }
    bool hasMicrophoneTrack() const { return m_engine.hasTrack(PlaybackTrack::microphone); }
    bool hasSystemTrack() const { return m_engine.hasTrack(PlaybackTrack::systemAudio); }

    // Loads the meeting's tracks (nothing happens when it is already loaded and
    // `forceReload` is false). A missing or unreadable file leaves that track
    // silent; a track name the store refuses is the error.
    Expected<void, StoreError> load(const Meeting& meeting, const MeetingStore& store, bool forceReload);

    // The same in two steps, so that the files are opened (read and probed, long
    // for a long track) away from the GUI thread: openTracks() is safe on any
    // thread, load() then takes what it opened, always reloading.
    struct OpenedTracks {
        std::unique_ptr<AudioFileReader> microphone;
        std::unique_ptr<AudioFileReader> systemAudio;
        QString microphonePath; // the files opened
        QString systemAudioPath;
        std::optional<StoreError> error; // a track name the store refuses
    };
    static std::shared_ptr<OpenedTracks> openTracks(const Meeting& meeting, const MeetingStore& store);
    Expected<void, StoreError> load(const Meeting& meeting, OpenedTracks tracks);
    void play();
    void pause();
    void stop();
    void seek(double seconds);

signals:
    void isPlayingChanged(bool playing);
    void currentTimeChanged(double seconds);
    void durationChanged(double seconds);
    void microphoneVolumeChanged(float volume);
    void systemVolumeChanged(float volume);
    void playbackRateChanged(float rate);
    // The sound output could not start or stopped working; playback is paused.
    void playbackFailed(const QString& description);

private:
    void refreshPosition();
    void setPlaying(bool playing);
    void setCurrentTime(double seconds);
    void setDuration(double seconds);
    void updateDuration();
    void measureTrack(PlaybackTrack track, const QString& path);
    void forgetMeeting();
    // What an output renders for and tells its failure to; the player leaves it
    // when it goes, so an output still connecting never reaches a player gone.
    struct OutputTarget {
        std::mutex mutex;
        MeetingAudioPlayer* player = nullptr;
    };
    static std::unique_ptr<AudioPlaybackStream> connectOutput(AudioPlaybackBackend& backend,
                                                              std::shared_ptr<OutputTarget> target,
                                                              AudioPlaybackError* failure);
    void connectAhead();
    void adoptConnected();
    void dropOutput();
    void outputFailed(const AudioPlaybackError& error);

    std::shared_ptr<AudioPlaybackBackend> m_backend;
    std::unique_ptr<AudioPlaybackStream> m_output;
    // The output being connected aside after a load; no stream when it failed.
    struct Connected {
        std::unique_ptr<AudioPlaybackStream> stream;
        AudioPlaybackError failure;
    };
    // The sound server took a connection or an operation and did not answer: play()
    // then connects only aside, so the window never waits on it again.
    bool m_serverHung = false;
    bool m_playWhenConnected = false; // play() came before the output was connected
    std::shared_ptr<OutputTarget> m_target = std::make_shared<OutputTarget>();
    std::optional<QFuture<std::shared_ptr<Connected>>> m_connecting;
    quint64 m_connectingNumber = 0; // which connection a finished one's notice is about
    MeetingPlaybackEngine m_engine;
    QTimer m_timer;

    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    float m_microphoneVolume = 1.0f;
    float m_systemVolume = 1.0f;
    float m_playbackRate = 1.0f;
    double m_microphoneOffset = 0;
    double m_systemOffset = 0;
    double m_trackEnds[2] = {0, 0}; // on the timeline, as far as known
    double m_meetingLength = 0;
    quint64 m_loadNumber = 0; // which load a finished measurement is about
    std::optional<QUuid> m_loadedMeetingID;
};
