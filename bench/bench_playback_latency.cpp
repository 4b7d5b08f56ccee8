// How soon playback is heard, and how closely the player's position follows what
// is heard. Plays two 150 s tracks into the test environment's default null sink
// and records its monitor: the delay from play() to the first sound that reaches
// the sink, from a seek while playing, and from a seek and play in a pause (the
// "play from here" of a transcript line); and the largest distance between
// currentTime and the heard position once 200 ms have passed since play().
// Cold rounds first: each starts a sound server of its own, loads the meeting at
// once and plays it 1 s later, as someone opening a meeting right after logging in.
// scripts/test-env build/bench/bench_playback_latency [warm rounds] [cold rounds]
#include "AudioFileProbe.h"
#include "MarkedTracks.h"
#include "MonitorRecording.h"
#include "audio/MeetingAudioPlayer.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>

namespace {
QCoro::Task<> waitFor(std::function<bool()> done, double seconds)
{
    const double deadline = captureClockNow() + seconds;
    while (!done() && captureClockNow() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
}

// True once the monitor has delivered what the sink played up to `time`.
std::function<bool()> heardUntil(const MonitorRecording& monitor, double time)
{
    return [&monitor, time] { return monitor.size() > 0 && monitor.timeOf(qint64(monitor.size()) - 1) >= time; };
}

// A sound server of our own, freshly started, with the null sink the test
// environment has; this process's clients talk to it while it lives.
class PrivateSoundServer {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_env.remove(QStringLiteral("PULSE_SERVER"));
        // The session's own server holds the server's bus name: this one stays off the bus.
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess server;
        server.setProcessEnvironment(m_env);
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=yes"), QStringLiteral("-n"), QStringLiteral("--use-pid-file=yes"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                      QStringLiteral("--log-target=file:%1/pulseaudio.log").arg(m_dir.path()),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1"),
                      QStringLiteral("--load=module-null-sink sink_name=sys_out rate=48000")});
        if (!server.waitForFinished(10000) || server.exitCode() != 0)
            return false;
        m_previous = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", QStringLiteral("unix:%1/pulse/native").arg(m_dir.path()).toUtf8());
        m_started = true;
        return true;
    }
    ~PrivateSoundServer()
    {
        if (!m_started)
            return;
        if (m_previous.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_previous);
        QFile pidFile(m_dir.path() + QStringLiteral("/pulse/pid"));
        const QByteArray pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed() : QByteArray();
        QProcess kill;
        kill.setProcessEnvironment(m_env);
        kill.start(QStringLiteral("pulseaudio"), {QStringLiteral("--kill")});
        kill.waitForFinished(10000);
        // Its folder goes once it has left it.
        for (int i = 0; !pid.isEmpty() && i < 100 && QFile::exists(QStringLiteral("/proc/%1").arg(QString::fromLatin1(pid))); ++i)
            QThread::msleep(50);
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/bench-pulse.XXXXXX")};
    QProcessEnvironment m_env;
    QByteArray m_previous;
    bool m_started = false;
};

// How far currentTime strayed from the heard position from 200 ms after play() on,
// and how long it stayed at the start. `times` holds (capture clock, currentTime).
std::pair<double, double> positionError(const MonitorRecording& monitor, const std::vector<float>& s, qint64 heardIndex,
                                        double playAt, double from, const std::vector<std::pair<double, double>>& times)
{
    // Each rise of the gate marks a multiple of 0.25 s. A block reaches us some time
    // after it was played: the earliest arrivals tell best when the timeline was at `from`.
    const auto rises = soundRises(s, heardIndex);
    double clock = std::numeric_limits<double>::infinity();
    for (const qint64 rise : rises) {
        const double mark = std::round(double(rise - rises.front()) / (MarkedTracks::period * 48000));
        if (monitor.timeOf(rise) < playAt + 3)
            clock = std::min(clock, monitor.timeOf(rise) - mark * MarkedTracks::period);
    }
    double worst = 0, stuckFor = 0;
    for (const auto& [at, position] : times)
        if (at >= playAt + 0.2 && std::isfinite(clock))
            worst = std::max(worst, std::abs(position - (from + (at - clock))));
    for (const auto& [at, position] : times)
        if (position <= from + 0.1)
            stuckFor = at - playAt;
    return {worst, stuckFor};
}

QString spread(std::vector<double> v)
{
    if (v.empty())
        return QStringLiteral("none");
    std::sort(v.begin(), v.end());
    return QStringLiteral("min %1, median %2, max %3 ms").arg(v.front() * 1000, 0, 'f', 0)
        .arg(v[v.size() / 2] * 1000, 0, 'f', 0).arg(v.back() * 1000, 0, 'f', 0);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 6;
    const int coldRounds = argc > 2 ? std::max(0, atoi(argv[2])) : 3;
    QTemporaryDir dir;
    MeetingStore store(dir.path());
    Meeting meeting;
    meeting.title = QStringLiteral("Reunión");
    meeting.startedAt = Timestamp::fromReferenceSeconds(800000000);
    meeting.endedAt = meeting.startedAt.addingSeconds(150);
    meeting.microphoneFileName = QStringLiteral("microphone.caf");
    meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
    QDir().mkpath(store.directoryURL(meeting)->toLocalFile());
    const MarkedTracks marks;
    if (!marks.write(store.fileURL(*meeting.microphoneFileName, meeting)->toLocalFile(), 150, TrackFileKind::microphone, 660)
        || !marks.write(store.fileURL(*meeting.systemAudioFileName, meeting)->toLocalFile(), 150, TrackFileKind::systemAudio, 440)) {
        std::fprintf(stderr, "could not write the tracks\n");
        return 1;
    }

    std::vector<double> playDelays, seekDelays, hereDelays, drifts, coldDelays, coldDrifts;
    int status = 0;
    auto cold = [&](int round) -> QCoro::Task<bool> {
        PrivateSoundServer server;
        if (!server.start()) {
            std::fprintf(stderr, "could not start a sound server\n");
            co_return false;
        }
        MonitorRecording monitor;
        if (!monitor.ok()) {
            std::fprintf(stderr, "no monitor to listen to\n");
            co_return false;
        }
        MeetingAudioPlayer player;
        std::vector<std::pair<double, double>> times;
        QObject::connect(&player, &MeetingAudioPlayer::currentTimeChanged,
                         [&](double t) { times.emplace_back(captureClockNow(), t); });
        if (!player.load(meeting, store, false))
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
        times.clear();
        const double playAt = captureClockNow();
        player.play();
        co_await waitFor(heardUntil(monitor, playAt + 3), 10);
        const auto heardTimes = times; // stop() below moves the position back to the start
        player.stop();
        const auto s = monitor.samples();
        const qint64 heardIndex = firstSound(s, monitor.indexAt(playAt));
        if (heardIndex < 0) {
            std::printf("cold round %d: play() was never heard\n", round + 1);
            co_return false;
        }
        const auto [worstDrift, stuckFor] = positionError(monitor, s, heardIndex, playAt, 0, heardTimes);
        coldDelays.push_back(monitor.timeOf(heardIndex) - playAt);
        coldDrifts.push_back(worstDrift);
        std::printf("cold round %d: play heard after %.0f ms, position stayed at the start for %.0f ms, "
                    "off the heard position by %.0f ms at most\n",
                    round + 1, coldDelays.back() * 1000, stuckFor * 1000, worstDrift * 1000);
        std::fflush(stdout);
        co_return true;
    };
    auto run = [&]() -> QCoro::Task<> {
        for (int round = 0; round < coldRounds; ++round)
            if (!co_await cold(round)) {
                status = 1;
                break;
            }
        MonitorRecording monitor;
        if (!monitor.ok()) {
            std::fprintf(stderr, "no monitor to listen to\n");
            status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        // An idle monitor's first blocks come late: begin once it delivers.
        co_await waitFor([&] { return monitor.size() > 48000; }, 20);
        for (int round = 0; round < rounds; ++round) {
            // A player as the application has it when a meeting is selected.
            MeetingAudioPlayer player;
            std::vector<std::pair<double, double>> times; // (capture clock, currentTime) at each change
            QObject::connect(&player, &MeetingAudioPlayer::currentTimeChanged,
                             [&](double t) { times.emplace_back(captureClockNow(), t); });
            if (!player.load(meeting, store, false)) {
                status = 1;
                break;
            }
            // The first round plays a freshly loaded meeting from its start.
            const double from = round == 0 ? 0 : 60 + 10 * round;
            if (round > 0)
                player.seek(from);
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));

            // 1. play()
            times.clear();
            const double playAt = captureClockNow();
            player.play();
            co_await waitFor(heardUntil(monitor, playAt + 3), 10);
            auto s = monitor.samples();
            const qint64 heardIndex = firstSound(s, monitor.indexAt(playAt));
            if (heardIndex < 0) {
                std::printf("round %d: play() was never heard\n", round + 1);
                status = 1;
                break;
            }
            const double heardAt = monitor.timeOf(heardIndex);

            playDelays.push_back(heardAt - playAt);
            const auto [worstDrift, stuckFor] = positionError(monitor, s, heardIndex, playAt, from, times);
            drifts.push_back(worstDrift);
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                for (const auto& [at, position] : times)
                    fprintf(stderr, "  at %+.3f currentTime %.3f\n", at - playAt, position);

            // 2. a seek while playing: into silence, then back into sound.
            player.seek(40);
            co_await QCoro::sleepFor(std::chrono::milliseconds(800));
            const double seekAt = captureClockNow();
            player.seek(from + 5);
            co_await waitFor(heardUntil(monitor, seekAt + 1.5), 10);
            s = monitor.samples();
            const qint64 seekHeard = firstSound(s, monitor.indexAt(seekAt));
            if (seekHeard >= 0)
                seekDelays.push_back(monitor.timeOf(seekHeard) - seekAt);

            // 3. paused, "play from here": seek, then play.
            player.pause();
            co_await QCoro::sleepFor(std::chrono::milliseconds(600));
            const double hereAt = captureClockNow();
            player.seek(from + 8);
            const double seekDone = captureClockNow();
            player.play();
            const double playDone = captureClockNow();
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                fprintf(stderr, "seek took %.3f, play took %.3f\n", seekDone - hereAt, playDone - seekDone);
            co_await waitFor(heardUntil(monitor, hereAt + 1.5), 10);
            s = monitor.samples();
            const qint64 hereHeard = firstSound(s, monitor.indexAt(hereAt));
            if (qEnvironmentVariableIsSet("BENCH_DEBUG"))
                for (qint64 i = monitor.indexAt(hereAt - 0.7); i < monitor.indexAt(hereAt + 0.4); i += 960)
                    fprintf(stderr, "%+.3f %.3f\n", monitor.timeOf(i) - hereAt, rms(s, size_t(i), size_t(i + 960)));
            if (hereHeard >= 0)
                hereDelays.push_back(monitor.timeOf(hereHeard) - hereAt);
            player.stop();

            std::printf("round %d: play heard after %.0f ms, position stayed at the start for %.0f ms, "
                        "off the heard position by %.0f ms at most; seek heard after %s ms; play from here after %s ms\n",
                        round + 1, playDelays.back() * 1000, stuckFor * 1000, worstDrift * 1000,
                        seekHeard >= 0 ? qPrintable(QString::number((monitor.timeOf(seekHeard) - seekAt) * 1000, 'f', 0)) : "never",
                        hereHeard >= 0 ? qPrintable(QString::number((monitor.timeOf(hereHeard) - hereAt) * 1000, 'f', 0)) : "never");
            std::fflush(stdout);
            co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        }
        std::printf("cold: play() 1 s after loading on a fresh sound server, to sound: %s\n"
                    "cold: currentTime off the heard position after 200 ms: %s\n",
                    qPrintable(spread(coldDelays)), qPrintable(spread(coldDrifts)));
        std::printf("warm: play() to sound: %s\nseek while playing to sound: %s\nseek and play in a pause to sound: %s\n"
                    "currentTime off the heard position after 200 ms: %s\n",
                    qPrintable(spread(playDelays)), qPrintable(spread(seekDelays)), qPrintable(spread(hereDelays)),
                    qPrintable(spread(drifts)));
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [&] { run(); });
    const int rc = app.exec();
    return status ? status : rc;
}
