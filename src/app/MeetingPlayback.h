#pragma once
// The model's meeting audio player as the playback views see it: its state with
// change signals, and play, pause and seek. It forwards to the player the model
// owns, so views reach no audio service; without a player it stays silent at 0.
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

class MeetingAudioPlayer;

class MeetingPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float microphoneVolume READ microphoneVolume WRITE setMicrophoneVolume NOTIFY microphoneVolumeChanged)
    Q_PROPERTY(float systemVolume READ systemVolume WRITE setSystemVolume NOTIFY systemVolumeChanged)
    Q_PROPERTY(float playbackRate READ playbackRate WRITE setPlaybackRate NOTIFY playbackRateChanged)

public:
    explicit MeetingPlayback(MeetingAudioPlayer* player, QObject* parent = nullptr);

    bool isPlaying() const;
    double currentTime() const;
    double duration() const;
    float microphoneVolume() const;
    float systemVolume() const;
    float playbackRate() const;
    void setMicrophoneVolume(float volume);
    void setSystemVolume(float volume);
    void setPlaybackRate(float rate);

    std::optional<QUuid> loadedMeetingID() const;
    bool hasMicrophoneTrack() const;
    bool hasSystemTrack() const;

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
    QPointer<MeetingAudioPlayer> m_player;
};
