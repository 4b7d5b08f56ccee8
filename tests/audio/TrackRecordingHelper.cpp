// A recording process for the crash tests: records both tracks into the folder it
// is given and says "recording MIC SYSTEM" (each track's first capture time on the
// capture clock) once both have begun, or "failed WHY". A line "stop" on its input stops the
// recording: it says "stopping T" (the capture clock just before) and "stopped"
// when both files are finished. It runs until it is killed or has stopped.
#include "audio/DualTrackRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    DualTrackRecorder recorder;
    auto say = [](const QByteArray& line) {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    auto stop = [&]() -> QCoro::Task<> {
        say("stopping " + QByteArray::number(captureClockNow(), 'f', 6));
        co_await recorder.stop();
        say("stopped");
        QCoreApplication::exit(0);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        received.append(buffer, n);
        if (received.contains("stop\n") && recorder.isRecording()) {
            input.setEnabled(false);
            stop();
        }
    });
    auto run = [&]() -> QCoro::Task<> {
        auto started = co_await recorder.start(dir.filePath(QStringLiteral("microphone.caf")),
                                               dir.filePath(QStringLiteral("system-audio.caf")));
        if (!started || started->systemAudioFailed) {
            // Why, for the test's output: the microphone's error or the system track's.
            const QString why = !started ? started.error().description() : started->systemAudioError.value_or(QString());
            say("failed " + why.toUtf8());
            QCoreApplication::exit(1);
            co_return;
        }
        const double mic = recorder.microphone().recorder()->firstCaptureTime().value_or(0);
        const double system = recorder.systemAudio().output()->firstCaptureTime().value_or(0);
        say("recording " + QByteArray::number(mic, 'f', 6) + ' ' + QByteArray::number(system, 'f', 6));
    };
    QTimer::singleShot(0, [&] { run(); });
    return app.exec();
}
