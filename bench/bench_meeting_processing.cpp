// End-to-end processing of a meeting with two 60 s English tracks (real speech,
// encoded as the recorder writes it) through pocketsphinx, with the notes asked
// of a local server. Prints wall time and real-time factor (time / meeting
// length), with the tracks transcribed one after the other and at once.
#include "ProcessorTestSupport.h"
#include "intelligence/MeetingProcessor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace ProcessorTestSupport;

// The tracks are written once and both modes process the same meeting from the same store. Returns
// 1 as soon as the setup or any single run fails.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr double trackSeconds = 60;
    // atoi() gives 0 for text that is not a number, which the clamp turns into one round, so the
    // median below has a value to take.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    QTemporaryDir dir;
    MeetingStore store(dir.path() + QStringLiteral("/Meetings"));
    Meeting meeting;
    meeting.title = QStringLiteral("Benchmark");
    meeting.language = TranscriptionLanguage::englishUS;
    // Keeps the meeting's length equal to that of its tracks, the length the real-time factor
    // divides by.
    meeting.endedAt = meeting.startedAt.addingSeconds(trackSeconds);
    meeting.microphoneFileName = QStringLiteral("microphone.caf");
    meeting.systemAudioFileName = QStringLiteral("system-audio.caf");
    // The files must lie in the meeting's own directory under the store's root, with the names set
    // above. The directory has to exist before the tracks are written.
    const QString folder = store.rootPath() + QLatin1Char('/') + meeting.directoryName;
    QDir().mkpath(folder);
    const auto speech = speechOfLength(trackSeconds);
    if (!writeTrack(folder + QStringLiteral("/microphone.caf"), speech, TrackFileKind::microphone)
        || !writeTrack(folder + QStringLiteral("/system-audio.caf"), speech, TrackFileKind::systemAudio)) {
        std::fprintf(stderr, "could not write the track files\n");
        return 1;
    }

    TestHttpServer server;
    // The server has to be listening before its base URL is handed to the processor.
    if (!server.listen())
        return 1;
    // Every request gets the same ready answer, so the time spent on the notes does not depend on
    // a language model.
    server.setHandler([](const RecordedRequest&) { return CannedResponse::json(200, insightAnswer()); });
    MeetingProcessor processor(nullptr, server.baseUrl());

    std::printf("meeting of %.0f s, two tracks, %d cores\n", trackSeconds, QThread::idealThreadCount());
    for (bool concurrent : {false, true}) {
        processor.setTranscribesTracksConcurrently(concurrent);
        std::vector<double> times;
        size_t segments = 0;
        for (int i = 0; i < rounds; ++i) {
            Meeting result;
            QElapsedTimer timer;
            timer.start();
            // waitFor() runs an event loop until the task ends, which lets main() await a
            // coroutine. The references it captures stay valid because this call blocks until
            // then.
            QCoro::waitFor([&]() -> QCoro::Task<> {
                result = co_await processor.process(meeting, store, std::nullopt, AppSettings{}, QStringLiteral("token"),
                                                    [](const QString&, double) {});
            }());
            times.push_back(double(timer.nsecsElapsed()) / 1e9);
            segments = result.transcriptSegments.size();
            // A run that failed may have stopped early, and its short time would flatter the
            // median, so the benchmark ends instead.
            if (result.status != Meeting::Status::ready) {
                std::fprintf(stderr, "processing failed: %s\n", qPrintable(result.errorMessage.value_or(QString())));
                return 1;
            }
        }
        std::sort(times.begin(), times.end());
        // Sorting puts the minimum first and the maximum last. The factor divides by the 60 s of
        // the meeting, not the 120 s of both tracks: a median of 15 s prints 0.250.
        const double median = times[times.size() / 2];
        std::printf("%-12s median %.2f s (min %.2f, max %.2f) over %d runs, real-time factor %.3f, %zu segments\n",
                    concurrent ? "concurrent" : "sequential", median, times.front(), times.back(), rounds,
                    median / trackSeconds, segments);
    }
    return 0;
}
