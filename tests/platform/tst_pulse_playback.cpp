// Meeting playback through the PulseAudio client library when the sound server
// goes away while it plays: the loss is told, and every call on the stream still
// returns (none waits on a loop the library holds).
#include "PrivateSoundServer.h"
#include "platform/PulsePlayback.h"

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {
// Runs `call` on a thread of its own; one that never returns ends the test run (its
// thread could never be joined).
void returnsWithin(std::function<void()> call, int milliseconds, const char* what)
{
    std::packaged_task<void()> task(std::move(call));
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
        qFatal("%s did not return", what);
}
} // namespace

class PulsePlaybackTest : public QObject {
    Q_OBJECT
private slots:
    void aServerThatGoesAwayIsToldAndCallsReturn_data()
    {
        QTest::addColumn<bool>("crash");
        QTest::newRow("ended") << false;
        QTest::newRow("crashed") << true;
    }
    void aServerThatGoesAwayIsToldAndCallsReturn()
    {
        QFETCH(bool, crash);
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        PulsePlaybackOptions options;
        options.server = server.address();
        PulsePlaybackBackend backend(options);
        auto stream = backend.createStream();
        std::mutex mutex;
        qint64 rendered = 0;
        std::optional<AudioPlaybackError> failure;
        const auto format = stream->start(
            [&](float* out, qint64 frames, qint64 first) {
                for (qint64 i = 0; i < frames; ++i)
                    out[2 * i] = out[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 440 * double(first + i) / 48000));
                std::lock_guard lock(mutex);
                rendered = first + frames;
            },
            [&](const AudioPlaybackError& e) {
                std::lock_guard lock(mutex);
                failure = e;
            });
        QVERIFY(format.has_value());
        stream->setPaused(false);
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return rendered >= 48000; }(), 20000);

        if (crash)
            server.crash();
        else
            server.stop();
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return failure.has_value(); }(), 10000);
        returnsWithin([&] { stream->setPaused(true); }, 15000, "pausing");
        returnsWithin([&] { (void)stream->playingIndex(); }, 15000, "asking where playback stands");
        returnsWithin([&] { stream->discardBuffered([] {}); }, 15000, "discarding what was rendered");
        returnsWithin([&] { stream->stop(); }, 15000, "stopping");
    }

    // The server hangs (SIGSTOP) while a stream is open: releasing, flushing and
    // holding return at once, and the stream's failure is told as a server that does
    // not answer once the first of them passes its bound. A new connection to the
    // hung server fails the same way within its own bound.
    void aHungServerIsToldOnceAndNothingWaitsAgain()
    {
        PrivateSoundServer server;
        QVERIFY(server.isRunning());
        PulsePlaybackOptions options;
        options.server = server.address();
        options.connectTimeoutMilliseconds = 2000;
        options.operationTimeoutMilliseconds = 3000;
        PulsePlaybackBackend backend(options);
        auto stream = backend.createStream();
        std::mutex mutex;
        std::optional<AudioPlaybackError> failure;
        int failures = 0;
        const auto format = stream->start([](float* out, qint64 frames, qint64) { std::fill(out, out + 2 * frames, 0.f); },
                                          [&](const AudioPlaybackError& e) {
                                              std::lock_guard lock(mutex);
                                              failure = e;
                                              ++failures;
                                          });
        QVERIFY(format.has_value());
        const auto told = [&] {
            std::lock_guard lock(mutex);
            return failures;
        };

        server.freeze();
        QElapsedTimer clock;
        clock.start();
        stream->setPaused(false);
        stream->discardBuffered([] {});
        stream->setPaused(true);
        QVERIFY2(clock.elapsed() < options.operationTimeoutMilliseconds, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(told(), 1, 20000);
        {
            std::lock_guard lock(mutex);
            QCOMPARE(failure->kind, AudioPlaybackError::Kind::serverNotResponding);
            QCOMPARE(failure->description(), QStringLiteral("El servidor de sonido no responde."));
        }
        // Nothing more is asked of it, and the failure is told once.
        stream->setPaused(false);
        stream->discardBuffered([] {});
        QCoreApplication::processEvents();
        QCOMPARE(told(), 1);

        auto another = backend.createStream();
        const auto refused = another->start([](float*, qint64, qint64) {}, [](const AudioPlaybackError&) {});
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().kind, AudioPlaybackError::Kind::serverNotResponding);
        server.thaw();
        returnsWithin([&] { stream->stop(); }, 15000, "stopping");
    }
};

QTEST_GUILESS_MAIN(PulsePlaybackTest)
#include "tst_pulse_playback.moc"
