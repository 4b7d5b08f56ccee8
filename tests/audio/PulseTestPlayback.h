#pragma once
// Plays known audio into the test environment's null sinks: into the default
// output (what the system-audio track hears) or into the microphone's feed.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

inline QString systemSinkName() { return qEnvironmentVariable("MERIVANE_TEST_SYSTEM_SINK", QStringLiteral("sys_out")); }
inline QString microphoneFeedName() { return qEnvironmentVariable("MERIVANE_TEST_MIC_FEED", QStringLiteral("mic_feed")); }

// A tone of `hz` for `seconds`, made with sox, played with paplay until the object dies.
class TonePlayback {
public:
    TonePlayback(const QString& sink, double hz, double seconds, int channels = 2)
    {
        m_file = m_dir.filePath(QStringLiteral("tone.wav"));
        QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                                  QStringLiteral("-c"), QString::number(channels), QStringLiteral("-b"),
                                                  QStringLiteral("16"), m_file, QStringLiteral("synth"), QString::number(seconds),
                                                  QStringLiteral("sine"), QString::number(hz), QStringLiteral("vol"),
                                                  QStringLiteral("0.5")});
        m_process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, m_file});
        m_process.waitForStarted();
    }
    ~TonePlayback()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool started() const { return m_process.state() != QProcess::NotRunning || m_process.exitCode() == 0; }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
};
