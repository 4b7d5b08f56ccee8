#pragma once
// Plays known audio into the test environment's null sinks: into the default
// output (what the system-audio track hears) or into the microphone's feed.
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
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
    // Until the player has handed the whole tone to the server and exited.
    bool played() { return m_process.waitForFinished(10000) && m_process.exitCode() == 0; }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
};

// Real speech (pocketsphinx-testdata's read-aloud clips, one after another and
// repeated) for `seconds`, played until the object dies: at the clips' own 16 kHz,
// which the sound server resamples, or resampled to `rate` beforehand.
class SpeechPlayback {
public:
    static QStringList clips()
    {
        const QDir dir(QStringLiteral("/usr/share/pocketsphinx/test/data/librivox"));
        QStringList files;
        for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
        return files;
    }
    static bool available() { return !clips().isEmpty(); }

    // `rate` 0: the clips' own rate. `reversed`: the clips in the other order, so that
    // two tracks do not carry the same words.
    SpeechPlayback(const QString& sink, double seconds, int rate = 0, bool reversed = false)
    {
        QStringList files = clips();
        if (reversed)
            std::reverse(files.begin(), files.end());
        m_file = m_dir.filePath(QStringLiteral("speech.wav"));
        QStringList args = files;
        args << QStringLiteral("-c") << QStringLiteral("1") << QStringLiteral("-b") << QStringLiteral("16");
        if (rate > 0)
            args << QStringLiteral("-r") << QString::number(rate);
        args << m_file << QStringLiteral("repeat") << QString::number(int(seconds / 24) + 1);
        QProcess::execute(QStringLiteral("sox"), args);
        m_process.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, m_file});
        m_process.waitForStarted();
    }
    ~SpeechPlayback()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_dir;
    QString m_file;
    QProcess m_process;
};
