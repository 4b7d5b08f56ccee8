// The PulseAudio capture layer against the test environment's server.
#include "PulseCapture.h"
#include "PulseTestPlayback.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <mutex>

class PulseCaptureTest : public QObject {
    Q_OBJECT
private slots:
    void streamsDeliverTimedBlocks_data()
    {
        QTest::addColumn<int>("device");
        QTest::newRow("microphone") << int(AudioCaptureDevice::microphone);
        QTest::newRow("system output") << int(AudioCaptureDevice::systemOutput);
    }
    void streamsDeliverTimedBlocks()
    {
        QFETCH(int, device);
        PulseCaptureBackend backend;
        auto stream = backend.createStream(AudioCaptureDevice(device));
        std::mutex mutex;
        qint64 frames = 0;
        double first = -1, expectedNext = -1;
        bool contiguous = true;
        const double before = captureClockNow();
        auto format = stream->start(
            [&](const AudioBlock& b) {
                std::lock_guard lock(mutex);
                if (first < 0)
                    first = b.captureTime;
                // Blocks follow each other without gaps; the only jump allowed is
                // back, when a block is re-anchored after the server repeated data.
                else if (b.captureTime - expectedNext > 1e-6)
                    contiguous = false;
                expectedNext = b.captureTime + double(b.frames) / 48000;
                frames += b.frames;
            },
            [](const AudioCaptureError&) {});
        QVERIFY(format.has_value());
        QCOMPARE(format->sampleRate, 48000);
        // The null sinks are stereo, and so is the source remapped from one.
        QCOMPARE(format->channels, (std::vector<ChannelSide>{ChannelSide::left, ChannelSide::right}));
        QTRY_VERIFY_WITH_TIMEOUT([&] { std::lock_guard lock(mutex); return frames >= 48000; }(), 10000);
        QVERIFY(stream->stop().has_value());
        std::lock_guard lock(mutex);
        QVERIFY(contiguous);
        // Blocks are stamped with when they were captured: after we asked, before now.
        QVERIFY(first >= before - 0.2);
        QVERIFY(first <= captureClockNow());
    }

    // A program that starts playing makes the output render its sound again over
    // what it had rendered ahead; the monitor's track keeps that sound from its
    // first moment, each time.
    void soundsStartedWhileRecordingKeepTheirStart()
    {
        constexpr double toneSeconds = 0.3;
        PulseCaptureBackend backend;
        auto stream = backend.createStream(AudioCaptureDevice::systemOutput);
        std::mutex mutex;
        std::vector<float> mono;
        auto format = stream->start(
            [&](const AudioBlock& b) {
                std::lock_guard lock(mutex);
                for (qint64 i = 0; i < b.frames; ++i)
                    mono.push_back(b.samples ? 0.5f * (b.samples[2 * i] + b.samples[2 * i + 1]) : 0.f);
            },
            [](const AudioCaptureError&) {});
        QVERIFY(format.has_value());
        const auto recorded = [&] { std::lock_guard lock(mutex); return mono.size(); };
        QTRY_VERIFY_WITH_TIMEOUT(recorded() > 0, 10000);
        for (int i = 0; i < 3; ++i) {
            TonePlayback tone(systemSinkName(), 1000, toneSeconds);
            QVERIFY(tone.played());
            // Blocks come once heard: wait for some silence after the tone.
            const size_t until = recorded() + 48000 * 3 / 10;
            QTRY_VERIFY_WITH_TIMEOUT(recorded() >= until, 10000);
        }
        QVERIFY(stream->stop().has_value());

        // Each stretch of sound, from its first loud sample to its last (30 ms of quiet ends one).
        std::lock_guard lock(mutex);
        std::vector<double> heard;
        qint64 from = -1, last = -1;
        for (qint64 i = 0; i <= qint64(mono.size()); ++i) {
            const bool loud = i < qint64(mono.size()) && std::abs(mono[size_t(i)]) >= 0.05f;
            if (from >= 0 && (i == qint64(mono.size()) || (!loud && i - last >= 1440))) {
                heard.push_back(double(last + 1 - from) / 48000);
                from = -1;
            }
            if (loud) {
                if (from < 0)
                    from = i;
                last = i;
            }
        }
        QCOMPARE(heard.size(), size_t(3));
        // The output's render-ahead is what a start could lose; allow a little of it.
        for (const double seconds : heard)
            QVERIFY2(seconds > toneSeconds - 0.04, qPrintable(QStringLiteral("%1 s of the tone").arg(seconds)));
    }

    void refusalsAreTold_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sink");
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("kind");
        QTest::newRow("no server") << QStringLiteral("unix:/nonexistent/pulse") << QString() << QString()
                                   << int(AudioCaptureDevice::microphone) << int(AudioCaptureError::Kind::serverUnavailable);
        QTest::newRow("no such source") << QString() << QStringLiteral("nothing_here") << QString()
                                        << int(AudioCaptureDevice::microphone) << int(AudioCaptureError::Kind::deviceUnavailable);
        QTest::newRow("no such sink") << QString() << QString() << QStringLiteral("nothing_here")
                                      << int(AudioCaptureDevice::systemOutput) << int(AudioCaptureError::Kind::deviceUnavailable);
    }
    void refusalsAreTold()
    {
        QFETCH(QString, server);
        QFETCH(QString, source);
        QFETCH(QString, sink);
        QFETCH(int, device);
        QFETCH(int, kind);
        PulseCaptureBackend backend(PulseCaptureOptions{server, source, sink});
        auto stream = backend.createStream(AudioCaptureDevice(device));
        bool called = false;
        auto format = stream->start([&](const AudioBlock&) { called = true; }, [](const AudioCaptureError&) {});
        QVERIFY(!format.has_value());
        QCOMPARE(int(format.error().kind), kind);
        QVERIFY(!format.error().description().isEmpty());
        QVERIFY(stream->stop().has_value());
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(PulseCaptureTest)
#include "tst_pulse_capture.moc"
