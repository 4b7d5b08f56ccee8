#pragma once
// The views around the model's one meeting audio player: the audio tab (the two
// tracks, a volume each) and the playback bar below the detail screen. They show
// the player's state as its signals report it and call it; they keep nothing.
#include "MeetingDetailContext.h"

#include <QSlider>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class MeetingPlayback;
class QComboBox;
class QLabel;
class QToolButton;

namespace MeetingAudioLook {
struct Speed {
    const char* label;
    float rate;
};
// The speed menu, in menu order.
inline constexpr std::array<Speed, 5> speeds = {{{"0,75×", 0.75f}, {"1×", 1.0f}, {"1,25×", 1.25f}, {"1,5×", 1.5f}, {"2×", 2.0f}}};
} // namespace MeetingAudioLook

// One track of the audio tab: icon, name, file name or "No disponible", a volume
// slider (0 to 1, usable with or without the track) and the availability mark.
class AudioTrackRow : public QWidget {
    Q_OBJECT
public:
    enum class Track { microphone, system };

    AudioTrackRow(Track track, MeetingPlayback& player, QWidget* parent = nullptr);
    // `found` false: the meeting names the file but it is not on disk.
    void setFileName(const std::optional<QString>& fileName, bool found = true);

    QSlider* volumeSlider() const { return m_slider; }
    QLabel* fileNameLabel() const { return m_fileName; }
    // "checkmark.circle.fill", "xmark.circle", or "exclamationmark.triangle" for a named file that is missing.
    QString markSymbol() const { return m_markSymbol; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    float volume() const;
    void showVolume();
    void restyle();

    Track m_track;
    MeetingPlayback& m_player;
    QLabel* m_icon;
    QLabel* m_fileName;
    QLabel* m_speaker;
    QSlider* m_slider;
    QLabel* m_mark;
    QString m_markSymbol;
    bool m_hasFile = false;
    bool m_fileFound = true;
    std::optional<bool> m_styledDark;
};

class AudioDetailView : public MeetingPartView {
    Q_OBJECT
public:
    // Whether a track file the meeting names is on disk.
    using FileCheck = std::function<bool(const Meeting& meeting, const QString& fileName)>;

    AudioDetailView(const Meeting& meeting, MeetingPlayback& player, FileCheck fileFound = {},
                    QWidget* parent = nullptr);
    void setMeeting(const Meeting& meeting) override;

    AudioTrackRow* microphoneRow() const { return m_microphone; }
    AudioTrackRow* systemRow() const { return m_system; }

protected:
    void changeEvent(QEvent* event) override;

private:
    FileCheck m_fileFound;
    AudioTrackRow* m_microphone;
    AudioTrackRow* m_system;
    QLabel* m_caption;
    std::optional<bool> m_styledDark;
};

// The scrubber: milliseconds of the player's timeline. A click on the groove
// jumps there (and may go on as a drag).
class ScrubberSlider : public QSlider {
    Q_OBJECT
public:
    explicit ScrubberSlider(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class MeetingAudioBar : public QWidget {
    Q_OBJECT
public:
    explicit MeetingAudioBar(MeetingPlayback& player, QWidget* parent = nullptr);

    QToolButton* backButton() const { return m_back; }
    QToolButton* playPauseButton() const { return m_playPause; }
    QToolButton* forwardButton() const { return m_forward; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* totalLabel() const { return m_total; }
    QSlider* scrubber() const { return m_scrubber; }
    QComboBox* speedMenu() const { return m_speed; }
    // "pause.fill" while playing, else "play.fill".
    QString playPauseSymbol() const { return m_playSymbol; }

signals:
    // Play was pressed with no track loaded: the meeting's files are missing or unreadable.
    void playbackUnavailable();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showPlaying();
    void showTime();
    void showDuration();
    void showRate();
    void restyle();

    MeetingPlayback& m_player;
    QToolButton* m_back;
    QToolButton* m_playPause;
    QToolButton* m_forward;
    QLabel* m_elapsed;
    ScrubberSlider* m_scrubber;
    QLabel* m_total;
    QComboBox* m_speed;
    QString m_playSymbol;
    std::optional<bool> m_styledDark;
};
