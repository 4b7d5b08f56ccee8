// The audio tab and the playback bar over the model's one player: meetings
// without track files (the player then spans the meeting's own length and stays
// silent) and a short real track played into the test's sound server.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "app/MeetingPlayback.h"
#include "audio/AacTrackFile.h"
#include "meeting/MeetingAudioViews.h"
#include "meeting/MeetingDetailContext.h"
#include "text/DurationFormatter.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <cmath>

namespace {
// The end is derived from the start, so the meeting's length is exactly `seconds`. With no track
// files the player takes that as its duration: 1800 gives a player of 1800.0. Tests with two
// meetings pass another start so that the two don't begin at the same moment.
Meeting meetingOf(const QString& title, double seconds, double startReference = 790000000)
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(startReference));
    m.endedAt = m.startedAt.addingSeconds(seconds);
    return m;
}

// The bar alone, shown, at a width where the scrubber has room.
struct ShownBar {
    // The bar works on a player it is given by reference, so the player has to outlive this
    // struct. The tests get that by declaring the library, whose model holds the player, before
    // the bar.
    MeetingAudioBar bar;
    explicit ShownBar(MeetingPlayback& player) : bar(player)
    {
        // Size and show come before any click: the tests aim at points worked out from the
        // scrubber's real width, which is settled only once the bar is laid out.
        bar.resize(640, bar.sizeHint().height());
        bar.show();
        ViewTest::drainEvents();
    }
};

// Gives the handle's centre in the slider's own coordinates. The style option is filled by hand
// because QSlider's initStyleOption is protected. The result holds only until the value or the
// size changes, so callers ask again just before they press.
QPoint handleCenter(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// Presses, moves in four equal steps and releases. From x = 100 to x = 500 the moves land on 200,
// 300, 400 and 500. The press must hit the handle for the slider to follow, and the last move
// already reaches `to`, so the release adds no distance.
void drag(QSlider* slider, QPoint from, QPoint to)
{
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 4; ++i) {
        const QPointF at = from + (to - from) * (i / 4.0);
        // A move event has no button of its own; the left button held down goes in the next
        // argument, which is what makes this a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
}

// Writes a mono sine of 660 Hz at 48 kHz, so 3 seconds become 144000 frames, and reports whether
// the file could be written. Callers put it inside QVERIFY, because the checks that follow mean
// nothing without the file. The folder is the caller's business: the path is used as given.
bool writeTone(const QString& path, double seconds)
{
    // A fraction of a frame is cut off, not rounded.
    const qint64 frames = qint64(seconds * 48000);
    std::vector<float> pcm(static_cast<size_t>(frames));
    for (qint64 f = 0; f < frames; ++f)
        pcm[size_t(f)] = 0.3f * float(std::sin(2 * M_PI * 660 * double(f) / 48000));
    return AacTrackFile::writeFromPcm(path, pcm.data(), frames, 1, 48000, TrackFileKind::microphone).has_value();
}
} // namespace

// QTest runs the private slots in the order they are declared, each test with its rows from the
// `_data` slot of the same name. The tests build their own library, so position, speed and volumes
// don't leak from one to the next; the default locale and the light or dark look are shared by the
// whole process.
class MeetingAudioViewsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The speed labels are compared with a decimal comma ("0,75×"),
    // which is how this locale writes numbers.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void barWithoutTrackFiles();
    void scrubberSeeksOnUserMovesOnly();
    void nothingLoaded();
    void timeTexts_data();
    void timeTexts();
    void speedPersistsAcrossMeetings();
    void trackRows_data();
    void trackRows();
    void volumeSliderChangesOnlyItsVolume();
    void missingFilesAreSaid();
    void playingARealTrack();
    void pictures_data();
    void pictures();
};

// Walks the skip buttons against both ends of a half-hour meeting, then shows that play is refused
// without any side effect. The controls stay enabled although there is nothing to hear, because
// the position can still be moved.
void MeetingAudioViewsTest::barWithoutTrackFiles()
{
    const Meeting m = meetingOf(QStringLiteral("Sin pistas"), 1800);
    ViewLibrary lib({m});
    // Selecting is what loads the meeting into the player, so it has to come before the duration
    // is read.
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    QCOMPARE(player.duration(), 1800.0);
    ShownBar shown(player);
    MeetingAudioBar& bar = shown.bar;
    QCOMPARE(bar.totalLabel()->text(), QStringLiteral("30:00"));
    // The scrubber counts whole milliseconds: 1800 s is 1,800,000 steps.
    QCOMPARE(bar.scrubber()->maximum(), 1800000);
    for (QWidget* control : std::initializer_list<QWidget*>{bar.backButton(), bar.playPauseButton(), bar.forwardButton(),
                                                            bar.scrubber(), bar.speedMenu()})
        QVERIFY(control->isEnabled());

    // Ten seconds back from 4 would be -6, so this shows the step being held at 0.
    player.seek(4);
    ViewTest::click(bar.backButton());
    QCOMPARE(player.currentTime(), 0.0);
    QCOMPARE(bar.elapsedLabel()->text(), QStringLiteral("00:00"));
    // Ten seconds on from 1795 would be 1805; the player stops at 1800, and the scrubber must
    // stand at its own maximum with it.
    player.seek(1795);
    QCOMPARE(bar.elapsedLabel()->text(), QStringLiteral("29:55"));
    ViewTest::click(bar.forwardButton());
    QCOMPARE(player.currentTime(), 1800.0);
    QCOMPARE(bar.scrubber()->value(), 1800000);
    // Neither end gets in the way here, so 1800 to 1790 pins the size of the step at ten seconds.
    ViewTest::click(bar.backButton());
    QCOMPARE(player.currentTime(), 1790.0);

    // Nothing to play: the button does nothing and keeps its symbol.
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("play.fill"));
    ViewTest::click(bar.playPauseButton());
    QVERIFY(!player.isPlaying());
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("play.fill"));
    // Still where the last step back left it: the refused play did not rewind or move anything.
    QCOMPARE(player.currentTime(), 1790.0);
}

// Separates the two directions between player and slider. Changes made by the player are only
// displayed, while changes made with the mouse become seeks. Mixing them up would make each report
// of the time seek the player again.
void MeetingAudioViewsTest::scrubberSeeksOnUserMovesOnly()
{
    const Meeting m = meetingOf(QStringLiteral("Arrastre"), 600);
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    ShownBar shown(player);
    QSlider* scrubber = shown.bar.scrubber();

    // The player's own moves only move the slider: one report, no seek back.
    QSignalSpy times(&player, &MeetingPlayback::currentTimeChanged);
    // 123.456 s is a whole number of milliseconds, so the slider can be compared exactly. The spy
    // is made before the seek and would count a second report if the slider answered with a seek
    // of its own. The clock text drops the fraction, giving 02:03.
    player.seek(123.456);
    QCOMPARE(times.count(), 1);
    QCOMPARE(scrubber->value(), 123456);
    QCOMPARE(shown.bar.elapsedLabel()->text(), QStringLiteral("02:03"));

    // A drag while paused moves the position at every step and stays paused.
    times.clear();
    // Asked for only now, because the seek above moved the handle to about a fifth of the groove.
    // A press beside it would be a groove click and not the start of a drag.
    const QPoint from = handleCenter(scrubber);
    const QPoint to(scrubber->width() * 3 / 4, from.y());
    drag(scrubber, from, to);
    // The drag sends four moves; two reports are enough to tell a position that follows the hand
    // from one that is set once on release.
    QVERIFY(times.count() >= 2);
    QVERIFY(!player.isPlaying());
    // Three quarters of 600 s is 450. The wide window allows for the handle's width and the
    // style's margins, which shift the exact value.
    QVERIFY(player.currentTime() > 300 && player.currentTime() < 600);
    // The same rounding to milliseconds as the bar's, so the slider and the player must agree to
    // the step.
    QCOMPARE(scrubber->value(), int(std::llround(player.currentTime() * 1000)));
    QCOMPARE(shown.bar.elapsedLabel()->text(), DurationFormatter::clock(player.currentTime()));

    // A click on the groove jumps there.
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 4, from.y()));
    // A quarter of the width is about 150 s, well away from the 450 or so where the drag ended, so
    // staying put cannot pass for a jump.
    QVERIFY(player.currentTime() > 60 && player.currentTime() < 240);
    QVERIFY(!player.isPlaying());
}

// With no meeting the player's duration is zero. The controls may still be used, but each seek is
// held at 0 and the slider has to come back with it.
void MeetingAudioViewsTest::nothingLoaded()
{
    ViewLibrary lib;
    MeetingPlayback& player = lib.model->audioPlayer();
    ShownBar shown(player);
    QCOMPARE(shown.bar.scrubber()->minimum(), 0);
    // The range is max(duration, 1.0) * 1000, so a duration of zero still gives 1000 steps and the
    // slider never has an empty range.
    QCOMPARE(shown.bar.scrubber()->maximum(), 1000);
    QCOMPARE(shown.bar.elapsedLabel()->text(), QStringLiteral("00:00"));
    QCOMPARE(shown.bar.totalLabel()->text(), QStringLiteral("00:00"));
    ViewTest::click(shown.bar.forwardButton());
    // On that range the click would mean about 750. The player holds it at 0, and the slider must
    // not stay where the mouse put it.
    QTest::mouseClick(shown.bar.scrubber(), Qt::LeftButton, {}, QPoint(shown.bar.scrubber()->width() * 3 / 4, 8));
    QCOMPARE(player.currentTime(), 0.0);
    QCOMPARE(shown.bar.scrubber()->value(), 0);
}

// The rows cover the clock's edges. 3725 s is 1 h, 2 min and 5 s, so the hour part appears; 59.9 s
// is cut to 00:59 and not rounded up to a minute; 2700 s has no hour part.
void MeetingAudioViewsTest::timeTexts_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<QString>("total");
    QTest::newRow("over an hour") << 3725.0 << QStringLiteral("01:02:05");
    QTest::newRow("under a minute") << 59.9 << QStringLiteral("00:59");
    QTest::newRow("45 minutes") << 2700.0 << QStringLiteral("45:00");
}

void MeetingAudioViewsTest::timeTexts()
{
    QFETCH(double, length);
    QFETCH(QString, total);
    const Meeting m = meetingOf(QStringLiteral("Duración"), length);
    ViewLibrary lib({m});
    MeetingPlayback& player = lib.model->audioPlayer();
    // The bar is built before the meeting is selected, so its total and range must come from a
    // change of the player and not only from the constructor.
    ShownBar shown(player);
    lib.model->selectMeeting(m.id, false); // the bar follows the load
    QCOMPARE(shown.bar.totalLabel()->text(), total);
    // llround matters for lengths such as 59.9, whose product with 1000 need not be a whole number
    // in binary: the maximum has to be 59900, not 59899.
    QCOMPARE(shown.bar.scrubber()->maximum(), int(std::llround(std::max(length, 1.0) * 1000)));
    // At the very end both labels show the same text, since both cut the fraction in the same way.
    player.seek(length);
    QCOMPARE(shown.bar.elapsedLabel()->text(), total);
}

// The speed lives in the player, not in the bar. The test destroys one bar, loads another meeting
// and expects a new bar to find the speed that was chosen before.
void MeetingAudioViewsTest::speedPersistsAcrossMeetings()
{
    const Meeting first = meetingOf(QStringLiteral("Primera"), 600);
    const Meeting second = meetingOf(QStringLiteral("Segunda"), 900, 790100000);
    ViewLibrary lib({first, second});
    lib.model->selectMeeting(first.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    QStringList labels;
    {
        // The block ends this bar's life before the second meeting is loaded, so nothing but the
        // player can carry the speed over.
        ShownBar shown(player);
        QComboBox* speed = shown.bar.speedMenu();
        QCOMPARE(speed->width(), 76);
        for (int i = 0; i < speed->count(); ++i)
            labels << speed->itemText(i);
        QCOMPARE(labels, (QStringList{"0,75×", "1×", "1,25×", "1,5×", "2×"}));
        QCOMPARE(speed->currentText(), QStringLiteral("1×"));
        // Chosen from the keyboard, as a user would without the pop-up.
        speed->setFocus();
        // From "1×" at index 1, two presses reach index 3, "1,5×". The player has to follow the
        // keyboard without the pop-up being opened.
        QTest::keyClick(speed, Qt::Key_Down);
        QTest::keyClick(speed, Qt::Key_Down);
        QCOMPARE(player.playbackRate(), 1.5f);
        QCOMPARE(speed->currentText(), QStringLiteral("1,5×"));
        player.setPlaybackRate(0.75f); // set elsewhere: the menu follows
        QCOMPARE(speed->currentText(), QStringLiteral("0,75×"));
        // Back to a value other than the default, so that the new bar below cannot pass by simply
        // starting at 1×.
        player.setPlaybackRate(1.5f);
    }
    // The next meeting's screen builds a new bar over the same player.
    lib.model->selectMeeting(second.id, false);
    QCOMPARE(player.duration(), 900.0);
    ShownBar next(player);
    QCOMPARE(player.playbackRate(), 1.5f);
    QCOMPARE(next.bar.speedMenu()->currentText(), QStringLiteral("1,5×"));
}

void MeetingAudioViewsTest::trackRows_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("system");
    QTest::newRow("both") << true << true;
    QTest::newRow("microphone only") << true << false;
    QTest::newRow("system only") << false << true;
    QTest::newRow("none") << false << false;
}

// Builds the tab straight from a meeting and a player. No track is written to disk, yet a named
// file gets the check mark: built this way, the rows go by the names in the meeting alone.
// missingFilesAreSaid covers the route that looks at the disk.
void MeetingAudioViewsTest::trackRows()
{
    QFETCH(bool, microphone);
    QFETCH(bool, system);
    Meeting m = meetingOf(QStringLiteral("Pistas"), 600);
    if (microphone)
        m.microphoneFileName = QStringLiteral("microphone.caf");
    if (system)
        m.systemAudioFileName = QStringLiteral("system-audio.caf");
    ViewLibrary lib({m});
    AudioDetailView view(m, lib.model->audioPlayer());
    view.show();
    QStringList texts;
    // findChildren goes down through all levels, so the labels inside the two rows are collected
    // along with the tab's own.
    for (QLabel* label : view.findChildren<QLabel*>())
        texts << label->text();
    for (const char* fixed : {"Pistas de audio", "Tu micrófono", "Audio del equipo",
                              "Las pistas se guardan separadas para distinguir «Yo» y «Otros» durante la transcripción."})
        QVERIFY2(texts.contains(QString::fromUtf8(fixed)), fixed);

    const struct {
        AudioTrackRow* row;
        bool present;
        QString name;
    } rows[] = {{view.microphoneRow(), microphone, QStringLiteral("microphone.caf")},
                {view.systemRow(), system, QStringLiteral("system-audio.caf")}};
    for (const auto& r : rows) {
        QCOMPARE(r.row->fileNameLabel()->text(), r.present ? r.name : QStringLiteral("No disponible"));
        // Plain text, so a file name with characters such as < or & is shown as it is and not read
        // as markup.
        QCOMPARE(r.row->fileNameLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(r.row->markSymbol(), r.present ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"));
        // The volume can be set even for a track that the meeting doesn't have.
        QVERIFY(r.row->volumeSlider()->isEnabled());
        QCOMPARE(r.row->volumeSlider()->width(), 120);
        QCOMPARE(r.row->volumeSlider()->value(), r.row->volumeSlider()->maximum()); // 1.0 to start
    }

    // A new value of the meeting without the microphone track.
    m.microphoneFileName.reset();
    // The same view takes the new value; its rows are updated in place. For the rows of data
    // without a microphone this repeats the state already shown.
    view.setMeeting(m);
    QCOMPARE(view.microphoneRow()->fileNameLabel()->text(), QStringLiteral("No disponible"));
    QCOMPARE(view.microphoneRow()->markSymbol(), QStringLiteral("xmark.circle"));
}

// Each slider must reach its own volume and nothing else. The spies watch the values that have to
// stay still, and later a second view checks that the volumes are kept in the player.
void MeetingAudioViewsTest::volumeSliderChangesOnlyItsVolume()
{
    const Meeting m = meetingOf(QStringLiteral("Volumen"), 600);
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    // Done before the spies exist, so it isn't counted. A position other than 0 also lets an
    // unwanted rewind show up.
    player.seek(42);
    AudioDetailView view(m, player);
    view.show();
    QSignalSpy system(&player, &MeetingPlayback::systemVolumeChanged);
    QSignalSpy rate(&player, &MeetingPlayback::playbackRateChanged);
    QSignalSpy time(&player, &MeetingPlayback::currentTimeChanged);

    QSlider* mic = view.microphoneRow()->volumeSlider();
    mic->setFocus();
    QTest::keyClick(mic, Qt::Key_Home); // the slider all the way down
    QCOMPARE(player.microphoneVolume(), 0.0f);
    QCOMPARE(player.systemVolume(), 1.0f);
    QCOMPARE(player.playbackRate(), 1.0f);
    QCOMPARE(player.currentTime(), 42.0);
    // Counts can't be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(system.count() + rate.count() + time.count(), 0);
    // The sliders have 1000 steps for a volume of 1.0.
    QCOMPARE(view.systemRow()->volumeSlider()->value(), 1000);

    // A drag to the middle of the system slider, and another view over the same player.
    QSlider* sys = view.systemRow()->volumeSlider();
    drag(sys, handleCenter(sys), QPoint(sys->width() / 2, handleCenter(sys).y()));
    // The middle is about 0.5; the margin covers the handle's width, as with the scrubber.
    QVERIFY(player.systemVolume() > 0.3f && player.systemVolume() < 0.7f);
    AudioDetailView other(m, player);
    // Made after the changes, so its sliders start from the player's present volumes and not from
    // 1.0.
    QCOMPARE(other.microphoneRow()->volumeSlider()->value(), 0);
    QCOMPARE(other.systemRow()->volumeSlider()->value(), int(std::lround(player.systemVolume() * 1000)));
    // Set from outside: 0.25 * 1000 moves the slider to 250, and the slider's own change must not
    // send a different volume back.
    player.setMicrophoneVolume(0.25f);
    QCOMPARE(mic->value(), 250);
    QCOMPARE(player.microphoneVolume(), 0.25f);
}

// Goes through one full playback: start, pause, run to the end, start over, and seek while
// playing. The waits depend on the sound server's pace, so they have long time limits and end as
// soon as their condition holds.
void MeetingAudioViewsTest::playingARealTrack()
{
    // Three seconds of tone on the microphone track of a meeting of two seconds.
    Meeting m = meetingOf(QStringLiteral("Con audio"), 2);
    m.microphoneFileName = QStringLiteral("microphone.caf");
    ViewLibrary lib({m});
    // The library on disk is opened once more just to learn where this meeting's track belongs.
    // The tone has to be there before selectMeeting, which is what loads it.
    const auto file = openTestLibrary(lib.data.path()).store.meetings().fileURL(*m.microphoneFileName, m);
    QVERIFY(file.has_value());
    QVERIFY(writeTone(file->toLocalFile(), 3));
    lib.model->selectMeeting(m.id, false);
    QVERIFY2(!lib.model->errorMessage(), qPrintable(lib.model->errorMessage().value_or(QString())));
    MeetingPlayback& player = lib.model->audioPlayer();
    QVERIFY(player.hasMicrophoneTrack());
    // AAC is coded in packets of 1024 frames, so the length needn't be exact: 144000 frames fill
    // 141 packets, or about 3.008 s.
    QVERIFY(std::abs(player.duration() - 3.0) < 0.1);
    ShownBar shown(player);
    MeetingAudioBar& bar = shown.bar;

    ViewTest::click(bar.playPauseButton());
    QVERIFY(player.isPlaying());
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("pause.fill"));
    // The timer's reports move the elapsed time and the scrubber, and never seek back.
    QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, 20000);
    // No events are handled between the wait's last look and this line, so the slider can be
    // compared with the player exactly.
    QCOMPARE(bar.scrubber()->value(), int(std::llround(player.currentTime() * 1000)));
    ViewTest::click(bar.playPauseButton());
    QVERIFY(!player.isPlaying());
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("play.fill"));

    // Playing on to the end: the symbol turns back by itself.
    ViewTest::click(bar.playPauseButton());
    QVERIFY(player.isPlaying());
    // Less than three seconds of tone are left here; the rest of the limit is room for a slow
    // sound server.
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("play.fill"));
    // At the end, play starts again from the start.
    ViewTest::click(bar.forwardButton());
    ViewTest::click(bar.playPauseButton());
    QVERIFY(player.isPlaying());
    QVERIFY(player.currentTime() < 1.0);
    // A click on the scrubber while playing: playback jumps there and goes on.
    QSlider* scrubber = bar.scrubber();
    QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 2, scrubber->height() / 2));
    QVERIFY(player.isPlaying());
    // Half of three seconds is 1.5. The margin covers the handle's width and the playback that
    // goes on between the click and the check.
    QVERIFY2(std::abs(player.currentTime() - 1.5) < 0.4, qPrintable(QString::number(player.currentTime())));
    QCOMPARE(bar.playPauseSymbol(), QStringLiteral("pause.fill"));
    // Stops the sound before the bar and the library are destroyed.
    player.pause();
}

void MeetingAudioViewsTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Only checks that the pictures could be saved. The values are chosen to fill the views: a length
// with an hour part, a position part of the way along, a speed other than 1×, and one track
// present beside one that isn't.
void MeetingAudioViewsTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    Meeting m = meetingOf(QStringLiteral("Foto"), 3725);
    m.microphoneFileName = QStringLiteral("microphone.caf");
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    player.seek(1234);
    player.setPlaybackRate(1.25f);

    AudioDetailView tab(m, player);
    tab.resize(646, tab.sizeHint().height());
    tab.show();
    ShownBar shown(player);
    // Replaces the width of 640 that ShownBar set.
    shown.bar.resize(690, shown.bar.sizeHint().height());
    ViewTest::drainEvents();
    const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
    QVERIFY(UiTest::savePicture(tab, QStringLiteral("audio_tab") + suffix));
    QVERIFY(UiTest::savePicture(shown.bar, QStringLiteral("audio_bar") + suffix));
    player.setPlaybackRate(1.0f);
    // The look belongs to the whole application, so the light one is put back for what runs next.
    UiTest::applyLook(false);
}

// Builds the tab and the bar through their factories, which are given the whole model. That is how
// a row can tell a named file from one that exists, and how the bar can leave a notice when there
// is nothing to play.
void MeetingAudioViewsTest::missingFilesAreSaid()
{
    // The microphone file is named but gone; the system track is on disk.
    Meeting m = meetingOf(QStringLiteral("Pistas perdidas"), 60);
    m.microphoneFileName = QStringLiteral("microphone.m4a");
    m.systemAudioFileName = QStringLiteral("system-audio.m4a");
    Meeting gone = meetingOf(QStringLiteral("Sin archivos"), 60, 790100000);
    gone.microphoneFileName = QStringLiteral("microphone.m4a");
    ViewLibrary lib({m, gone});
    const auto url = lib.model->libraryStore()->meetings().fileURL(*m.systemAudioFileName, m);
    QVERIFY(url);
    // Only the system track is written, so one row of the same tab must warn while the other shows
    // its check mark.
    QVERIFY(writeTone(url->toLocalFile(), 1));

    // Declared before the tab that is built with it, so it is destroyed after the tab.
    MeetingEditTexts texts(m);
    std::unique_ptr<MeetingPartView> tab(makeMeetingTabView(MeetingDetailTab::audio, *lib.model, m, texts, nullptr));
    auto* audio = qobject_cast<AudioDetailView*>(tab.get());
    QVERIFY(audio);
    QCOMPARE(audio->microphoneRow()->markSymbol(), QStringLiteral("exclamationmark.triangle"));
    QVERIFY(audio->microphoneRow()->fileNameLabel()->text().contains(QStringLiteral("no se encuentra el archivo")));
    QCOMPARE(audio->systemRow()->markSymbol(), QStringLiteral("checkmark.circle.fill"));
    QCOMPARE(audio->systemRow()->fileNameLabel()->text(), QStringLiteral("system-audio.m4a"));

    // Play with nothing to play says why, and plays nothing.
    lib.model->selectMeeting(gone.id, false);
    std::unique_ptr<QWidget> bar(makeMeetingAudioBar(*lib.model, nullptr));
    bar->resize(640, bar->sizeHint().height());
    bar->show();
    // The factory hands back a plain QWidget pointer. static_cast checks nothing, so the widget
    // behind it has to be a MeetingAudioBar.
    ViewTest::click(static_cast<MeetingAudioBar*>(bar.get())->playPauseButton());
    QVERIFY(!lib.model->audioPlayer().isPlaying());
    QVERIFY(lib.model->noticeMessage());
    QVERIFY(lib.model->noticeMessage()->startsWith(QStringLiteral("No se puede reproducir")));

    // With a track to play there is no such notice.
    lib.model->setNoticeMessage(std::nullopt);
    // The bar made for the other meeting is kept: it follows the player to the newly loaded one.
    lib.model->selectMeeting(m.id, false);
    QVERIFY(lib.model->audioPlayer().hasSystemTrack());
    ViewTest::click(static_cast<MeetingAudioBar*>(bar.get())->playPauseButton());
    QVERIFY(!lib.model->noticeMessage());
    lib.model->audioPlayer().pause();
}

QTEST_MAIN(MeetingAudioViewsTest)
#include "tst_meeting_audio_views.moc"
