#pragma once
// How long a track file's audio lasts by its own packet table: our reader honours
// the CAF's priming and padding, which FFmpeg's tools count as audio (up to ~43 ms
// more, and a different amount for each file).
#include "audio/AudioFileReader.h"

#include <QString>

inline double trackDuration(const QString& path)
{
    auto reader = AudioFileReader::open(path);
    return reader.has_value() ? (*reader)->duration() : -1;
}
