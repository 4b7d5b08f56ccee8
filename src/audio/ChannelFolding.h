#pragma once
// Folds captured frames to the channel count a track file wants: mono is the mean
// of every channel; stereo takes left-side channels left, right-side ones right,
// and centre ones into both.
#include "platform/AudioCapture.h"

#include <vector>

// Appends `frames` folded frames to out. in may be nullptr: a gap, written as silence.
void foldChannels(const float* in, qint64 frames, const std::vector<ChannelSide>& sides, int outChannels,
                  std::vector<float>& out);

// The usual layout for a channel count: mono is centre, stereo left and right.
std::vector<ChannelSide> defaultChannelSides(int channels);
