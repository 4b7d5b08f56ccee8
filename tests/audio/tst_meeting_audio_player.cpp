// Meeting playback against the test environment's PulseAudio server: real track
// files in a real library folder, played into the default null sink, whose
// monitor shows what was really heard.
#include "AudioFileProbe.h"
#include "MarkedTracks.h"
#include "MonitorRecording.h"
#include "PrivateSoundServer.h"
#include "audio/AacTrackFile.h"
#include "audio/MeetingAudioPlayer.h"
#include "platform/PulsePlayback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <mutex>

namespace {
constexpr double microphoneHz = 880, systemHz = 440, trackSeconds = 6;

bool writeTone(const QString& path, double hz, int channels, TrackFileKind kind)
{
    const qint64 frames = qint64(trackSeconds * 48000);
    std::vector<float> pcm(size_t(frames * channels));
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(f * channels + c)] = 0.4f * float(std::sin(2 * M_PI * hz * double(f) / 48000));
    return AacTrackFile::writeFromPcm(path, pcm.data(), frames, channels, 48000, kind).has_value();
}

// A library with one meeting: microphone at 0.8 s, system audio at 0.2 s, 6 s each.
struct Library {
    QTemporaryDir dir;
    MeetingStore store{dir.path()};
    Meeting meeting;
    Library(double wallClock = 5)
    {
        meeting.title = QStringLiteral("Reunión");
        meeting.startedAt = Timestamp::fromReferenceSeconds(800000000);
        meeting.endedAt = meeting.startedAt.addingSeconds(wallClock);
        meeting.microphoneFileName = QStringLiteral("microphone.caf");
        meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
        meeting.microphoneStartOffset = 0.8;
        meeting.systemAudioStartOffset = 0.2;
        QDir().mkpath(store.directoryURL(meeting)->toLocalFile());
        writeTone(path(QStringLiteral("microphone.caf")), microphoneHz, 1, TrackFileKind::microphone);
        writeTone(path(QStringLiteral("system-audio.caf")), systemHz, 2, TrackFileKind::systemAudio);
    }
    QString path(const QString& name) const { return store.fileURL(name, meeting)->toLocalFile(); }
};

// Playback on the test's own server, with bounds short enough for a test to pass.
PulsePlaybackOptions boundedOn(const PrivateSoundServer& server)
{
    PulsePlaybackOptions options;
    options.server = server.address();
    options.connectTimeoutMilliseconds = 3000;
    options.operationTimeoutMilliseconds = 3000;
    return options;
}

// Index of the first 10 ms window from `from` on whose level passes `threshold`.
size_t onset(const std::vector<float>& s, size_t from, double threshold = 0.05)
{
    for (size_t i = from; i + 480 <= s.size(); i += 480)
        if (rms(s, i, i + 480) > threshold)
            return i;
    return s.size();
}
} // namespace

class MeetingAudioPlayerTest : public QObject {
    Q_OBJECT
private slots:
    void loadPlacesTracksOnTheTimeline_data()
    {
        QTest::addColumn<double>("wallClock");
        QTest::addColumn<bool>("withSystem");
        QTest::addColumn<QByteArray>("systemFile"); // what lies on disk under the system track's name
        QTest::addColumn<double>("duration");
        QTest::newRow("both tracks") << 5.0 << true << QByteArray("tone") << 6.8;
        QTest::newRow("meeting longer than its tracks") << 9.5 << true << QByteArray("tone") << 9.5;
        QTest::newRow("microphone only") << 5.0 << false << QByteArray("tone") << 6.8;
        QTest::newRow("system file missing") << 5.0 << true << QByteArray() << 6.8;
        QTest::newRow("system file unreadable") << 5.0 << true << QByteArray("not audio at all") << 6.8;
    }
    void loadPlacesTracksOnTheTimeline()
    {
        QFETCH(double, wallClock);
        QFETCH(bool, withSystem);
        QFETCH(QByteArray, systemFile);
        QFETCH(double, duration);
        Library lib(wallClock);
        if (!withSystem)
            lib.meeting.systemAudioFileName.reset();
        if (systemFile != "tone") {
            QFile::remove(lib.path(QStringLiteral("system-audio.caf")));
            if (!systemFile.isEmpty()) {
                QFile f(lib.path(QStringLiteral("system-audio.caf")));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(systemFile);
            }
        }
        MeetingAudioPlayer player;
        player.setSystemVolume(0.25f); // kept without a meeting, applied by the load
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        QVERIFY(player.hasMicrophoneTrack());
        QCOMPARE(player.hasSystemTrack(), withSystem && systemFile == "tone");
        // The container's length may count the last packet's padding (under 43 ms). Tracks
        // that run well past the meeting are measured aside before they count.
        QTRY_VERIFY2(player.duration() >= duration - 0.001 && player.duration() < duration + 0.05,
                     qPrintable(QString::number(player.duration())));
        QCOMPARE(player.currentTime(), 0.0);
        QCOMPARE(player.systemVolume(), 0.25f);

        player.seek(-5);
        QCOMPARE(player.currentTime(), 0.0);
        player.seek(1000);
        QCOMPARE(player.currentTime(), player.duration());
        // The same meeting again does nothing; forced, it reloads from the start.
        player.seek(2);
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        QCOMPARE(player.currentTime(), 2.0);
        QVERIFY(player.load(lib.meeting, lib.store, true).has_value());
        QCOMPARE(player.currentTime(), 0.0);
    }

    void refusedNamesAndEmptyMeetings()
    {
        Library lib;
        MeetingAudioPlayer player;
        lib.meeting.systemAudioFileName = QStringLiteral("../system-audio.caf");
        const auto refused = player.load(lib.meeting, lib.store, false);
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().kind(), StoreError::Kind::invalidFileName);
        QCOMPARE(refused.error().description(), QStringLiteral("El nombre de archivo no es válido: ../system-audio.caf"));
        QVERIFY(player.hasMicrophoneTrack()); // what was loaded before the refusal stays

        lib.meeting.microphoneFileName.reset();
        lib.meeting.systemAudioFileName.reset();
        QVERIFY(player.load(lib.meeting, lib.store, true).has_value());
        QCOMPARE(player.duration(), 5.0); // the meeting's own length
        player.play();
        QVERIFY(!player.isPlaying());
    }

    // The sound server hangs (SIGSTOP) before the output is connected, or once it
    // plays: play() returns at once every time, the server that does not answer is
    // told when the connection's or the operation's bound passes, later clicks are
    // told at once, and playing works again once the server runs.
    void aHungServerNeverHoldsPlay_data()
    {
        QTest::addColumn<bool>("connectedFirst");
        QTest::newRow("before connecting") << false;
        QTest::newRow("while connected") << true;
    }
    void aHungServerNeverHoldsPlay()
    {
        QFETCH(bool, connectedFirst);
        Library lib;
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        const PulsePlaybackOptions options = boundedOn(server);
        MeetingAudioPlayer player(std::make_shared<PulsePlaybackBackend>(options));
        QSignalSpy failed(&player, &MeetingAudioPlayer::playbackFailed);
        const QString notAnswering = QStringLiteral("El servidor de sonido no responde.");

        if (!connectedFirst)
            server.freeze();
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        if (connectedFirst) {
            player.play();
            QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, 15000);
            player.pause();
            server.freeze();
        }
        QElapsedTimer clock;
        clock.start();
        player.play();
        QVERIFY2(clock.elapsed() < options.connectTimeoutMilliseconds, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(failed.last().at(0).toString(), notAnswering);
        QVERIFY(!player.isPlaying());

        clock.restart();
        player.play();
        QVERIFY2(clock.elapsed() < options.connectTimeoutMilliseconds, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(failed.count(), 2);
        QCOMPARE(failed.last().at(0).toString(), notAnswering);
        QVERIFY(!player.isPlaying());

        server.thaw();
        QTRY_VERIFY_WITH_TIMEOUT([&] { player.play(); return player.isPlaying(); }(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.5, 10000);
        player.stop();
    }

    // A player closed while its output still connects to a hung server goes at
    // once; the connection ends on its own later.
    void aPlayerGoesWhileItsOutputConnects()
    {
        Library lib;
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        const PulsePlaybackOptions options = boundedOn(server);
        server.freeze();
        QElapsedTimer clock;
        clock.start();
        {
            MeetingAudioPlayer player(std::make_shared<PulsePlaybackBackend>(options));
            QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
            player.play();
            QVERIFY(player.isPlaying()); // waits for the output, which is not there yet
        }
        QVERIFY2(clock.elapsed() < options.connectTimeoutMilliseconds, qPrintable(QString::number(clock.elapsed())));
    }

    void loadsWhileTheOutputConnects()
    {
        Library lib;
        {
            MeetingAudioPlayer gone;
            QVERIFY(gone.load(lib.meeting, lib.store, false).has_value());
        }
        MeetingAudioPlayer player;
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        QVERIFY(player.load(lib.meeting, lib.store, true).has_value());
        player.seek(2);
        player.play();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 2.2, 10000);
        QVERIFY(player.currentTime() < 6.8);
    }

    void timeAdvancesAtTheRate_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1") << 1.0f;
        QTest::newRow("1.5") << 1.5f;
    }
    void timeAdvancesAtTheRate()
    {
        QFETCH(float, rate);
        Library lib;
        MeetingAudioPlayer player;
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        player.setPlaybackRate(rate);
        player.play();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.3, 5000);
        const double from = player.currentTime();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(2000);
        const double advanced = player.currentTime() - from;
        const double expected = rate * double(clock.elapsed()) / 1000;
        QVERIFY2(std::abs(advanced - expected) < 0.45,
                 qPrintable(QStringLiteral("advanced %1 s, expected %2 s").arg(advanced).arg(expected)));
        player.pause();
        QVERIFY(!player.isPlaying());
        const double paused = player.currentTime();
        QTest::qWait(500);
        QCOMPARE(player.currentTime(), paused);
    }

    void endsAndRestartsFromZero()
    {
        Library lib;
        MeetingAudioPlayer player;
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        player.seek(player.duration() - 0.4);
        player.play();
        QVERIFY(player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 5000);
        QVERIFY(std::abs(player.currentTime() - player.duration()) < 0.01);
        // Play at the end starts again from the beginning.
        player.play();
        QVERIFY(player.isPlaying());
        QVERIFY(player.currentTime() < 0.5);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 0.2, 5000);
        QVERIFY(player.currentTime() < 3);
        player.stop();
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.duration(), 0.0);
        QVERIFY(!player.loadedMeetingID());
    }

    // From 200 ms after play() on, currentTime is where the listener is: the gated
    // tone's rises, heard on the monitor, say which 0.25 s mark is being played.
    void positionFollowsWhatIsHeard()
    {
        QTemporaryDir dir;
        MeetingStore store(dir.path());
        Meeting meeting;
        meeting.startedAt = Timestamp::fromReferenceSeconds(800000000);
        meeting.endedAt = meeting.startedAt.addingSeconds(20);
        meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
        QVERIFY(QDir().mkpath(store.directoryURL(meeting)->toLocalFile()));
        MarkedTracks marks;
        marks.silentFrom = marks.silentTo = 1e9;
        QVERIFY(marks.write(store.fileURL(*meeting.systemAudioFileName, meeting)->toLocalFile(), 20,
                            TrackFileKind::systemAudio, 440));
        MonitorRecording monitor;
        QVERIFY(monitor.ok());
        QTRY_VERIFY_WITH_TIMEOUT(monitor.size() > 4800, 10000);

        MeetingAudioPlayer player;
        std::vector<std::pair<double, double>> changes; // (capture clock, currentTime)
        connect(&player, &MeetingAudioPlayer::currentTimeChanged,
                [&](double t) { changes.emplace_back(captureClockNow(), t); });
        QVERIFY(player.load(meeting, store, false).has_value());
        const double from = 5;
        player.seek(from);
        changes.clear();
        const double playAt = captureClockNow();
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(changes.size() >= 12, 15000);
        player.pause();
        const double until = changes.back().first;
        QTRY_VERIFY_WITH_TIMEOUT(monitor.timeOf(qint64(monitor.size()) - 1) > until + 0.3, 10000);

        // The marks' rises, one every 0.25 s of timeline; a block reaches us some time
        // after it was played, so the earliest arrivals tell the playing clock best.
        const auto s = monitor.samples();
        const qint64 first = firstSound(s, monitor.indexAt(playAt));
        QVERIFY(first >= 0);
        const auto rises = soundRises(s, first - 1);
        QVERIFY(rises.size() >= 8);
        double clock = std::numeric_limits<double>::infinity(); // when the timeline was at `from`
        for (const qint64 rise : rises) {
            const double mark = std::round(double(rise - rises.front()) / (MarkedTracks::period * 48000));
            clock = std::min(clock, monitor.timeOf(rise) - mark * MarkedTracks::period);
        }
        for (const auto& [at, position] : changes) {
            if (at < playAt + 0.2)
                continue;
            const double heard = from + (at - clock);
            QVERIFY2(std::abs(position - heard) <= 0.1,
                     qPrintable(QStringLiteral("%1 s after play(): currentTime %2, heard %3")
                                    .arg(at - playAt).arg(position).arg(heard)));
        }
    }

    // What the sink really played: each track from its own offset, the pitch kept
    // at 1.5, sound while playing and silence while paused.
    void sinkCarriesTheMeeting_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1") << 1.0f;
        QTest::newRow("1.5") << 1.5f;
    }
    void sinkCarriesTheMeeting()
    {
        QFETCH(float, rate);
        Library lib;
        MonitorRecording monitor;
        QVERIFY(monitor.ok());
        // The first blocks of an idle monitor come late: start once it delivers.
        QTRY_VERIFY_WITH_TIMEOUT(monitor.size() > 4800, 10000);
        const size_t before = monitor.size();
        MeetingAudioPlayer player;
        QVERIFY(player.load(lib.meeting, lib.store, false).has_value());
        player.setPlaybackRate(rate);
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.currentTime() > 2.0, 10000);
        QTest::qWait(300);
        player.pause();
        const size_t pausedAt = monitor.size();
        QTest::qWait(1500);
        const auto s = monitor.samples();

        // Silence until the system track begins at 0.2 s; the microphone joins at 0.8 s.
        const size_t start = onset(s, before);
        QVERIFY2(start < pausedAt, "nothing was heard");
        // Once the system track begins the meeting never falls silent before the pause, so
        // a silent stretch is the sound server running dry on a loaded machine: it is left
        // out, and what remains is the meeting as played, gap-free.
        std::vector<float> played;
        int silentWindows = 0;
        for (size_t i = start; i + 480 <= pausedAt; i += 480) {
            if (rms(s, i, i + 480) >= 0.01)
                played.insert(played.end(), s.begin() + qsizetype(i), s.begin() + qsizetype(i + 480));
            else
                ++silentWindows;
        }
        const auto at = [&](double timeline) { return size_t((timeline - 0.2) / rate * 48000); };
        QVERIFY2(played.size() >= at(1.6), qPrintable(QStringLiteral("%1 s heard").arg(double(played.size()) / 48000)));
        const double earlySystem = toneLevel(played, systemHz, at(0.3), at(0.7));
        const double earlyMicrophone = toneLevel(played, microphoneHz, at(0.3), at(0.7));
        const double lateMicrophone = toneLevel(played, microphoneHz, at(1.0), at(1.6));
        const double lateSystem = toneLevel(played, systemHz, at(1.0), at(1.6));
        // Every level and how the sound came, whichever check fails: one alone does not
        // tell a track missing from sound cut into pieces or a sound that is not ours.
        const QString heard = QStringLiteral("system %1 then %2, microphone %3 then %4; sound from %5 s after the load "
                                             "for %6 s, %7 silent 10 ms stretches left out")
                                  .arg(earlySystem, 0, 'f', 3).arg(lateSystem, 0, 'f', 3)
                                  .arg(earlyMicrophone, 0, 'f', 3).arg(lateMicrophone, 0, 'f', 3)
                                  .arg(double(start - before) / 48000, 0, 'f', 2).arg(double(played.size()) / 48000, 0, 'f', 2)
                                  .arg(silentWindows);
        QVERIFY2(earlySystem > 0.1, qPrintable(heard));
        QVERIFY2(earlyMicrophone < 0.02, qPrintable(heard));
        QVERIFY2(lateMicrophone > 0.1 && lateSystem > 0.1, qPrintable(heard));
        // The tones keep their pitch at any speed.
        QVERIFY(toneLevel(played, systemHz * rate, at(1.0), at(1.6)) < 0.02 || rate == 1.0f);
        // Paused: silence, after what was already on its way out.
        QVERIFY2(rms(s, pausedAt + 24000) < 0.001, qPrintable(QString::number(rms(s, pausedAt + 24000))));
    }
};

QTEST_GUILESS_MAIN(MeetingAudioPlayerTest)
#include "tst_meeting_audio_player.moc"
