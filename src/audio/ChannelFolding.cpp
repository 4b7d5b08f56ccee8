/*
 * Mixes interleaved frames down or up by averaging, for each output channel, the inputs that
 * belong to it. The sides vector sets both the input channel count and the routing, and
 * defaultChannelSides() supplies one when only a count is known.
 */
#include "ChannelFolding.h"

void foldChannels(const float* in, qint64 frames, const std::vector<ChannelSide>& sides, int outChannels,
                  std::vector<float>& out)
{
    const int inChannels = int(sides.size());
    const size_t start = out.size();
    // The new frames start as zeros, which is already the right result for a gap or an empty sides
    // list.
    out.resize(start + size_t(frames) * size_t(outChannels), 0.0f);
    if (!in || inChannels == 0)
        return;
    float* o = out.data() + start;
    // A straight copy needs the sides in left, right order; a swapped pair goes through the
    // routing below.
    if (outChannels == inChannels && (inChannels == 1 || (inChannels == 2 && sides[0] == ChannelSide::left && sides[1] == ChannelSide::right))) {
        std::copy(in, in + frames * inChannels, o);
        return;
    }
    if (outChannels == 1) {
        const float scale = 1.0f / float(inChannels);
        for (qint64 f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += in[f * inChannels + c];
            o[f] = sum * scale;
        }
        return;
    }
    // Stereo (or more, where only the first two get sound).
    float leftWeight = 0, rightWeight = 0;
    // Counts the inputs feeding each side, then inverts the count so that the sum becomes a mean.
    // With left 0.4, right 0.2 and centre 0.6, both weights are 1/2 and the output is 0.5 and 0.4.
    // A side without inputs keeps weight 0 and stays silent.
    for (ChannelSide s : sides) {
        leftWeight += s != ChannelSide::right ? 1.0f : 0.0f;
        rightWeight += s != ChannelSide::left ? 1.0f : 0.0f;
    }
    leftWeight = leftWeight > 0 ? 1.0f / leftWeight : 0;
    rightWeight = rightWeight > 0 ? 1.0f / rightWeight : 0;
    for (qint64 f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        for (int c = 0; c < inChannels; ++c) {
            const float v = in[f * inChannels + c];
            if (sides[size_t(c)] != ChannelSide::right)
                l += v;
            if (sides[size_t(c)] != ChannelSide::left)
                r += v;
        }
        o[f * outChannels] = l * leftWeight;
        o[f * outChannels + 1] = r * rightWeight;
    }
}

std::vector<ChannelSide> defaultChannelSides(int channels)
{
    if (channels == 1)
        return {ChannelSide::centre};
    // Channels from the third on stay centre and so reach both sides. A count of zero or less
    // gives an empty list.
    std::vector<ChannelSide> sides(size_t(std::max(channels, 0)), ChannelSide::centre);
    if (channels >= 2) {
        sides[0] = ChannelSide::left;
        sides[1] = ChannelSide::right;
    }
    return sides;
}
