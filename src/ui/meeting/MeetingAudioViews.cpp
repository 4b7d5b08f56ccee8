/*
 * Builds the widgets for hearing a meeting's two audio tracks: a row per track with its volume,
 * the tab that stacks both rows, and the bar that plays, seeks and sets the speed. What the user
 * does goes straight to the MeetingPlayback passed in; its change signals lead back to the show
 * methods, which read the value again and put it in the widgets. Sliders and the speed menu have
 * their signals blocked while written, so a report does not return to the player as a command. The
 * player is held by reference and must outlive these widgets. The rows, the tab and the bar set
 * their colours again when the appearance changes.
 */
#include "MeetingAudioViews.h"
#include "kit/WheelGuard.h"

#include "app/MeetingPlayback.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "kit/ViewKit.h"
#include "text/DurationFormatter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr int volumeSteps = 1000; // a slider position per thousandth: no visible steps

// Takes the colour from the palette at each call, so a repaint is enough to follow a new
// appearance. The painter is a local that ends on return, which lets a caller paint on the same
// widget afterwards. To be called from within a paintEvent.
void fillRounded(QWidget* widget, const QRectF& box, double radius, double opacity)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ShellLook::palette().secondaryText;
    fill.setAlphaF(opacity);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
}

// A symbol on a rounded tile filled with the secondary colour.
class SymbolTile : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The tile goes first so that the label's pixmap lands on top of it. By then fillRounded's
    // painter has ended; two painters cannot be active on one widget.
    void paintEvent(QPaintEvent* event) override
    {
        fillRounded(this, QRectF(rect()), 9, 0.09);
        QLabel::paintEvent(event);
    }
};

// The fixed width keeps the scrubber from shifting or resizing as the digits change. The clock
// starts at 0 until the bar's show methods fill it in.
QLabel* timeLabel(QWidget* parent, const QString& name)
{
    QLabel* label = ListPage::plainLabel(DurationFormatter::clock(0), ListPage::font(10), parent);
    label->setObjectName(name);
    label->setFixedWidth(48);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// TabFocus lets the keyboard reach the button with Tab, while a mouse click leaves the focus where
// it was.
QToolButton* plainButton(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(17, 17));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}
} // namespace

// ---- Track row --------------------------------------------------------------------------------

AudioTrackRow::AudioTrackRow(Track track, MeetingPlayback& player, QWidget* parent)
    : QWidget(parent), m_track(track), m_player(player)
{
    const bool mic = track == Track::microphone;
    setObjectName(mic ? QStringLiteral("microphoneTrackRow") : QStringLiteral("systemTrackRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    // Stays without a pixmap until restyle, as do the speaker and the mark below.
    m_icon = new SymbolTile(this);
    m_icon->setFixedSize(36, 36);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // "Audio del equipo": the desktop's own sound, as the recorder names it here.
    texts->addWidget(ListPage::plainLabel(mic ? QStringLiteral("Tu micrófono") : QStringLiteral("Audio del equipo"),
                                          ListPage::font(13, QFont::DemiBold), this));
    m_fileName = ListPage::plainLabel(QStringLiteral("No disponible"), ListPage::font(10), this);
    m_fileName->setObjectName(QStringLiteral("trackFileName"));
    texts->addWidget(m_fileName);
    layout->addLayout(texts);
    layout->addStretch(1);

    m_speaker = new QLabel(this);
    layout->addWidget(m_speaker);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("volumeSlider"));
    m_slider->setRange(0, volumeSteps);
    m_slider->setSingleStep(10);
    m_slider->setPageStep(100);
    m_slider->setFixedWidth(120);
    WheelGuard::install(m_slider);
    layout->addWidget(m_slider);
    m_mark = new QLabel(this);
    m_mark->setObjectName(QStringLiteral("trackMark"));
    layout->addWidget(m_mark);

    // The slider's own moves set the volume; the player's reports only move the slider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Position 250 of 1000 becomes a volume of 0.25. The track picks which of the player's two
        // volumes gets it.
        const float v = float(value) / float(volumeSteps);
        if (m_track == Track::microphone)
            m_player.setMicrophoneVolume(v);
        else
            m_player.setSystemVolume(v);
    });
    // Listens to its own track's signal alone, so a change in one volume does not touch the other
    // row.
    connect(&m_player, mic ? &MeetingPlayback::microphoneVolumeChanged : &MeetingPlayback::systemVolumeChanged, this,
            &AudioTrackRow::showVolume);
    // The signal tells of later changes; the volume the player has now must be fetched once.
    showVolume();
    m_styledDark = ShellLook::isDark();
    restyle();
}

float AudioTrackRow::volume() const
{
    return m_track == Track::microphone ? m_player.microphoneVolume() : m_player.systemVolume();
}

// Blocking the signals keeps the rounded position from being written back: a player volume of
// 0.3337 shows at 334, and unblocked that would set the volume to 0.334.
void AudioTrackRow::showVolume()
{
    const QSignalBlocker block(m_slider);
    // Rounded rather than cut off, because a float is seldom exact: 0.29f is slightly under 0.29
    // and would otherwise land on 289 instead of 290.
    m_slider->setValue(int(std::lround(double(volume()) * volumeSteps)));
}

// Sorts the track into three states, no name, named but missing, and found, and sets text and mark
// to match. The flags and the symbol must be set before restyle, which draws the mark from them.
void AudioTrackRow::setFileName(const std::optional<QString>& fileName, bool found)
{
    m_hasFile = fileName.has_value();
    // Without a name nothing can be missing, so the flag is true whatever the caller passed.
    m_fileFound = !m_hasFile || found;
    if (!m_hasFile)
        m_fileName->setText(QStringLiteral("No disponible"));
    else if (!m_fileFound)
        m_fileName->setText(*fileName + QStringLiteral(" · no se encuentra el archivo"));
    else
        m_fileName->setText(*fileName);
    m_markSymbol = !m_hasFile      ? QStringLiteral("xmark.circle")
                   : !m_fileFound ? QStringLiteral("exclamationmark.triangle")
                                  : QStringLiteral("checkmark.circle.fill");
    restyle();
}

// The symbols are pixmaps with their colour already in them, so a new appearance means making them
// again.
void AudioTrackRow::restyle()
{
    const Style::Palette p = ShellLook::palette();
    m_icon->setPixmap(Icons::icon(m_track == Track::microphone ? QStringLiteral("mic.fill")
                                                               : QStringLiteral("speaker.wave.2.fill"))
                          .pixmap(17, 17));
    m_speaker->setPixmap(Icons::tinted(QStringLiteral("speaker.fill"), p.secondaryText).pixmap(11, 11));
    // The colour follows the same three states as the symbol: secondary without a file, green when
    // found, red when missing. The constructor calls restyle before any file name is set, with the
    // symbol still empty, hence the fallback.
    m_mark->setPixmap(Icons::tinted(m_markSymbol.isEmpty() ? QStringLiteral("xmark.circle") : m_markSymbol,
                                    !m_hasFile ? p.secondaryText : m_fileFound ? ShellLook::green() : ShellLook::red())
                          .pixmap(16, 16));
    ShellLook::setTextColor(m_fileName, p.secondaryText);
}

void AudioTrackRow::paintEvent(QPaintEvent*)
{
    fillRounded(this, QRectF(rect()), 11, 0.055);
}

// Many kinds of change arrive here, such as font or enabled state; the pixmaps are rebuilt just
// for those appearanceChanged picks out.
void AudioTrackRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

// ---- Audio tab --------------------------------------------------------------------------------

AudioDetailView::AudioDetailView(const Meeting& meeting, MeetingPlayback& player, FileCheck fileFound,
                                 QWidget* parent)
    : MeetingPartView(parent), m_fileFound(std::move(fileFound))
{
    setObjectName(QStringLiteral("AudioDetailView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(ListPage::plainLabel(QStringLiteral("Pistas de audio"), ListPage::font(17, QFont::DemiBold), this));
    m_microphone = new AudioTrackRow(AudioTrackRow::Track::microphone, player, this);
    m_system = new AudioTrackRow(AudioTrackRow::Track::system, player, this);
    layout->addWidget(m_microphone);
    layout->addWidget(m_system);
    m_caption = ListPage::plainLabel(
        QStringLiteral("Las pistas se guardan separadas para distinguir «Yo» y «Otros» durante la transcripción."),
        ListPage::font(10), this);
    m_caption->setWordWrap(true);
    layout->addWidget(m_caption);
    layout->addStretch(1);
    m_styledDark = ShellLook::isDark();
    ShellLook::setTextColor(m_caption, ShellLook::palette().secondaryText);
    // Must follow the creation of both rows, which it fills. Called from a constructor, the
    // virtual method resolves to this class's own version.
    setMeeting(meeting);
}

void AudioDetailView::setMeeting(const Meeting& meeting)
{
    // A track without a name counts as found, and so does a named one when no check was given. The
    // order of the tests matters: an empty optional must not be dereferenced, and calling an empty
    // std::function throws.
    auto found = [&](const std::optional<QString>& name) { return !name || !m_fileFound || m_fileFound(meeting, *name); };
    m_microphone->setFileName(meeting.microphoneFileName, found(meeting.microphoneFileName));
    m_system->setFileName(meeting.systemAudioFileName, found(meeting.systemAudioFileName));
}

void AudioDetailView::changeEvent(QEvent* event)
{
    MeetingPartView::changeEvent(event);
    // The rows get change events of their own and restyle themselves, which leaves the caption.
    if (ShellLook::appearanceChanged(event, m_styledDark))
        ShellLook::setTextColor(m_caption, ShellLook::palette().secondaryText);
}

// ---- Scrubber ---------------------------------------------------------------------------------

ScrubberSlider::ScrubberSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// A left press beside the handle first brings the handle under the pointer. The base class then
// finds the press on the handle and starts an ordinary drag.
void ScrubberSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            // The handle's left edge can travel the groove's width less its own, and half a handle
            // is taken off x to centre it on the pointer. With a groove of 200 from 0 and a handle
            // of 20, a press at 100 gives 90 of 180, the middle of the range. A position beyond
            // either end yields the minimum or maximum.
            const int span = std::max(1, groove.width() - handle.width());
            const int x = int(event->position().x()) - groove.left() - handle.width() / 2;
            // A user move: emits valueChanged, which seeks; the press then drags the handle from here.
            setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), x, span));
        }
    }
    QSlider::mousePressEvent(event);
}

// ---- Playback bar -----------------------------------------------------------------------------

MeetingAudioBar::MeetingAudioBar(MeetingPlayback& player, QWidget* parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("MeetingAudioBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 11, 20, 11);
    layout->setSpacing(12);

    m_back = plainButton(this, QStringLiteral("backButton"));
    m_back->setToolTip(QStringLiteral("-10 s"));
    layout->addWidget(m_back);
    m_playPause = new QToolButton(this);
    m_playPause->setObjectName(QStringLiteral("playPauseButton"));
    m_playPause->setFixedSize(31, 31);
    m_playPause->setIconSize(QSize(13, 13));
    m_playPause->setStyleSheet(QStringLiteral("QToolButton#playPauseButton { background: rgb(%1, %2, %3); border: none;"
                                              " border-radius: 15px; }")
                                   .arg(Style::blue().red())
                                   .arg(Style::blue().green())
                                   .arg(Style::blue().blue()));
    Style::ringFocusOf(m_playPause, m_playPause, 15.5 + Style::filledRingOutset, Style::filledRingOutset);
    layout->addWidget(m_playPause);
    m_forward = plainButton(this, QStringLiteral("forwardButton"));
    m_forward->setToolTip(QStringLiteral("+10 s"));
    layout->addWidget(m_forward);
    m_elapsed = timeLabel(this, QStringLiteral("elapsedTime"));
    layout->addWidget(m_elapsed);
    m_scrubber = new ScrubberSlider(this);
    m_scrubber->setObjectName(QStringLiteral("scrubber"));
    // The scale is milliseconds: a step is one second, a page the same ten seconds as the buttons.
    m_scrubber->setSingleStep(1000);
    m_scrubber->setPageStep(10000);
    layout->addWidget(m_scrubber, 1);
    m_total = timeLabel(this, QStringLiteral("totalTime"));
    layout->addWidget(m_total);
    m_speed = Kit::dropDown(this);
    m_speed->setObjectName(QStringLiteral("speedMenu"));
    m_speed->setAccessibleName(QStringLiteral("Velocidad"));
    m_speed->setFixedWidth(76);
    WheelGuard::install(m_speed);
    // Items go in the array's order, so a menu index is also an index into speeds, both when a
    // speed is picked and in showRate.
    for (const auto& speed : MeetingAudioLook::speeds)
        m_speed->addItem(QString::fromUtf8(speed.label), double(speed.rate));
    layout->addWidget(m_speed);

    // The target is not limited here: at 4 s the player is asked for -6.
    connect(m_back, &QToolButton::clicked, this, [this] { m_player.seek(m_player.currentTime() - 10); });
    connect(m_forward, &QToolButton::clicked, this, [this] { m_player.seek(m_player.currentTime() + 10); });
    // Playing is tested first, so pausing works whatever the tracks are. One track of the two is
    // enough to start.
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (m_player.isPlaying())
            m_player.pause();
        else if (!m_player.hasMicrophoneTrack() && !m_player.hasSystemTrack())
            emit playbackUnavailable();
        else
            m_player.play();
    });
    // Only the user's moves reach here: the player's reports set the value with signals blocked.
    connect(m_scrubber, &QSlider::valueChanged, this, [this](int ms) { m_player.seek(ms / 1000.0); });
    // showTime leaves a held handle alone, so on release the scrubber has to catch up with the
    // player. The slider no longer counts as down when this signal comes.
    connect(m_scrubber, &QSlider::sliderReleased, this, &MeetingAudioBar::showTime);
    // This signal comes from the user's choice and not from setCurrentIndex, so the index is that
    // of a real item.
    connect(m_speed, &QComboBox::activated, this,
            [this](int index) { m_player.setPlaybackRate(MeetingAudioLook::speeds[size_t(index)].rate); });

    connect(&m_player, &MeetingPlayback::isPlayingChanged, this, &MeetingAudioBar::showPlaying);
    connect(&m_player, &MeetingPlayback::currentTimeChanged, this, &MeetingAudioBar::showTime);
    connect(&m_player, &MeetingPlayback::durationChanged, this, &MeetingAudioBar::showDuration);
    connect(&m_player, &MeetingPlayback::playbackRateChanged, this, &MeetingAudioBar::showRate);

    m_styledDark = ShellLook::isDark();
    restyle();
    // Goes before showTime because setValue is limited to the range, which is a slider's default 0
    // to 99 until then. The play symbol was already set through restyle.
    showDuration();
    showTime();
    showRate();
}

void MeetingAudioBar::showPlaying()
{
    m_playSymbol = m_player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    m_playPause->setIcon(Icons::tinted(m_playSymbol, Qt::white));
}

// The elapsed time keeps running during a drag; just the handle waits.
void MeetingAudioBar::showTime()
{
    m_elapsed->setText(DurationFormatter::clock(m_player.currentTime()));
    // While the user holds the handle it stays where they put it.
    if (m_scrubber->isSliderDown())
        return;
    const QSignalBlocker block(m_scrubber);
    // The cap of 2e6 seconds gives 2,000,000,000 ms, which still fits in an int. A time of 83.4567
    // s becomes 83457.
    m_scrubber->setValue(int(std::llround(std::clamp(m_player.currentTime(), 0.0, 2e6) * 1000)));
}

void MeetingAudioBar::showDuration()
{
    m_total->setText(DurationFormatter::clock(m_player.duration()));
    // Must come before setRange: a shorter range can pull the value down, and that valueChanged
    // would be taken for a seek. The lower limit of one second keeps the range from being empty,
    // so a duration of 0 gives 0 to 1000.
    const QSignalBlocker block(m_scrubber);
    // At most about 24 days fit in an int of milliseconds; meetings are far shorter.
    m_scrubber->setRange(0, int(std::llround(std::clamp(std::max(m_player.duration(), 1.0), 1.0, 2e6) * 1000)));
    // The former range may have held the handle back, so its place is taken from the player again.
    m_scrubber->setValue(int(std::llround(std::clamp(m_player.currentTime(), 0.0, 2e6) * 1000)));
}

// Exact comparison works because the listed rates, such as 0.75 and 1.25, have exact binary forms.
// A rate that is not in the list leaves -1, which shows the menu with nothing selected.
void MeetingAudioBar::showRate()
{
    const QSignalBlocker block(m_speed);
    int shown = -1;
    for (size_t i = 0; i < MeetingAudioLook::speeds.size(); ++i)
        if (double(MeetingAudioLook::speeds[i].rate) == double(m_player.playbackRate()))
            shown = int(i);
    m_speed->setCurrentIndex(shown);
}

void MeetingAudioBar::restyle()
{
    m_back->setIcon(Icons::icon(QStringLiteral("gobackward.10")));
    m_forward->setIcon(Icons::icon(QStringLiteral("goforward.10")));
    // Sets the play button's icon too, which is why the constructor does not call showPlaying
    // itself.
    showPlaying();
    const QColor secondary = ShellLook::palette().secondaryText;
    ShellLook::setTextColor(m_elapsed, secondary);
    ShellLook::setTextColor(m_total, secondary);
}

void MeetingAudioBar::paintEvent(QPaintEvent*)
{
    // The bar's material: the raised surface, a little translucent over the canvas.
    QPainter painter(this);
    QColor fill = ShellLook::palette().surface;
    fill.setAlphaF(0.92);
    painter.fillRect(rect(), fill);
}

void MeetingAudioBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}
