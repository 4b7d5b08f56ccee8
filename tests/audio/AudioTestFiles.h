#pragma once
// Test audio made on the spot with the ffmpeg command-line tool.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace AudioTestFiles {

// Runs ffmpeg with the given arguments (quiet, overwriting); true when it succeeded.
inline bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `seconds` of audio from an aevalsrc expression (in t), encoded with `codec` into `path`.
inline bool synth(const QString& path, const QString& expression, double seconds, int rate, int channels,
                  const QStringList& codec)
{
    const QString layout = channels == 1 ? QStringLiteral("mono") : QStringLiteral("stereo");
    return ffmpeg(QStringList{"-f", "lavfi", "-i",
                              QStringLiteral("aevalsrc='%1':s=%2:d=%3:c=%4").arg(expression).arg(rate).arg(seconds).arg(layout)}
                  + codec + QStringList{path});
}

} // namespace AudioTestFiles
