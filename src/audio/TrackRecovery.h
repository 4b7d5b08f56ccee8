#pragma once
// While a track records, its audio goes first into a self-framed AAC stream beside
// the track file, written out block by block and synced four times a second; the
// track file is written from it when the recording stops. A stream still there at
// start-up is what a crash, a kill or a power cut left: recoverTrack turns it into
// the track file.
#include "AacTrackFile.h"
#include "base/Expected.h"

#include <QString>
#include <QStringList>

namespace TrackRecovery {

// "microphone.caf" records into "microphone.caf.partial.aac".
QString partialPathFor(const QString& trackPath);

// Makes a finished track file durable (the file and its folder entry) and only then
// removes its stream: a power cut right after a stop must find one or the other.
void retirePartial(const QString& trackPath);

// The track files of a folder that have a stream left over, sorted.
QStringList leftoverTracks(const QString& directory);

// Writes the track file from its leftover stream (up to its last complete packet)
// and removes the stream. A stream with no audio is removed and reported; a stream
// that cannot be turned into a track stays where it is.
Expected<AacTrackFile::Written, QString> recoverTrack(const QString& trackPath);

} // namespace TrackRecovery
