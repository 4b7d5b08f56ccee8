/*
 * Passes reads, commands and change signals between the views and one player, keeping no playback
 * state of its own. The player is held through a QPointer, which turns null when the player is
 * destroyed, so each call tests it first: reads then fall back to fixed values and commands do
 * nothing. A setter emits nothing itself; the views hear of a change only when the player signals
 * it.
 */
#include "MeetingPlayback.h"

#include "audio/MeetingAudioPlayer.h"

MeetingPlayback::MeetingPlayback(MeetingAudioPlayer* player, QObject* parent)
    : QObject(parent)
    , m_player(player)
{
    // Without a player there is nothing to listen to, and connecting from a null sender would only
    // log warnings.
    if (!player)
        return;
    // Signal to signal: Qt drops these connections when either object is destroyed, so no
    // disconnect is needed.
    connect(player, &MeetingAudioPlayer::isPlayingChanged, this, &MeetingPlayback::isPlayingChanged);
    connect(player, &MeetingAudioPlayer::currentTimeChanged, this, &MeetingPlayback::currentTimeChanged);
    connect(player, &MeetingAudioPlayer::durationChanged, this, &MeetingPlayback::durationChanged);
    connect(player, &MeetingAudioPlayer::microphoneVolumeChanged, this, &MeetingPlayback::microphoneVolumeChanged);
    connect(player, &MeetingAudioPlayer::systemVolumeChanged, this, &MeetingPlayback::systemVolumeChanged);
    connect(player, &MeetingAudioPlayer::playbackRateChanged, this, &MeetingPlayback::playbackRateChanged);
    connect(player, &MeetingAudioPlayer::playbackFailed, this, &MeetingPlayback::playbackFailed);
}

bool MeetingPlayback::isPlaying() const { return m_player && m_player->isPlaying(); }
double MeetingPlayback::currentTime() const { return m_player ? m_player->currentTime() : 0; }
double MeetingPlayback::duration() const { return m_player ? m_player->duration() : 0; }
// Volumes and rate fall back to 1 rather than 0, so controls show unchanged loudness and normal
// speed.
float MeetingPlayback::microphoneVolume() const { return m_player ? m_player->microphoneVolume() : 1.0f; }
float MeetingPlayback::systemVolume() const { return m_player ? m_player->systemVolume() : 1.0f; }
float MeetingPlayback::playbackRate() const { return m_player ? m_player->playbackRate() : 1.0f; }

void MeetingPlayback::setMicrophoneVolume(float volume)
{
    if (m_player)
        m_player->setMicrophoneVolume(volume);
}

void MeetingPlayback::setSystemVolume(float volume)
{
    if (m_player)
        m_player->setSystemVolume(volume);
}

void MeetingPlayback::setPlaybackRate(float rate)
{
    if (m_player)
        m_player->setPlaybackRate(rate);
}

std::optional<QUuid> MeetingPlayback::loadedMeetingID() const
{
    return m_player ? m_player->loadedMeetingID() : std::nullopt;
}

bool MeetingPlayback::hasMicrophoneTrack() const { return m_player && m_player->hasMicrophoneTrack(); }
bool MeetingPlayback::hasSystemTrack() const { return m_player && m_player->hasSystemTrack(); }

void MeetingPlayback::play()
{
    if (m_player)
        m_player->play();
}

void MeetingPlayback::pause()
{
    if (m_player)
        m_player->pause();
}

void MeetingPlayback::stop()
{
    if (m_player)
        m_player->stop();
}

void MeetingPlayback::seek(double seconds)
{
    if (m_player)
        m_player->seek(seconds);
}
