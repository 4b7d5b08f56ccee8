// A recording through the real recorder while the sound system changes under it, on
// a sound server of the test's own with marked sound (MarkedTracks) played into the
// output and the microphone's feed: a new default output, the recorded output going
// away, the microphone going away and coming back, the server restarting, and the
// recording process stopped for a while. Each mark rises at a multiple of 0.25 s of
// its player's time, so a track that keeps real time keeps every rise in the same
// place of that period; a track that lost or gained time shifts them.
#include "AudioFileProbe.h"
#include "AwaitTask.h"
#include "KilledRecording.h"
#include "MarkedTracks.h"
#include "PrivateSoundServer.h"
#include "PulseTestPlayback.h"
#include "StoppedProcesses.h"
#include "audio/AudioFileReader.h"
#include "audio/DualTrackRecorder.h"
#include "platform/PulseCapture.h"
#include "platform/PulseLoop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <atomic>
#include <mutex>
#include <optional>
#include <sched.h>
#include <thread>

namespace {
constexpr double systemHz = 500, microphoneHz = 300;
// How far apart two sounds played at one instant may land, and how far from the stop a track may end.
constexpr double tolerance = 0.05;

struct Paths {
    QTemporaryDir dir;
    QString microphone = dir.filePath(QStringLiteral("microphone.caf"));
    QString systemAudio = dir.filePath(QStringLiteral("system-audio.caf"));
};

// A track file placed on the capture clock: its sample 0 is `start`.
struct PlacedTrack {
    QString name;
    std::vector<float> samples;
    double start = 0;
    QString error;

    PlacedTrack(QString trackName, const QString& path, double firstCapture) : name(std::move(trackName)), start(firstCapture)
    {
        auto reader = AudioFileReader::open(path, AudioFormat{48000, 1});
        if (!reader) {
            error = reader.error().description();
            return;
        }
        auto pcm = (*reader)->read(qint64(48000) * 3600);
        if (!pcm) {
            error = pcm.error().description();
            return;
        }
        samples = pcm->channels.front();
    }
    double end() const { return start + double(samples.size()) / 48000; }
    std::vector<double> rises() const
    {
        std::vector<double> times;
        for (qint64 i : soundRises(samples, 0))
            times.push_back(start + double(i) / 48000);
        return times;
    }
};

// Where a rise lies in its 0.25 s period against a reference rise, in (-0.125, 0.125].
double phaseOff(double t, double reference) { return std::remainder(t - reference, MarkedTracks::period); }

// The rises in [from, to) that lie off where they belong by more than the tolerance
// (`offOf` says how far): empty when the track kept time there. The sound after a
// silence may begin in the middle of a mark: that rise tells nothing. So does an
// extra rise between two marks that follow each other, both in their places: it is
// the first one's sound going on after a gap the track left in it (time the server
// lost, given back as silence where the capture found it lost), which need not lie
// where a reader's gap for the same loss lies. A moved mark is no extra rise: the
// marks on its sides lie two periods apart.
template<typename OffOf>
QString misplacedBy(const std::vector<double>& rises, OffOf offOf, double from, double to)
{
    QStringList off;
    double previous = -1e9;
    const auto inPlace = [&](size_t i) { return i < rises.size() && std::abs(offOf(rises[i])) <= tolerance; };
    for (size_t i = 0; i < rises.size(); ++i) {
        const double t = rises[i];
        const double sincePrevious = t - previous;
        previous = t;
        if (t < from || t >= to || sincePrevious > MarkedTracks::period + tolerance)
            continue;
        const bool goesOnAfterAGap = i > 0 && inPlace(i - 1) && inPlace(i + 1) && rises[i + 1] - rises[i - 1] < 1.5 * MarkedTracks::period;
        // How long after the rise before it tells a gap inside a mark from a moved mark.
        if (const double by = offOf(t); std::abs(by) > tolerance && !goesOnAfterAGap)
            off << QStringLiteral("%1 (%2 ms off, %3 ms after the rise before)")
                       .arg(t - from, 0, 'f', 3)
                       .arg(by * 1000, 0, 'f', 0)
                       .arg(sincePrevious * 1000, 0, 'f', 0);
    }
    return off.join(QStringLiteral(", "));
}

// What the server hands a reader of a device that is never stopped, on the capture
// clock: where the sound was to be heard there. A virtual microphone made of a
// loopback inside the server may itself shift its sound by whole cycles when every
// core is busy; that moves this witness's marks as much as the recording's.
class Witness {
public:
    // `options` may name the device to read, to hear one that the test takes away from the recorder.
    std::optional<QString> start(AudioCaptureDevice device, const PulseCaptureOptions& options = {})
    {
        m_stream = PulseCaptureBackend(options).createStream(device);
        auto format = m_stream->start([this](const AudioBlock& b) { take(b); }, [](const AudioCaptureError&) {});
        if (!format)
            return format.error().description();
        m_channels = format->channelCount();
        return std::nullopt;
    }
    void stop()
    {
        if (m_stream)
            (void)m_stream->stop();
    }
    // Where its sound rises, each placed by its own block's capture time.
    std::vector<double> rises() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> times;
        for (qint64 i : soundRises(m_samples, 0)) {
            const auto block = std::prev(std::upper_bound(m_blocks.begin(), m_blocks.end(), std::pair(i, 1e300)));
            times.push_back(block->second + double(i - block->first) / 48000);
        }
        return times;
    }

private:
    void take(const AudioBlock& b)
    {
        std::lock_guard lock(m_mutex);
        m_blocks.emplace_back(qint64(m_samples.size()), b.captureTime);
        for (qint64 f = 0; f < b.frames; ++f)
            m_samples.push_back(b.samples ? b.samples[f * m_channels] : 0.f);
    }
    std::unique_ptr<AudioCaptureStream> m_stream;
    int m_channels = 1;
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;                  // the first channel
    std::vector<std::pair<qint64, double>> m_blocks; // each block's first sample and capture time
};

// How far a rise lies from the witness's nearest one.
double witnessOff(double t, const std::vector<double>& witness)
{
    const auto next = std::lower_bound(witness.begin(), witness.end(), t);
    double off = 1e9;
    if (next != witness.end())
        off = t - *next;
    if (next != witness.begin() && t - *std::prev(next) < std::abs(off))
        off = t - *std::prev(next);
    return off;
}

// The rises in [from, to) that lie off the witness's nearest rise by more than the
// tolerance (see misplacedBy); where the witness heard the mark, see lostAgainst.
QString misplacedAgainst(const std::vector<double>& rises, const std::vector<double>& witness, double from, double to)
{
    // With the witness's nearest rise a whole period away, the witness missed that mark
    // (a reader starved on a loaded machine); a mark off by less is measured.
    return misplacedBy(rises, [&witness](double t) {
        const double off = witnessOff(t, witness);
        return std::abs(off) < MarkedTracks::period - tolerance ? off : 0.0;
    }, from, to);
}

// The witness's rises in [from, to) that the track has none of within the tolerance:
// sound that was heard and that the track lost. Times from `since`.
QString lostAgainst(const std::vector<double>& rises, const std::vector<double>& witness, double from, double to, double since)
{
    QStringList lost;
    for (double t : witness)
        if (t >= from && t < to && std::abs(witnessOff(t, rises)) > tolerance)
            lost << QString::number(t - since, 'f', 3);
    return lost.join(QStringLiteral(", "));
}

std::optional<double> firstRiseIn(const std::vector<double>& rises, double from, double to)
{
    for (double t : rises)
        if (t >= from && t < to)
            return t;
    return std::nullopt;
}

// The longest stretch between two rises within [from, to): [begin, end).
std::pair<double, double> longestQuiet(const std::vector<double>& rises, double from, double to)
{
    std::pair<double, double> longest{from, from};
    double previous = from;
    for (double t : rises) {
        if (t < from)
            continue;
        const double until = std::min(t, to);
        if (until - previous > longest.second - longest.first)
            longest = {previous, until};
        previous = t;
        if (t >= to)
            break;
    }
    if (to - previous > longest.second - longest.first)
        longest = {previous, to};
    return longest;
}

QString describe(const DualTrackRecorder::TrackEvent& e)
{
    return QStringLiteral("%1%2 %3 at %4 gap %5 after-loss %6 '%7'")
        .arg(e.microphone ? QStringLiteral("mic") : QStringLiteral("system"), e.server ? QStringLiteral(" server") : QString(),
             e.event.kind == TrackCaptureEvent::Kind::lost ? QStringLiteral("lost") : QStringLiteral("back"))
        .arg(e.event.at, 0, 'f', 3)
        .arg(e.event.gapSeconds, 0, 'f', 3)
        .arg(e.event.afterLoss)
        .arg(e.event.device);
}

// Whether the recorder's system-audio stream records that source now.
bool systemTrackHears(const PrivateSoundServer& server, const QString& source)
{
    QString index;
    for (const QString& line : server.pactlOutput({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split(QLatin1Char('\n')))
        if (line.section(QLatin1Char('\t'), 1, 1) == source)
            index = line.section(QLatin1Char('\t'), 0, 0);
    if (index.isEmpty())
        return false;
    // Each stream's block: its source, then its properties, its name among them.
    for (const QString& block : server.pactlOutput({QStringLiteral("list"), QStringLiteral("source-outputs")}).split(QStringLiteral("Source Output #")))
        if (block.contains(QStringLiteral("\tSource: %1\n").arg(index)) && block.contains(QStringLiteral("media.name = \"Audio del sistema\"")))
            return true;
    return false;
}

// The index of the recorder's stream of that name ("Micrófono", "Audio del sistema"); empty if none.
QString recorderStream(const PrivateSoundServer& server, const QString& name)
{
    for (const QString& block : server.pactlOutput({QStringLiteral("list"), QStringLiteral("source-outputs")}).split(QStringLiteral("Source Output #")))
        if (block.contains(QStringLiteral("media.name = \"%1\"").arg(name)))
            return block.section(QLatin1Char('\n'), 0, 0).trimmed();
    return {};
}

// Asks until `holds`, for at most `boundMs` of wall time: on a loaded machine each
// question to the server (a pactl run) may take seconds, and QTRY's bound counts
// questions, not time.
template<typename Holds>
bool askUntil(Holds holds, int boundMs)
{
    const QDeadlineTimer bound(boundMs);
    while (!holds()) {
        if (bound.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The server's default output and its record streams, one each: index, source, name.
QString recordStreams(const PrivateSoundServer& server)
{
    QStringList lines{server.pactlOutput({QStringLiteral("get-default-sink")}).trimmed()};
    for (const QString& block : server.pactlOutput({QStringLiteral("list"), QStringLiteral("source-outputs")}).split(QStringLiteral("Source Output #"))) {
        const QString name = block.section(QStringLiteral("media.name = \""), 1).section(QLatin1Char('"'), 0, 0);
        if (!name.isEmpty())
            lines << QStringLiteral("#%1 %2 '%3'").arg(block.section(QLatin1Char('\n'), 0, 0).trimmed(),
                                                      block.section(QStringLiteral("\tSource: "), 1).section(QLatin1Char('\n'), 0, 0), name);
    }
    return lines.join(QStringLiteral("; "));
}

// Ends a record stream of the server's as a mixer's "end stream" does (pactl has no
// command for it): its device stays.
bool endStream(const QString& server, uint32_t index)
{
    PulseLoop pulse(TestSupport::hangBoundMs);
    if (!pulse.start())
        return false;
    pulse.lock();
    bool ended = false;
    if (pulse.connectLocked(server, [] {})) {
        const auto done = [](pa_context*, int success, void* self) {
            auto* s = static_cast<std::pair<PulseLoop*, bool*>*>(self);
            *s->second = success != 0;
            s->first->signal();
        };
        std::pair<PulseLoop*, bool*> waiting{&pulse, &ended};
        pulse.runLocked(pa_context_kill_source_output(pulse.context(), index, done, &waiting));
    }
    pulse.unlock();
    pulse.stopThread();
    pulse.release();
    return ended;
}

// The server of a test's own is PulseAudio's: its run on PipeWire would repeat it.
#define skipOnPipeWire()                                                                                                    \
    do {                                                                                                                    \
        if (soundServerIsPipeWire())                                                                                        \
            QSKIP("runs on a PulseAudio server of its own");                                                                \
    } while (false)

// A recorder on the test's own server with marked sound playing into both tracks.
struct Recording {
    explicit Recording(PrivateSoundServer::Kind kind = PrivateSoundServer::Kind::pulseaudio) : server(kind) {}
    PrivateSoundServer server;
    Paths paths;
    std::unique_ptr<MarkedPlayback> theirs, mine;
    std::unique_ptr<DualTrackRecorder> recorder;
    std::mutex mutex;
    std::vector<DualTrackRecorder::TrackEvent> events;
    double micStart = 0, systemStart = 0;
    std::optional<double> stopAsked;

    // The error, if it does not record. The system's sound plays into the default
    // output (following it) unless `systemSink` names one.
    std::optional<QString> start(const QString& systemSink = {})
    {
        if (!server.isRunning())
            return QStringLiteral("the sound server did not start");
        server.becomeDefault();
        play(systemSink);
        PulseCaptureOptions options;
        options.server = server.address();
        recorder = std::make_unique<DualTrackRecorder>(std::make_shared<PulseCaptureBackend>(options));
        recorder->setCaptureEventHandler([this](const DualTrackRecorder::TrackEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        });
        auto started = awaitTask(recorder->start(paths.microphone, paths.systemAudio));
        if (!started)
            return started.error().description();
        if (started->systemAudioFailed)
            return started->systemAudioError.value_or(QStringLiteral("no system audio"));
        micStart = recorder->microphone().recorder()->firstCaptureTime().value_or(0);
        systemStart = recorder->systemAudio().output()->firstCaptureTime().value_or(0);
        return std::nullopt;
    }
    void play(const QString& systemSink = {})
    {
        theirs = std::make_unique<MarkedPlayback>(systemSink, systemHz, 90);
        mine = std::make_unique<MarkedPlayback>(microphoneFeedName(), microphoneHz, 90);
    }
    // Both tracks have captured what was played up to `t` (capture clock).
    bool capturedUntil(double t)
    {
        return recorder->microphone().recorder()->capturedUntil() >= t && recorder->systemAudio().output()->capturedUntil() >= t;
    }
    std::optional<DualTrackRecorder::TrackEvent> event(bool microphone, TrackCaptureEvent::Kind kind)
    {
        std::lock_guard lock(mutex);
        for (const auto& e : events)
            if (e.microphone == microphone && e.event.kind == kind)
                return e;
        return std::nullopt;
    }
    std::optional<DualTrackRecorder::TrackEvent> serverEvent(TrackCaptureEvent::Kind kind)
    {
        std::lock_guard lock(mutex);
        for (const auto& e : events)
            if (e.server && e.event.kind == kind)
                return e;
        return std::nullopt;
    }
    QString told()
    {
        std::lock_guard lock(mutex);
        QStringList lines;
        for (const auto& e : events)
            lines << describe(e);
        return lines.join(QStringLiteral("; "));
    }
    std::optional<QString> stop()
    {
        stopAsked = captureClockNow();
        return awaitTask(recorder->stop());
    }
    PlacedTrack microphone() const { return PlacedTrack(QStringLiteral("microphone"), paths.microphone, micStart); }
    PlacedTrack systemAudio() const { return PlacedTrack(QStringLiteral("system audio"), paths.systemAudio, systemStart); }
};

// Both tracks end where the stop was asked, together.
#define VERIFY_ENDS_AT_STOP(mic, system, stopAt)                                                                             \
    do {                                                                                                                    \
        QVERIFY2(mic.error.isEmpty() && system.error.isEmpty(), qPrintable(mic.error + system.error));                      \
        QVERIFY2(std::abs(mic.end() - system.end()) < tolerance && std::abs(mic.end() - (stopAt)) < tolerance + 0.01,      \
                 qPrintable(QStringLiteral("ends: microphone %1, system %2 (s after the stop)")                              \
                                .arg(mic.end() - (stopAt), 0, 'f', 3)                                                       \
                                .arg(system.end() - (stopAt), 0, 'f', 3)));                                                 \
    } while (false)
} // namespace

class SoundSystemChangesTest : public QObject {
    Q_OBJECT
    QProcess m_spinner;
private slots:
    void initTestCase();
    void cleanupTestCase()
    {
        if (m_spinner.state() != QProcess::NotRunning) {
            m_spinner.kill();
            m_spinner.waitForFinished();
        }
    }
    void systemAudioFollowsTheOutputInUse_data();
    void systemAudioFollowsTheOutputInUse();
    void aLostMicrophoneIsSilenceUntilItIsBack();
    void aRestartedServerIsRecordedAgain_data();
    void aRestartedServerIsRecordedAgain();
    void aStoppedProcessKeepsRealTime();
    void aStreamEndedOnTheSameDeviceTellsNoChange_data();
    void aStreamEndedOnTheSameDeviceTellsNoChange();
};

// With MERIVANE_TEST_PINNED set, the test and all it starts (its sound server, its
// players) share one core with a loop that never rests.
void SoundSystemChangesTest::initTestCase()
{
    if (!qEnvironmentVariableIsSet("MERIVANE_TEST_PINNED"))
        return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QVERIFY(sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &allowed))
        ++core;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
    TestSupport::endWithTheTest(m_spinner);
    m_spinner.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
    QVERIFY(m_spinner.waitForStarted());
}

void SoundSystemChangesTest::systemAudioFollowsTheOutputInUse_data()
{
    QTest::addColumn<bool>("recordedGoesAway");
    QTest::newRow("a new default output") << false;
    QTest::newRow("the recorded output goes away") << true;
}

// The player moves to the output now in use; so does the system track, within a
// second, and each sound on it lies where a reader of that output heard it.
void SoundSystemChangesTest::systemAudioFollowsTheOutputInUse()
{
    skipOnPipeWire();
    QFETCH(bool, recordedGoesAway);
    Recording r;
    const QString loaded = r.server.pactlOutput(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
         QStringLiteral("sink_name=") + (recordedGoesAway ? QStringLiteral("dock") : QStringLiteral("headset")),
         QStringLiteral("rate=48000"),
         QStringLiteral("sink_properties=device.description=") + (recordedGoesAway ? QStringLiteral("Base") : QStringLiteral("Auriculares"))})
                               .trimmed();
    QVERIFY2(!loaded.isEmpty(), "the new output was not loaded");
    if (recordedGoesAway)
        QVERIFY(r.server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("dock")}));
    const auto notRecording = r.start();
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    // Readers that are never set up again hear where each sound is: one of the output
    // in use until the change, one of the microphone, and (below) one of the output in
    // use after it. A server on a loaded machine may itself move a player's sound (a
    // starved player, a loopback's cycles); the track must put it where it was heard.
    Witness heardBefore, heardAfter, heardMine;
    const auto stopWitnesses = qScopeGuard([&] {
        for (Witness* w : {&heardBefore, &heardAfter, &heardMine})
            w->stop();
    });
    const double witnessedFrom = captureClockNow();
    for (auto [w, device] : {std::pair(&heardBefore, AudioCaptureDevice::systemOutput), std::pair(&heardMine, AudioCaptureDevice::microphone)}) {
        const auto error = w->start(device);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
    }
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(witnessedFrom + 2), 20000);

    const double changedAt = captureClockNow();
    if (recordedGoesAway)
        QVERIFY(r.server.pactl({QStringLiteral("unload-module"), loaded}));
    else
        QVERIFY(r.server.pactl({QStringLiteral("set-default-sink"), QStringLiteral("headset")}));
    QTRY_VERIFY2_WITH_TIMEOUT(r.event(false, TrackCaptureEvent::Kind::back), qPrintable(r.told()), 10000);
    const auto moved = *r.event(false, TrackCaptureEvent::Kind::back);
    QVERIFY2(!moved.server && !moved.event.afterLoss, qPrintable(r.told()));
    if (recordedGoesAway)
        QVERIFY2(!moved.event.device.isEmpty() && moved.event.device != QStringLiteral("Base"), qPrintable(r.told()));
    else
        QCOMPARE(moved.event.device, QStringLiteral("Auriculares"));
    QVERIFY2(!r.event(true, TrackCaptureEvent::Kind::back) && !r.event(false, TrackCaptureEvent::Kind::lost), qPrintable(r.told()));
    const double witnessedAfterFrom = captureClockNow();
    const auto notHeard = heardAfter.start(AudioCaptureDevice::systemOutput);
    QVERIFY2(!notHeard, qPrintable(notHeard.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(witnessedAfterFrom + 2), 20000);
    QCOMPARE(r.stop(), std::nullopt);
    for (Witness* w : {&heardBefore, &heardAfter, &heardMine})
        w->stop();

    const PlacedTrack mic = r.microphone(), system = r.systemAudio();
    VERIFY_ENDS_AT_STOP(mic, system, *r.stopAsked);
    const std::vector<double> rises = system.rises();
    const auto reference = firstRiseIn(rises, system.start + 0.5, changedAt);
    QVERIFY2(reference, "no sound before the change");
    // Heard on the new output within a second, and in its place from then on.
    const auto heardAgain = firstRiseIn(rises, changedAt + 0.01, system.end());
    QVERIFY2(heardAgain && *heardAgain - changedAt < 1.0, qPrintable(QString::number(heardAgain.value_or(-1) - changedAt)));
    // Each sound where the readers heard it, before the change and after it.
    const std::vector<double> before = heardBefore.rises(), after = heardAfter.rises();
    const auto witnessedAfter = firstRiseIn(after, witnessedAfterFrom + 0.3, system.end());
    QVERIFY2(firstRiseIn(before, witnessedFrom + 0.3, changedAt) && witnessedAfter, "a reader heard nothing");
    QString misplaced = misplacedAgainst(rises, before, std::max(system.start + 0.5, witnessedFrom + 0.3), changedAt);
    misplaced += misplacedAgainst(rises, after, *witnessedAfter, system.end());
    QVERIFY2(misplaced.isEmpty(), qPrintable(QStringLiteral("(s after the change) ") + misplaced));
    // A player moved off an output that went away loses what that output had rendered
    // ahead of it: its own sound jumps there. One moved to a new default keeps its
    // place in its own time, unless the server moved it (as the readers heard).
    const auto referenceAfter = firstRiseIn(rises, *heardAgain + 0.3, system.end());
    QVERIFY(referenceAfter);
    if (const double moved = phaseOff(*referenceAfter, *reference); !recordedGoesAway && std::abs(moved) > tolerance)
        qInfo("the server moved the player's sound by %.0f ms", moved * 1000);
    const auto quiet = longestQuiet(rises, system.start + 0.5, system.end() - 0.3);
    QVERIFY2(quiet.second - quiet.first < 1.0, qPrintable(QStringLiteral("quiet for %1 s").arg(quiet.second - quiet.first)));
    // The microphone never noticed.
    const std::vector<double> micRises = mic.rises(), micHeard = heardMine.rises();
    const auto micQuiet = longestQuiet(micRises, mic.start + 0.5, mic.end() - 0.3);
    QVERIFY2(micQuiet.second - micQuiet.first < 0.4, qPrintable(QString::number(micQuiet.second - micQuiet.first)));
    const QString micMisplaced = misplacedAgainst(micRises, micHeard, std::max(mic.start + 0.5, witnessedFrom + 0.3), mic.end());
    QVERIFY2(micMisplaced.isEmpty(), qPrintable(micMisplaced));
}

// The system track goes on; the microphone's holds silence of the real length while
// there is no microphone (never the output's sound), then records it again.
void SoundSystemChangesTest::aLostMicrophoneIsSilenceUntilItIsBack()
{
    skipOnPipeWire();
    Recording r;
    const auto notRecording = r.start(systemSinkName());
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    // Readers of what feeds the microphone (which stays while the microphone made of it
    // goes away) and of the output: where each sound was to be heard, also when the
    // loaded machine moved a player's sound.
    Witness heardMine, heardTheirs;
    const auto stopWitnesses = qScopeGuard([&] {
        heardMine.stop();
        heardTheirs.stop();
    });
    const double witnessedFrom = captureClockNow();
    PulseCaptureOptions feed, output;
    feed.sourceName = microphoneFeedName() + QStringLiteral(".monitor");
    output.sinkName = systemSinkName();
    for (auto [w, device, options] : {std::tuple(&heardMine, AudioCaptureDevice::microphone, feed),
                                      std::tuple(&heardTheirs, AudioCaptureDevice::systemOutput, output)}) {
        const auto error = w->start(device, options);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
    }
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(witnessedFrom + 2), 20000);

    const double lostAt = captureClockNow();
    QVERIFY(r.server.unloadModule(QStringLiteral("module-remap-source"), QStringLiteral("source_name=virt_mic")));
    // Gone by now; on a loaded machine the unloading itself may take a while.
    const double goneBy = captureClockNow();
    QTRY_VERIFY2_WITH_TIMEOUT(r.event(true, TrackCaptureEvent::Kind::lost), qPrintable(r.told()), 10000);
    const auto lost = *r.event(true, TrackCaptureEvent::Kind::lost);
    QVERIFY2(!lost.server && lost.event.at >= lostAt - 0.5 && lost.event.at <= captureClockNow(), qPrintable(r.told()));
    // A few seconds without a microphone, while the system track records.
    QTRY_VERIFY_WITH_TIMEOUT(r.recorder->systemAudio().output()->capturedUntil() >= goneBy + 3, 20000);
    QVERIFY(r.recorder->isRecording());

    const double backAsked = captureClockNow();
    QVERIFY(r.server.pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                            QStringLiteral("master=mic_feed.monitor"), QStringLiteral("source_name=virt_mic")}));
    QVERIFY(r.server.pactl({QStringLiteral("set-default-source"), QStringLiteral("virt_mic")}));
    QTRY_VERIFY2_WITH_TIMEOUT(r.event(true, TrackCaptureEvent::Kind::back), qPrintable(r.told()), 10000);
    const auto back = *r.event(true, TrackCaptureEvent::Kind::back);
    // The silence told lasts at least from when the microphone was surely gone to when it could be back.
    QVERIFY2(back.event.afterLoss && !back.server && back.event.gapSeconds > backAsked - goneBy - tolerance,
             qPrintable(QStringLiteral("without a microphone for at least %1 s; told: %2").arg(backAsked - goneBy, 0, 'f', 3).arg(r.told())));
    QVERIFY2(!r.event(false, TrackCaptureEvent::Kind::lost) && !r.event(false, TrackCaptureEvent::Kind::back), qPrintable(r.told()));
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(back.event.at + 2), 20000);
    QCOMPARE(r.stop(), std::nullopt);
    heardMine.stop();
    heardTheirs.stop();

    const PlacedTrack mic = r.microphone(), system = r.systemAudio();
    VERIFY_ENDS_AT_STOP(mic, system, *r.stopAsked);
    const std::vector<double> micRises = mic.rises(), micHeard = heardMine.rises();
    const double from = std::max(mic.start + 0.5, witnessedFrom + 0.3);
    QVERIFY2(firstRiseIn(micRises, from, lostAt), "no sound before the loss");
    QVERIFY2(firstRiseIn(micHeard, from, mic.end()), "the reader heard nothing");
    // Silent where there was no microphone (the server offered only the outputs' monitors then)...
    const auto during = firstRiseIn(micRises, lost.event.at + 0.1, backAsked);
    QVERIFY2(!during, qPrintable(QStringLiteral("sound %1 s after the loss, the return asked %2 s after it; told: %3")
                                     .arg(during.value_or(0) - lost.event.at)
                                     .arg(backAsked - lost.event.at)
                                     .arg(r.told())));
    // ...and the microphone's sound from its return on, where it was heard: the silence was as long as the loss.
    const auto heardAgain = firstRiseIn(micRises, backAsked, mic.end());
    QVERIFY2(heardAgain && *heardAgain - back.event.at < 1.0, qPrintable(QString::number(heardAgain.value_or(-1) - back.event.at)));
    QString misplaced = misplacedAgainst(micRises, micHeard, from, lostAt);
    misplaced += misplacedAgainst(micRises, micHeard, *heardAgain + 0.3, mic.end());
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    // The other side throughout.
    const std::vector<double> systemRises = system.rises(), systemHeard = heardTheirs.rises();
    const auto quiet = longestQuiet(systemRises, system.start + 0.5, system.end() - 0.3);
    QVERIFY2(quiet.second - quiet.first < 0.4, qPrintable(QString::number(quiet.second - quiet.first)));
    QVERIFY2(firstRiseIn(systemHeard, from, system.end()), "the reader heard nothing");
    const QString systemMisplaced = misplacedAgainst(systemRises, systemHeard, std::max(system.start + 0.5, witnessedFrom + 0.3), system.end());
    QVERIFY2(systemMisplaced.isEmpty(), qPrintable(systemMisplaced));
}

void SoundSystemChangesTest::aRestartedServerIsRecordedAgain_data()
{
    QTest::addColumn<QString>("firstDefault");
    QTest::newRow("the outputs as before") << QStringLiteral("sys_out");
    QTest::newRow("another output default for a moment") << QStringLiteral("mic_feed");
}

// Killed and started again with the same outputs a few seconds later (a crash or an
// update of the session's server): both tracks hold silence for the gap and record
// again, together, and the loss and the return are told once for both. The output
// recorded again is the one recorded before, also when the server offered another
// as default for a moment: no change to tell. On the test environment's kind of server.
void SoundSystemChangesTest::aRestartedServerIsRecordedAgain()
{
    QFETCH(QString, firstDefault);
    Recording r(PrivateSoundServer::environmentKind());
    const auto notRecording = r.start(systemSinkName());
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    // Readers of the microphone and the output, before the server goes and again after
    // it is back: where each sound was to be heard, also when the loaded machine moved
    // a player's sound.
    enum { mine, theirs };
    Witness heardBefore[2], heardAfter[2];
    const auto stopWitnesses = qScopeGuard([&] {
        for (Witness* w : {&heardBefore[0], &heardBefore[1], &heardAfter[0], &heardAfter[1]})
            w->stop();
    });
    const auto startWitnesses = [](Witness(&w)[2]) -> std::optional<QString> {
        PulseCaptureOptions output;
        output.sinkName = systemSinkName();
        if (auto error = w[mine].start(AudioCaptureDevice::microphone))
            return error;
        return w[theirs].start(AudioCaptureDevice::systemOutput, output);
    };
    const double witnessedFrom = captureClockNow();
    const auto notHeard = startWitnesses(heardBefore);
    QVERIFY2(!notHeard, qPrintable(notHeard.value_or(QString())));
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(witnessedFrom + 2), 20000);

    const double lostAt = captureClockNow();
    r.server.stop();
    // Gone by now; on a loaded machine the server may take a while to end.
    const double goneBy = captureClockNow();
    QTRY_VERIFY2_WITH_TIMEOUT(r.serverEvent(TrackCaptureEvent::Kind::lost), qPrintable(r.told()), 10000);
    // The outage the user sees: the server is back three seconds later.
    constexpr double outage = 3.0;
    QTRY_VERIFY_WITH_TIMEOUT(captureClockNow() >= goneBy + outage, 10000);
    QVERIFY(r.recorder->isRecording());
    // When each track has its capture back: its first block after the outage.
    std::atomic<double> backSeen[2] = {0.0, 0.0};
    std::atomic<bool> watching = true;
    std::thread watcher([&] {
        TrackCaptureSession* const tracks[2] = {r.recorder->microphone().recorder(), r.recorder->systemAudio().output()};
        while (watching && (backSeen[0] == 0 || backSeen[1] == 0)) {
            for (int i = 0; i < 2; ++i)
                if (backSeen[i] == 0 && tracks[i]->capturedUntil() > lostAt + outage)
                    backSeen[i] = captureClockNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto stopWatching = qScopeGuard([&] {
        watching = false;
        watcher.join();
    });
    const double restartAsked = captureClockNow();
    QVERIFY(r.server.restart(firstDefault));
    if (firstDefault != systemSinkName()) {
        // The system track came back on what was offered; then the user's output is default again.
        QVERIFY2(askUntil([&] { return systemTrackHears(r.server, firstDefault + QStringLiteral(".monitor")); }, 60000), qPrintable(recordStreams(r.server)));
        QVERIFY(r.server.pactl({QStringLiteral("set-default-sink"), systemSinkName()}));
        QVERIFY2(askUntil([&] { return systemTrackHears(r.server, systemSinkName() + QStringLiteral(".monitor")); }, 60000), qPrintable(recordStreams(r.server)));
    }
    const double restartedAt = captureClockNow();
    const auto notHeardAgain = startWitnesses(heardAfter);
    QVERIFY2(!notHeardAgain, qPrintable(notHeardAgain.value_or(QString())));
    r.play(systemSinkName());
    QTRY_VERIFY_WITH_TIMEOUT(backSeen[0] > 0 && backSeen[1] > 0, 10000);
    // Together: the one found the server back, the other tried again at once.
    QVERIFY2(std::abs(backSeen[0] - backSeen[1]) < 1.0,
             qPrintable(QStringLiteral("capture back %1 s after the restart was asked in the microphone, %2 s in the system audio")
                            .arg(backSeen[0] - restartAsked, 0, 'f', 3)
                            .arg(backSeen[1] - restartAsked, 0, 'f', 3)));
    QTRY_VERIFY2_WITH_TIMEOUT(r.serverEvent(TrackCaptureEvent::Kind::back), qPrintable(r.told()), 10000);
    const auto back = *r.serverEvent(TrackCaptureEvent::Kind::back);
    // The silence told lasts at least from when the server was surely gone to when it could be back.
    QVERIFY2(back.event.gapSeconds > restartAsked - goneBy - tolerance && back.event.at - restartedAt < 3.0,
             qPrintable(QStringLiteral("no server for at least %1 s; told: %2").arg(restartAsked - goneBy, 0, 'f', 3).arg(r.told())));
    // The new players are heard when the loaded machine gets round to them; a while of their sound after that.
    QTRY_VERIFY_WITH_TIMEOUT(!heardAfter[mine].rises().empty() && !heardAfter[theirs].rises().empty(), 60000);
    const double playedAgain = captureClockNow();
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(playedAgain + 2), 20000);
    QCOMPARE(r.stop(), std::nullopt);
    for (Witness* w : {&heardBefore[0], &heardBefore[1], &heardAfter[0], &heardAfter[1]})
        w->stop();
    size_t told = 0;
    {
        std::lock_guard lock(r.mutex);
        told = r.events.size();
    }
    QVERIFY2(told == 2, qPrintable(r.told()));

    const PlacedTrack mic = r.microphone(), system = r.systemAudio();
    VERIFY_ENDS_AT_STOP(mic, system, *r.stopAsked);
    std::optional<double> soundAgain[2];
    const double bothBack = std::max(backSeen[0].load(), backSeen[1].load());
    for (const PlacedTrack* t : {&mic, &system}) {
        const int side = t == &mic ? mine : theirs;
        const std::vector<double> rises = t->rises(), heard = heardBefore[side].rises(), heardAgain = heardAfter[side].rises();
        const double from = std::max(t->start + 0.5, witnessedFrom + 0.3);
        QVERIFY2(firstRiseIn(rises, from, lostAt) && firstRiseIn(heard, from, lostAt), qPrintable(t->name + QStringLiteral(": no sound before the loss")));
        const QString misplacedBefore = misplacedAgainst(rises, heard, from, lostAt);
        QVERIFY2(misplacedBefore.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + misplacedBefore));
        const auto during = firstRiseIn(rises, r.serverEvent(TrackCaptureEvent::Kind::lost)->event.at + 0.1, restartedAt);
        QVERIFY2(!during, qPrintable(QStringLiteral("%1: sound %2 s after the loss").arg(t->name).arg(during.value_or(0) - lostAt)));
        // The new players' sound (they start after the server), from the first of it heard
        // once both tracks had their capture back, with no gap, where it was heard.
        const auto after = firstRiseIn(rises, restartedAt, t->end());
        const auto heardOnceBack = firstRiseIn(heardAgain, bothBack, t->end());
        QVERIFY2(heardOnceBack, qPrintable(t->name + QStringLiteral(": the reader heard nothing after the return")));
        QVERIFY2(after && *after <= *heardOnceBack + tolerance,
                 qPrintable(QStringLiteral("%1: sound again %2 s after the return, heard %3 s after it; the return came %4 s after the restart; %5")
                                .arg(t->name)
                                .arg(after.value_or(-1) - back.event.at)
                                .arg(*heardOnceBack - back.event.at)
                                .arg(back.event.at - restartedAt)
                                .arg(r.told())));
        const QString misplaced = misplacedAgainst(rises, heardAgain, *after, t->end());
        QVERIFY2(misplaced.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + misplaced));
        const QString lost = lostAgainst(rises, heardAgain, *after + 0.3, t->end() - 0.3, back.event.at);
        QVERIFY2(lost.isEmpty(), qPrintable(t->name + QStringLiteral(": lost the sound heard at (s after the return) ") + lost));
        soundAgain[side] = after;
    }
    qInfo("capture back %.3f s (microphone) and %.3f s (system audio) after the restart was asked; sound again %.3f s and %.3f s after it was done",
          backSeen[0] - restartAsked, backSeen[1] - restartAsked, *soundAgain[0] - restartedAt, *soundAgain[1] - restartedAt);
}

// The recording process stopped for 30 s (a closed lid, SIGSTOP): the server keeps
// what its queue holds and drops the rest. What it kept stays where it was played
// (where a reader that was never stopped heard it), the rest is silence of its real
// length, and the tracks end at the stop, together.
void SoundSystemChangesTest::aStoppedProcessKeepsRealTime()
{
    using namespace KilledRecordingDetail;
    // The test environment's own server: PulseAudio, or PipeWire in the twin.
    // Rendering far ahead: 30 s of a stopped recorder on a loaded machine must not starve them.
    MarkedPlayback theirs(systemSinkName(), systemHz, 90, 2000), mine(microphoneFeedName(), microphoneHz, 90, 2000);
    Witness heardMine, heardTheirs;
    for (auto [w, device] : {std::pair(&heardMine, AudioCaptureDevice::microphone), std::pair(&heardTheirs, AudioCaptureDevice::systemOutput)}) {
        const auto error = w->start(device);
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
    }
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(TRACK_RECORDING_HELPER), {dir.path()});
    QVERIFY(p.waitForStarted());
    QByteArray line;
    QVERIFY2(readLine(p, line, 30000) && line.startsWith("recording "), line.constData());
    const QList<QByteArray> firsts = line.split(' ');
    const double micStart = firsts.value(1).toDouble(), systemStart = firsts.value(2).toDouble();
    sleepUntil(std::max(micStart, systemStart) + 3);

    const double stoppedAt = captureClockNow();
    double resumedAt = 0;
    {
        // Not a whole number of mark periods: sound the server kept, placed at the
        // wrong end of the stop, lands off its marks' places.
        StoppedProcesses stopped({p.processId()});
        sleepUntil(stoppedAt + 30 + MarkedTracks::period / 2);
        resumedAt = captureClockNow();
    }
    sleepUntil(resumedAt + 3);
    p.write("stop\n");
    p.waitForBytesWritten();
    QVERIFY2(readLine(p, line, 30000) && line.startsWith("stopping "), line.constData());
    const double stopAt = line.mid(9).toDouble();
    QVERIFY(readLine(p, line, 30000) && line == "stopped");
    p.waitForFinished(30000);
    heardMine.stop();
    heardTheirs.stop();

    const PlacedTrack mic(QStringLiteral("microphone"), QDir(dir.path()).filePath(QStringLiteral("microphone.caf")), micStart);
    const PlacedTrack system(QStringLiteral("system audio"), QDir(dir.path()).filePath(QStringLiteral("system-audio.caf")), systemStart);
    VERIFY_ENDS_AT_STOP(mic, system, stopAt);
    for (auto [t, w] : {std::pair(&mic, &heardMine), std::pair(&system, &heardTheirs)}) {
        const std::vector<double> rises = t->rises(), witness = w->rises();
        const auto reference = firstRiseIn(rises, t->start + 0.5, stoppedAt);
        QVERIFY2(reference, qPrintable(t->name));
        // The server's own path, for the record: where the witness's marks moved over the stop.
        const auto heardBefore = firstRiseIn(witness, t->start + 0.5, stoppedAt), heardAfter = firstRiseIn(witness, resumedAt + 0.5, t->end());
        QVERIFY2(heardBefore && heardAfter, qPrintable(t->name + QStringLiteral(": the witness heard nothing")));
        if (const double moved = phaseOff(*heardAfter, *heardBefore); std::abs(moved) > tolerance)
            qInfo("%s: the server itself moved its sound by %.0f ms while the recorder was stopped", qPrintable(t->name), moved * 1000);
        // The one silence lies within the stopped span. PulseAudio keeps the oldest of
        // what came and refuses the rest: the silence ends where reading began again.
        // PipeWire keeps the newest its queue holds (seconds of it, more or less with the
        // load): the silence ends that much earlier, and the sound after it is checked
        // against the reader below like all the rest.
        const auto quiet = longestQuiet(rises, t->start + 0.5, t->end() - 0.3);
        const double quietEndsBy = soundServerIsPipeWire() ? stoppedAt : resumedAt - 0.3;
        QVERIFY2(quiet.first >= stoppedAt - 0.3 && quiet.second <= resumedAt + 0.5 && quiet.second >= quietEndsBy,
                 qPrintable(QStringLiteral("%1: quiet from %2 to %3 s after the process was stopped, resumed at %4 s")
                                .arg(t->name)
                                .arg(quiet.first - stoppedAt)
                                .arg(quiet.second - stoppedAt)
                                .arg(resumedAt - stoppedAt)));
        // No other sound lost: each mark the reader heard outside the silence is in the track.
        QString lost = lostAgainst(rises, witness, t->start + 0.5, quiet.first, stoppedAt);
        lost += lostAgainst(rises, witness, quiet.second + 0.3, t->end() - 0.3, stoppedAt);
        QVERIFY2(lost.isEmpty(), qPrintable(t->name + QStringLiteral(": lost the sound heard at (s after the stop) ") + lost));
        // Everything kept, before the silence and after it, in its place.
        QString misplaced = misplacedAgainst(rises, witness, t->start + 0.5, quiet.first + 0.01);
        misplaced += misplacedAgainst(rises, witness, quiet.second + 0.3, t->end());
        QVERIFY2(misplaced.isEmpty(), qPrintable(t->name + QStringLiteral(": ") + misplaced));
        // The last sound before the silence too, also when it stands apart from the marks before it.
        QVERIFY2(std::abs(witnessOff(quiet.first, witness)) <= tolerance,
                 qPrintable(QStringLiteral("%1: the sound before the silence is %2 ms off")
                                .arg(t->name)
                                .arg(witnessOff(quiet.first, witness) * 1000, 0, 'f', 0)));
    }
}

void SoundSystemChangesTest::aStreamEndedOnTheSameDeviceTellsNoChange_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::newRow("microphone") << true;
    QTest::newRow("system audio") << false;
}

// The server ends a track's stream while its device stays (a session manager's policy,
// a mixer's "end stream", a device that comes back at once): the track records the
// same device again, and no change is told, since none happened.
void SoundSystemChangesTest::aStreamEndedOnTheSameDeviceTellsNoChange()
{
    QFETCH(bool, microphone);
    Recording r(PrivateSoundServer::environmentKind());
    const auto notRecording = r.start(systemSinkName());
    QVERIFY2(!notRecording, qPrintable(notRecording.value_or(QString())));
    const double recordingSince = captureClockNow();
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(recordingSince + 1), 20000);
    const QString name = microphone ? QStringLiteral("Micrófono") : QStringLiteral("Audio del sistema");
    const QString stream = recorderStream(r.server, name);
    QVERIFY(!stream.isEmpty());

    const double endedAt = captureClockNow();
    QVERIFY(endStream(r.server.address(), stream.toUInt()));
    // Set up again: a stream of its own on the server, and its sound coming again.
    QString newStream;
    const bool setUp = askUntil([&] { return !(newStream = recorderStream(r.server, name)).isEmpty() && newStream != stream; }, 60000);
    QVERIFY2(setUp, qPrintable(QStringLiteral("no new stream %2 s after #%1 ended; the microphone captured until %3 s ago, the system audio until %4 s ago; told: %5; the server's record streams: %6")
                                   .arg(stream)
                                   .arg(captureClockNow() - endedAt, 0, 'f', 1)
                                   .arg(captureClockNow() - r.recorder->microphone().recorder()->capturedUntil(), 0, 'f', 1)
                                   .arg(captureClockNow() - r.recorder->systemAudio().output()->capturedUntil(), 0, 'f', 1)
                                   .arg(r.told(), recordStreams(r.server))));
    const double setUpAgain = captureClockNow();
    QTRY_VERIFY_WITH_TIMEOUT(r.capturedUntil(setUpAgain + 1), 20000);
    QCOMPARE(r.stop(), std::nullopt);
    QVERIFY2(r.told().isEmpty(), qPrintable(r.told()));

    const PlacedTrack mic = r.microphone(), system = r.systemAudio();
    VERIFY_ENDS_AT_STOP(mic, system, *r.stopAsked);
    const PlacedTrack& track = microphone ? mic : system;
    const auto again = firstRiseIn(track.rises(), endedAt + 0.1, track.end());
    QVERIFY2(again, qPrintable(track.name + QStringLiteral(": no sound after its stream was set up again")));
}

QTEST_GUILESS_MAIN(SoundSystemChangesTest)
#include "tst_sound_system_changes.moc"
