// How long the interface thread can be held up while the application model
// records and, at the same time, processes another meeting (transcription of two
// tracks and the notes request, again and again while the recording runs). A
// 10 ms timer on the interface thread measures its own lateness; each lateness
// over 30 ms is listed on stderr with the event that caused it.
// Run inside the test environment (PulseAudio with its null sinks):
//   scripts/test-env build/bench/bench_app_recording_stall [seconds]
#include "AppTestSupport.h"
#include "ProcessorTestSupport.h"
#include "PulseTestPlayback.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace ProcessorTestSupport;

// Names the event whose handling held the interface thread up, to tell which
// continuation (a timer, a finished background job, a network reply) was slow.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const char* name = receiver->metaObject()->className(); // the receiver may be gone afterwards
        const int type = int(event->type());
        const bool handled = QCoreApplication::notify(receiver, event);
        if (t.elapsed() > 30)
            std::fprintf(stderr, "          event %d for a %s took %lld ms\n", type, name, t.elapsed());
        return handled;
    }
};

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;

    QTemporaryDir data;
    TestHttpServer cloud;
    cloud.listen();
    cloud.setHandler([](const RecordedRequest& r) {
        if (r.path().endsWith("/usage"))
            return CannedResponse::json(404, QByteArrayLiteral("{}"));
        CannedResponse answer = CannedResponse::json(200, insightAnswer());
        answer.delayMs = 300;
        return answer;
    });

    // The meeting to process: a minute of real speech on each track.
    Meeting earlier = testMeeting(QStringLiteral("Reunión anterior"), Timestamp::now().addingSeconds(-7200),
                                  Meeting::Status::recorded);
    earlier.language = TranscriptionLanguage::englishUS;
    earlier.microphoneFileName = QStringLiteral("microphone.caf");
    earlier.systemAudioFileName = QStringLiteral("system-audio.caf");
    writeTestMeeting(data.path(), earlier);
    const QString earlierDir = data.path() + QStringLiteral("/Merivane/Meetings/") + earlier.directoryName;
    if (!writeTrack(earlierDir + QStringLiteral("/microphone.caf"), speechOfLength(60), TrackFileKind::microphone)
        || !writeTrack(earlierDir + QStringLiteral("/system-audio.caf"), speechOfLength(60), TrackFileKind::systemAudio)) {
        std::fprintf(stderr, "could not write the tracks to process\n");
        return 1;
    }

    AppTestHandles handles;
    AppTestOptions options;
    options.cloudBaseURL = cloud.baseUrl();
    options.realRecorder = true;
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane"), options), openTestLibrary(data.path()));
    model.setAccessToken(QStringLiteral("token-1"));
    AppSettings settings = model.settings();
    settings.transcriptionLanguage = TranscriptionLanguage::englishUS;
    model.setSettings(settings);

    // Lateness of a 10 ms timer, sampled over the whole run.
    std::vector<double> lateness;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double late = std::max(0.0, double(now - last) / 1e6 - 10.0);
        lateness.push_back(late);
        if (late > 30)
            std::fprintf(stderr, "%8.3f s: %.1f ms late\n", double(now) / 1e9, late);
        last = now;
    });

    int processingRuns = 0;
    int status = 0;
    // The tones are made (sox) and started before the measurement: that is the
    // bench's own work, not the application's.
    TonePlayback system(systemSinkName(), 440, seconds + 30);
    TonePlayback mic(microphoneFeedName(), 880, seconds + 30);
    auto run = [&]() -> QCoro::Task<> {
        clock.start();
        tick.start();
        co_await model.startRecording();
        if (!model.isRecording() || model.noticeMessage()) {
            std::fprintf(stderr, "could not start both tracks: %s\n",
                         qPrintable(model.errorMessage().value_or(model.noticeMessage().value_or(QString()))));
            status = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        std::fprintf(stderr, "%8.3f s: recording\n", double(clock.nsecsElapsed()) / 1e9);
        QElapsedTimer recording;
        recording.start();
        while (recording.elapsed() < seconds * 1000) {
            if (!model.processingMeetingID()) {
                std::fprintf(stderr, "%8.3f s: processing run %d\n", double(clock.nsecsElapsed()) / 1e9, processingRuns + 1);
                ++processingRuns;
                model.processMeeting(earlier.id);
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        }
        std::fprintf(stderr, "%8.3f s: stopping\n", double(clock.nsecsElapsed()) / 1e9);
        co_await model.finishRecording(false);
        std::fprintf(stderr, "%8.3f s: stopped\n", double(clock.nsecsElapsed()) / 1e9);
        while (model.processingMeetingID())
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        tick.stop();
        QCoreApplication::exit(0);
    };
    QTimer::singleShot(0, [&] { run(); });
    const int rc = app.exec();
    if (status || rc)
        return status ? status : rc;

    std::vector<double> sorted = lateness;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted.empty() ? 0.0 : sorted[size_t(q * double(sorted.size() - 1))]; };
    const Meeting* processed = model.meeting(earlier.id);
    std::printf("recording %d s while processing a 2 x 60 s meeting %d time(s) (last status %s)\n", seconds,
                processingRuns, processed ? qPrintable(rawValue(processed->status)) : "gone");
    std::printf("interface thread, lateness of a 10 ms timer over %zu ticks: median %.2f ms, 99th %.2f ms, longest %.2f ms\n",
                sorted.size(), at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back());
    return 0;
}
