#pragma once
// Kills a recording process (track_recording_helper) at a chosen moment, while it
// records or while it stops, then does what the next start-up does (the recovery
// of leftover streams) and measures what each track kept: how much of the audio
// captured up to the kill (or up to the stop) is missing from its file.
#include "audio/AudioFileReader.h"
#include "audio/TrackRecovery.h"
#include "platform/AudioCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <algorithm>
#include <cmath>
#include <limits>
#include <atomic>
#include <optional>
#include <sched.h>
#include <thread>
#include <vector>

struct KilledTrack {
    QString path;
    double firstCapture = 0;  // capture clock
    bool finished = false;    // the recording had written the file and removed its stream
    bool recovered = false;   // the file was made from the leftover stream
    std::optional<QString> error; // neither: no playable file
    double duration = 0;      // seconds of audio in the file
    double level = 0;         // rms of the decoded audio, folded to mono
    double loss = 0;          // seconds captured before the end and missing from the file
};

struct KilledRecording {
    bool started = false;
    QByteArray said;                 // the helper's first line (why it did not start)
    double killedAt = 0;             // capture clock
    std::optional<double> stoppedAt; // when stop was asked for
    bool exitedBeforeKill = false;   // the stop had finished before the kill came
    KilledTrack tracks[2];           // microphone, system audio
};

// While it lives, every core this process may run on has `perCore` threads spinning
// on it: a machine loaded well beyond its cores, where a thread that wakes waits its
// turn.
class BusyCores {
public:
    explicit BusyCores(int perCore)
    {
        cpu_set_t cores;
        const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : int(std::thread::hardware_concurrency());
        for (int i = 0; i < std::max(1, count) * perCore; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

namespace KilledRecordingDetail {
inline bool readLine(QProcess& p, QByteArray& line, int timeoutMs)
{
    const double deadline = captureClockNow() + timeoutMs / 1000.0;
    while (!p.canReadLine()) {
        if (p.state() == QProcess::NotRunning || captureClockNow() > deadline)
            return false;
        p.waitForReadyRead(50);
    }
    line = p.readLine().trimmed();
    return true;
}

inline void sleepUntil(double t)
{
    for (double now = captureClockNow(); now < t; now = captureClockNow())
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(t - now, 0.005)));
}

inline void measureTrack(KilledTrack& t, double end)
{
    const bool leftover = QFileInfo::exists(TrackRecovery::partialPathFor(t.path));
    if (leftover) {
        auto recovered = TrackRecovery::recoverTrack(t.path);
        if (!recovered) {
            t.error = recovered.error();
            t.loss = end - t.firstCapture;
            return;
        }
        t.recovered = true;
    } else if (QFileInfo::exists(t.path)) {
        t.finished = true;
    } else {
        t.error = QStringLiteral("no file and no stream");
        t.loss = end - t.firstCapture;
        return;
    }
    auto reader = AudioFileReader::open(t.path, AudioFormat{48000, 1});
    if (!reader) {
        t.error = reader.error().description();
        t.loss = end - t.firstCapture;
        return;
    }
    auto pcm = (*reader)->read(qint64(48000) * 3600);
    if (!pcm) {
        t.error = pcm.error().description();
        t.loss = end - t.firstCapture;
        return;
    }
    const auto& s = pcm->channels.front();
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    t.level = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    t.duration = pcm->duration();
    t.loss = end - (t.firstCapture + t.duration);
}
} // namespace KilledRecordingDetail

// Starts the helper recording into `directory`; `delay` seconds after it reports
// that both tracks record (or, with `inStop`, after it was told to stop, which
// happens `stopAfter` seconds into the recording) it is killed.
inline KilledRecording killRecording(const QString& helper, const QString& directory, double delay, bool inStop,
                                     double stopAfter = 1.0)
{
    using namespace KilledRecordingDetail;
    KilledRecording r;
    QProcess p;
    p.start(helper, {directory});
    if (!p.waitForStarted())
        return r;
    QByteArray line;
    const bool answered = readLine(p, line, 30000);
    r.said = answered ? line : QByteArrayLiteral("(nothing)");
    if (!answered || !line.startsWith("recording ")) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    const double reported = captureClockNow();
    const QList<QByteArray> firsts = line.split(' ');
    r.started = true;
    const QDir dir(directory);
    r.tracks[0].path = dir.filePath(QStringLiteral("microphone.caf"));
    r.tracks[1].path = dir.filePath(QStringLiteral("system-audio.caf"));
    r.tracks[0].firstCapture = firsts.value(1).toDouble();
    r.tracks[1].firstCapture = firsts.value(2).toDouble();
    double from = reported;
    if (inStop) {
        sleepUntil(reported + stopAfter);
        p.write("stop\n");
        p.waitForBytesWritten();
        if (readLine(p, line, 30000) && line.startsWith("stopping "))
            r.stoppedAt = line.mid(9).toDouble();
        from = r.stoppedAt.value_or(captureClockNow());
    }
    sleepUntil(from + delay);
    r.killedAt = captureClockNow();
    p.kill();
    p.waitForFinished(30000);
    r.exitedBeforeKill = p.exitStatus() == QProcess::NormalExit;
    const double end = std::min(r.killedAt, r.stoppedAt.value_or(std::numeric_limits<double>::infinity()));
    for (KilledTrack& t : r.tracks)
        measureTrack(t, end);
    return r;
}
