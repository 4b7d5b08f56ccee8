// A recording process for the crash test: records both tracks into the folder it
// is given, says "recording" once both have begun, and runs until it is killed.
#include "DualTrackRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    DualTrackRecorder recorder;
    auto run = [&]() -> QCoro::Task<> {
        auto started = co_await recorder.start(dir.filePath(QStringLiteral("microphone.caf")),
                                               dir.filePath(QStringLiteral("system-audio.caf")));
        if (!started || started->systemAudioFailed) {
            std::printf("failed\n");
            std::fflush(stdout);
            QCoreApplication::exit(1);
            co_return;
        }
        std::printf("recording\n");
        std::fflush(stdout);
    };
    QTimer::singleShot(0, [&] { run(); });
    return app.exec();
}
