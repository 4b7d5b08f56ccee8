/*
 * Mixes the loaded tracks onto one timeline, changes their speed and records which timeline second
 * each block of output begins at. A call to render() pulls frames through the stretcher, which
 * asks mixTimeline() for as much input as it needs, then stores an anchor that positionAt() later
 * reads. resetTo() moves readers, mixer, stretcher and anchors together, since a position is only
 * right while all four count from the same point. One mutex guards this state, and the private
 * helpers expect it to be held already.
 */
#include "MeetingPlaybackEngine.h"

#include <algorithm>
#include <cmath>

void MeetingPlaybackEngine::setTrack(PlaybackTrack track, std::unique_ptr<AudioFileReader> reader, double offset,
                                     std::optional<double> length)
{
    std::lock_guard lock(m_mutex);
    Track& t = m_tracks[int(track)];
    // Starting from a blank track drops the old reader, end and exhausted flag, so a null reader
    // simply unloads the track.
    t = Track{};
    if (!reader)
        return;
    t.offset = offset;
    t.offsetFrames = qint64(std::llround(offset * sampleRate));
    // A header without a length leaves the end open until the file runs out.
    const double seconds = length.value_or(reader->duration());
    // With no positive length the end stays infinite, and so does audioEnd(), until a measurement
    // or the end of the file settles it.
    if (seconds > 0)
        t.end = offset + seconds;
    t.reader = std::move(reader);
}

void MeetingPlaybackEngine::setTrackLength(PlaybackTrack track, double length)
{
    std::lock_guard lock(m_mutex);
    Track& t = m_tracks[int(track)];
    if (t.reader && length > 0)
        t.end = t.offset + length;
}

void MeetingPlaybackEngine::clear()
{
    std::lock_guard lock(m_mutex);
    for (Track& t : m_tracks)
        t = Track{};
    m_anchors.clear();
    m_timelineFrame = 0;
    m_resetSeconds = 0;
    m_stretcher.reset();
}

bool MeetingPlaybackEngine::hasTrack(PlaybackTrack track) const
{
    std::lock_guard lock(m_mutex);
    return bool(m_tracks[int(track)].reader);
}

bool MeetingPlaybackEngine::hasTracks() const
{
    std::lock_guard lock(m_mutex);
    return m_tracks[0].reader || m_tracks[1].reader;
}

double MeetingPlaybackEngine::audioEnd() const
{
    std::lock_guard lock(m_mutex);
    double end = 0;
    for (const Track& t : m_tracks)
        if (t.reader)
            end = std::max(end, t.end);
    return end;
}

void MeetingPlaybackEngine::setVolume(PlaybackTrack track, float volume)
{
    std::lock_guard lock(m_mutex);
    m_volumes[int(track)] = volume;
}

void MeetingPlaybackEngine::setRate(double rate)
{
    std::lock_guard lock(m_mutex);
    m_stretcher.setRate(rate);
}

void MeetingPlaybackEngine::seekTrackLocked(Track& t, double seconds)
{
    if (!t.reader)
        return;
    // A position before the track's start seeks to its first frame; mixTimeline() supplies the
    // silence until then.
    const double inTrack = std::max(0.0, seconds - t.offset);
    t.exhausted = !t.reader->seek(inTrack).has_value() || t.reader->atEnd();
}

void MeetingPlaybackEngine::resetTo(double seconds)
{
    std::lock_guard lock(m_mutex);
    seconds = std::max(0.0, seconds);
    for (Track& t : m_tracks)
        seekTrackLocked(t, seconds);
    m_timelineFrame = qint64(std::llround(seconds * sampleRate));
    // Taken back from the rounded frame, so reported positions start exactly where the mixer does.
    m_resetSeconds = double(m_timelineFrame) / sampleRate;
    // Frames rendered before the reset no longer have an anchor, so positionAt() answers with the
    // new position for them.
    m_anchors.clear();
    m_stretcher.reset();
}

// The timeline from m_timelineFrame on: each track from its offset, scaled and summed.
void MeetingPlaybackEngine::mixTimeline(float* out, qint64 frames)
{
    std::fill(out, out + frames * channels, 0.f);
    for (int i = 0; i < 2; ++i) {
        Track& t = m_tracks[i];
        if (!t.reader || t.exhausted)
            continue;
        // Frames before the track's start stay silent: it begins when the timeline reaches it.
        const qint64 lead = std::clamp<qint64>(t.offsetFrames - m_timelineFrame, 0, frames);
        // With the track starting at frame 48000, the timeline at 47000 and 1024 frames asked for,
        // lead is 1000 and only 24 frames are read.
        const qint64 wanted = frames - lead;
        if (wanted <= 0)
            continue;
        auto pcm = t.reader->read(wanted);
        const qint64 got = pcm ? pcm->frameCount() : 0;
        if (got < wanted) {
            // The file ended (or could not be decoded further): this is where the track ends.
            t.exhausted = true;
            t.end = double(m_timelineFrame + lead + got) / sampleRate;
        }
        if (got <= 0 || pcm->channelCount() < channels)
            continue;
        const float volume = m_volumes[i];
        float* dst = out + lead * channels;
        for (qint64 f = 0; f < got; ++f)
            for (int c = 0; c < channels; ++c)
                dst[f * channels + c] += volume * pcm->channels[size_t(c)][size_t(f)];
    }
    // Advances by the full request even where tracks were silent or ended, which keeps the
    // timeline running past the audio.
    m_timelineFrame += frames;
}

void MeetingPlaybackEngine::render(float* out, qint64 frames, qint64 firstIndex)
{
    std::lock_guard lock(m_mutex);
    // The mixer callback runs inside this call with the mutex held, so it must not lock again.
    const double position = m_stretcher.render(out, frames, [this](float* in, qint64 n) { mixTimeline(in, n); });
    m_anchors.push_back(Anchor{firstIndex, m_resetSeconds + position / sampleRate, m_stretcher.rate()});
    while (m_anchors.size() > 1024)
        m_anchors.pop_front();
    // Loud overlaps (two tracks at full level) must not wrap around in the output.
    for (qint64 i = 0; i < frames * channels; ++i)
        out[i] = std::clamp(out[i], -1.f, 1.f);
}

double MeetingPlaybackEngine::positionAt(qint64 index) const
{
    std::lock_guard lock(m_mutex);
    if (m_anchors.empty() || index < m_anchors.front().index)
        return m_resetSeconds;
    // Finds the first anchor after the index; the one before it covers the frame, and the check
    // above guarantees there is one.
    auto it = std::upper_bound(m_anchors.begin(), m_anchors.end(), index,
                               [](qint64 i, const Anchor& a) { return i < a.index; });
    const Anchor& a = *std::prev(it);
    // An anchor at index 48000, second 10 and rate 1.5 puts index 72000 at 10 + 24000 * 1.5 /
    // 48000 = 10.75 seconds.
    return a.seconds + double(index - a.index) * a.rate / sampleRate;
}
