// Track files made from PCM, WAV and a cut-off ADTS stream, as FFmpeg reads them back.
#include "AudioFileProbe.h"
#include "SmallFileSystem.h"
#include "audio/AacEncoder.h"
#include "audio/AacTrackFile.h"
#include "audio/AdtsFraming.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <random>

namespace {
// Interleaved PCM with the same sample in each channel, so averaging the channels gives the tone
// back at its own level. The length is rounded to whole frames: 0.01 s at 48000 Hz is 480 frames,
// and with two channels 960 floats.
std::vector<float> tone(double hz, double seconds, int rate, int channels, float amplitude = 0.5f)
{
    const qint64 frames = qint64(std::llround(seconds * rate));
    std::vector<float> pcm(size_t(frames * channels));
    for (qint64 f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(f * channels + c)] = amplitude * float(std::sin(2 * M_PI * hz * double(f) / rate));
    return pcm;
}
} // namespace

// Each test writes a track into a temporary directory or small file system of its own, then checks
// it twice: the writer's own report (packets, valid frames, duration), and the finished file as
// probed and decoded. Failure cases also check that no output file stays behind. Sounds are made
// here from formulas, fixed seeds or sox, so no recorded sample is needed.
class AacTrackFileTest : public QObject {
    Q_OBJECT
private slots:
    void pcmBecomesReadableTrack_data()
    {
        // The kind travels as an int, because a column of the enum's own type would first have to
        // be registered with Qt's meta-type system; the test casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("inChannels");
        QTest::addColumn<int>("inRate");
        QTest::addColumn<double>("seconds");
        QTest::newRow("microphone from mono 48k") << int(TrackFileKind::microphone) << 1 << 48000 << 3.0;
        QTest::newRow("microphone from stereo 44.1k") << int(TrackFileKind::microphone) << 2 << 44100 << 2.5;
        QTest::newRow("system audio from stereo 48k") << int(TrackFileKind::systemAudio) << 2 << 48000 << 3.0;
        QTest::newRow("system audio from mono 16k") << int(TrackFileKind::systemAudio) << 1 << 16000 << 1.3;
        // 480 frames against the 1024 of an AAC packet, so the track is made of what the encoder
        // pads out when it is finished.
        QTest::newRow("shorter than one packet") << int(TrackFileKind::microphone) << 1 << 48000 << 0.01;
    }
    void pcmBecomesReadableTrack()
    {
        QFETCH(int, kind);
        QFETCH(int, inChannels);
        QFETCH(int, inRate);
        QFETCH(double, seconds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.caf"));
        const auto pcm = tone(440, seconds, inRate, inChannels);
        auto written = AacTrackFile::writeFromPcm(path, pcm.data(), qint64(pcm.size()) / inChannels, inChannels, inRate,
                                                  TrackFileKind(kind));
        QVERIFY2(written.has_value(), qPrintable(written.has_value() ? QString() : written.error()));
        // The reported length counts frames at the track's 48000 Hz, not at the input's rate, and
        // leaves priming and padding out: 2.5 s at 44100 Hz goes in as 110250 frames and must be
        // reported as 120000 / 48000.
        QCOMPARE(written->duration(), qRound(seconds * 48000) / 48000.0);

        const ProbedAudio probed = probeAudio(path);
        QVERIFY(probed.ok);
        QCOMPARE(probed.codec, QStringLiteral("aac"));
        QCOMPARE(probed.sampleRate, 48000);
        // The channel count follows from the kind and not from the input, so the rows with stereo
        // into a microphone track and mono into a system audio track need a conversion.
        QCOMPARE(probed.channels, AacTrackFile::channels(TrackFileKind(kind)));
        // FFmpeg counts whole packets, priming and padding included: at most 2047 frames more.
        QVERIFY2(probed.duration >= seconds - 0.001 && probed.duration < seconds + 0.045, qPrintable(QString::number(probed.duration)));

        const auto decoded = decodeMono(path);
        // The length the container claims must agree with what really decodes, to within 480
        // samples.
        QVERIFY2(std::abs(double(decoded.size()) / 48000 - probed.duration) < 0.01, qPrintable(QString::number(decoded.size())));
        // The level is measured from 0.1 s to 0.2 s, past the priming and the tone's onset. The
        // 0.01 s row has no such stretch, so its content is not measured.
        if (seconds >= 1)
            QVERIFY2(toneLevel(decoded, 440, 4800, 9600) > 0.3, qPrintable(QString::number(toneLevel(decoded, 440, 4800, 9600))));
    }

    void wavFromSoxBecomesTrack()
    {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("in.wav"));
        // QProcess::execute gives a negative result when the program cannot be started or crashes,
        // so a machine without sox fails at this line rather than later with a puzzling track
        // error.
        QCOMPARE(QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                                           QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                                           wav, QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"),
                                                           QStringLiteral("1000"), QStringLiteral("vol"), QStringLiteral("0.5")}),
                 0);
        const QString caf = dir.filePath(QStringLiteral("system-audio.caf"));
        auto written = AacTrackFile::writeFromWav(wav, caf, TrackFileKind::systemAudio);
        QVERIFY(written.has_value());
        const ProbedAudio probed = probeAudio(caf);
        QCOMPARE(probed.channels, 2);
        QVERIFY(probed.duration >= 2.0 && probed.duration < 2.045);
        QVERIFY(toneLevel(decodeMono(caf), 1000, 4800, 48000) > 0.3);

        // The text starts with the RIFF tag but has no WAVE form after it, so a check of the first
        // four bytes alone would let it through.
        QFile notWav(dir.filePath(QStringLiteral("text.wav")));
        QVERIFY(notWav.open(QIODevice::WriteOnly));
        notWav.write("RIFF not really");
        notWav.close();
        QVERIFY(!AacTrackFile::writeFromWav(notWav.fileName(), dir.filePath(QStringLiteral("x.caf")), TrackFileKind::microphone));
        // A refused input must not leave an empty or half-written track that could pass for a
        // recording.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.caf"))));
    }

    // A stream cut anywhere (inside a header, inside a packet, or followed by garbage)
    // gives every complete packet before the cut.
    void adtsCutOffKeepsCompletePackets_data()
    {
        QTest::addColumn<int>("cutInLastFrame"); // bytes of the last frame kept; -1 = garbage appended
        // An ADTS header takes at least 7 bytes, so with 3 the frame's length field is cut off
        // too.
        QTest::newRow("cut inside the header") << 3;
        // Past the header, with a length field that promises more bytes than follow. This relies
        // on the last frame being longer than 40 bytes; otherwise truncate() would remove nothing
        // and the expected count would be one too low.
        QTest::newRow("cut inside the packet") << 40;
        QTest::newRow("zeros after the last packet") << -1;
    }
    void adtsCutOffKeepsCompletePackets()
    {
        QFETCH(int, cutInLastFrame);
        auto encoder = AacEncoder::create(48000, 1, 128000);
        QVERIFY(encoder.has_value());
        QByteArray adts;
        std::vector<int> frameStarts;
        // Called once for each packet. The offset is noted before the frame is appended, so it is
        // where that frame's header begins. A failing QVERIFY in here marks the test as failed but
        // returns from the lambda alone.
        auto sink = [&](const uint8_t* d, int n) {
            frameStarts.push_back(int(adts.size()));
            QVERIFY(AdtsFraming::appendFrame(adts, d, n, 48000, 1));
        };
        const auto pcm = tone(300, 2.0, 48000, 1);
        QVERIFY((*encoder)->encode(pcm.data(), qint64(pcm.size()), sink).has_value());
        // The encoder still holds audio after encode(), so the last frame start is known only once
        // finish() has sent the remaining packets through the same sink.
        QVERIFY((*encoder)->finish(sink).has_value());
        // A cut costs exactly the last packet, garbage costs none: of 95 frames, the first two
        // rows expect 94 and the third 95. The 500 zeros hold no ADTS sync word, so they cannot be
        // taken for another frame.
        const qint64 complete = qint64(frameStarts.size()) - (cutInLastFrame >= 0 ? 1 : 0);
        if (cutInLastFrame >= 0)
            adts.truncate(frameStarts.back() + cutInLastFrame);
        else
            adts.append(QByteArray(500, '\0'));

        QTemporaryDir dir;
        const QString partial = dir.filePath(QStringLiteral("m.aac"));
        QFile f(partial);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(adts);
        f.close();
        const QString caf = dir.filePath(QStringLiteral("m.caf"));
        // ADTS has no field for the encoder's priming, so it has to be handed over beside the
        // stream.
        auto written = AacTrackFile::writeFromAdts(partial, caf, (*encoder)->primingFrames());
        QVERIFY(written.has_value());
        QCOMPARE(written->packets, complete);
        const ProbedAudio probed = probeAudio(caf);
        QCOMPARE(probed.codec, QStringLiteral("aac"));
        // The probed length includes priming and padding, which the writer's own duration leaves
        // out, hence a lower bound without slack and an upper one with some.
        QVERIFY(probed.duration >= written->duration() && probed.duration < written->duration() + 0.045);
        QVERIFY(toneLevel(decodeMono(caf), 300, 4800, 48000) > 0.3);
    }

    // A disk too full to hold a track file beside its stream: the stream's room is
    // given back as it is moved, and the whole of it becomes the track.
    void streamBecomesTrackOnAFullDisk()
    {
        SmallFileSystem fs(2 * 1024 * 1024);
        if (!fs.mounted())
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here (root is needed): ") + fs.error()));
        // The stream is built in memory first, because the small disk has to be filled around it
        // to an exact amount of free room.
        auto encoder = AacEncoder::create(48000, 1, 128000);
        QVERIFY(encoder.has_value());
        QByteArray adts;
        qint64 frames = 0;
        auto sink = [&](const uint8_t* d, int n) {
            ++frames;
            QVERIFY(AdtsFraming::appendFrame(adts, d, n, 48000, 1));
        };
        const double seconds = 40;
        // A tone over some noise: a stream about as dense as speech (a pure tone takes
        // far fewer bits at the encoder's constant quality).
        auto pcm = tone(300, seconds, 48000, 1);
        // A fixed seed, so that the stream's size does not change from run to run. Tone and noise
        // together peak at 0.55, well short of clipping.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        for (float& sample : pcm)
            sample += noise(random);
        QVERIFY((*encoder)->encode(pcm.data(), qint64(pcm.size()), sink).has_value());
        QVERIFY((*encoder)->finish(sink).has_value());
        const QString partial = fs.filePath(QStringLiteral("m.caf.partial.aac"));
        const QString caf = fs.filePath(QStringLiteral("m.caf"));
        QFile f(partial);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(adts), qint64(adts.size()));
        f.close();
        DiskFiller filler(fs);
        // Has to come after the stream is written, since the room left is meant for the track
        // alone.
        QVERIFY(filler.leave(96 * 1024));
        // Guards the test's own premise: the stream must exceed 294912 bytes, three times the free
        // room. A smaller one might fit beside its copy, and the test would then prove nothing.
        QVERIFY2(adts.size() > 3 * 96 * 1024, qPrintable(QString::number(adts.size())));

        // Copied whole, it does not fit, and nothing is lost or left.
        QVERIFY(!AacTrackFile::writeFromAdts(partial, caf, (*encoder)->primingFrames()));
        // A leftover would also take up the 96 KiB that the second attempt depends on.
        QVERIFY(!QFile::exists(caf));
        // Without a descriptor the source must stay untouched, and the second attempt reads it
        // again from the start.
        QCOMPARE(QFileInfo(partial).size(), qint64(adts.size()));

        // A writable descriptor for the stream is what lets the writer give its room back while
        // moving it. The test opens it and closes it again after the call.
        const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // With one channel the sample count is the frame count: 40 s give 1920000.
        const qint64 validFrames = qint64(pcm.size());
        auto written = AacTrackFile::writeFromAdts(partial, caf, (*encoder)->primingFrames(), validFrames, fd);
        ::close(fd);
        QVERIFY2(written.has_value(), qPrintable(written.has_value() ? QString() : written.error()));
        // No packet may be lost at the points where room was given back.
        QCOMPARE(written->packets, frames);
        QCOMPARE(written->validFrames, validFrames);
        const ProbedAudio probed = probeAudio(caf);
        QCOMPARE(probed.codec, QStringLiteral("aac"));
        // The tolerance goes both ways here and amounts to 2400 frames, a little over two packets.
        QVERIFY2(std::abs(probed.duration - seconds) < 0.05, qPrintable(QString::number(probed.duration)));
        const std::vector<float> decoded = decodeMono(caf);
        QVERIFY(toneLevel(decoded, 300, 4800, 48000) > 0.3);
        // The last second, short of its final 0.1 s: the end of the stream is moved after much of
        // the earlier part has been released, so damage from that would show here.
        QVERIFY(toneLevel(decoded, 300, decoded.size() - 48000, decoded.size() - 4800) > 0.3);
    }

    // Digital silence (nothing playing, lost audio) amid sound: the track keeps its
    // length and its timeline, silence decodes as silence and sound as sound, for
    // stretches of every length and boundaries anywhere in a packet.
    void silenceAmidSoundKeepsTheTimeline_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("layout"); // seconds of sound (+) and silence (-), in turn
        // The lengths are chosen to miss packet boundaries: 0.5013 s is 24062 frames, which is 23
        // packets of 1024 and 510 frames more.
        QTest::newRow("microphone, tone and long silences") << int(TrackFileKind::microphone) << QStringLiteral("0.5013 -2.0007 0.6 -1.3");
        QTest::newRow("microphone, noise and short silences") << int(TrackFileKind::microphone) << QStringLiteral("-0.0301 0.3 -0.05 0.7 -0.0641 0.41 -1.5 0.2");
        QTest::newRow("system audio, noise and silences") << int(TrackFileKind::systemAudio) << QStringLiteral("0.3 -1.2005 0.25 -0.07 0.5 -2.1");
        QTest::newRow("system audio, silence alone") << int(TrackFileKind::systemAudio) << QStringLiteral("-2.5");
    }
    void silenceAmidSoundKeepsTheTimeline()
    {
        QFETCH(int, kind);
        QFETCH(QString, layout);
        const int channels = AacTrackFile::channels(TrackFileKind(kind));
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> pcm, sound;
        struct Stretch { qint64 from, to; bool loud; };
        std::vector<Stretch> stretches;
        // The first row alone begins with this length, so the layout's text doubles as the switch
        // between tone and noise.
        bool useTone = layout.startsWith(QStringLiteral("0.5013"));
        for (const QString& part : layout.split(QLatin1Char(' '))) {
            const double seconds = part.toDouble();
            const qint64 frames = qint64(std::llround(std::abs(seconds) * 48000));
            const qint64 from = qint64(pcm.size()) / channels;
            // The tone's phase is taken from the frame's place in the whole track, so it does not
            // start afresh in each stretch. Noise is drawn separately for each channel.
            for (qint64 f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    pcm.push_back(seconds < 0 ? 0.0f : useTone ? 0.5f * float(std::sin(2 * M_PI * 440 * double(from + f) / 48000)) : noise(random));
            stretches.push_back({from, from + frames, seconds > 0});
        }
        // A reference of the same length without any silence. It shows how many packets and
        // decoded samples such a track has when no stretch could be treated specially.
        for (size_t i = 0; i < pcm.size(); ++i)
            sound.push_back(noise(random));
        const qint64 frames = qint64(pcm.size()) / channels;

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("track.caf")), allSound = dir.filePath(QStringLiteral("sound.caf"));
        auto written = AacTrackFile::writeFromPcm(path, pcm.data(), frames, channels, 48000, TrackFileKind(kind));
        auto reference = AacTrackFile::writeFromPcm(allSound, sound.data(), frames, channels, 48000, TrackFileKind(kind));
        QVERIFY2(written && reference, qPrintable(written ? (reference ? QString() : reference.error()) : written.error()));
        // Silent packets must still be counted; leaving them out would pull the later sound
        // forward.
        QCOMPARE(written->packets, reference->packets);
        QCOMPARE(written->validFrames, frames);

        const auto decoded = decodeMono(path);
        QCOMPARE(decoded.size(), decodeMono(allSound).size());
        // The decoded track begins with the encoder's priming. Sound is checked up to a
        // few samples from its edges; silence from where the packets that hold the edge
        // of a sound end (a packet reaches a frame to either side).
        const qint64 priming = AacEncoder::defaultPrimingFrames();
        for (const Stretch& s : stretches) {
            // The first row's first silence spans frames 24062 to 120096 and is checked from 26110
            // to 118048. Silences of up to 4096 frames (about 0.085 s) have nothing left between
            // the margins and are skipped; they are tested through the overall length and the
            // sound around them.
            const qint64 margin = s.loud ? 128 : 2 * AacEncoder::framesPerPacket;
            const qint64 from = s.from + margin, to = s.to - margin;
            if (to <= from)
                continue;
            const QString where = QStringLiteral("%1 s to %2 s").arg(double(s.from) / 48000).arg(double(s.to) / 48000);
            if (!s.loud) {
                qint64 loud = 0;
                // Compared with exact zero, not a threshold: faint coding noise would count as
                // sound.
                for (qint64 i = from; i < to; ++i)
                    loud += decoded[size_t(i + priming)] != 0.0f;
                QVERIFY2(loud == 0, qPrintable(QStringLiteral("%1 samples not silent in the silence from %2").arg(loud).arg(where)));
            } else {
                // Each packet's length of it, the last one included, at its level.
                const qint64 window = AacEncoder::framesPerPacket;
                // The last window is moved back to end exactly at the stretch's end, overlapping
                // the one before. For frames 128 to 23934 the windows start at 128, 1152 and so on
                // to 22656, then at 22910. A sound must hold at least one window between its
                // margins; the shortest here, 0.2 s, has 9344 frames.
                for (qint64 at = from; at < to; at = std::min(at + window, to - window)) {
                    std::vector<float> in;
                    for (qint64 i = at; i < at + window; ++i) {
                        // The decoded audio is mono, so the played level has to be that of the
                        // averaged channels; independent noise in two channels partly cancels when
                        // mixed.
                        float sum = 0;
                        for (int c = 0; c < channels; ++c)
                            sum += pcm[size_t(i * channels + c)];
                        in.push_back(sum / float(channels));
                    }
                    const double heard = rms(decoded, size_t(at + priming), size_t(at + priming + window)), played = rms(in);
                    // AAC does not preserve samples, so levels are compared. The tolerance is
                    // relative: a tone of amplitude 0.5 has an RMS of about 0.354 and may be off
                    // by 0.106.
                    QVERIFY2(std::abs(heard - played) < 0.3 * played,
                             qPrintable(QStringLiteral("level %1 for %2 played at %3 s, sound from %4")
                                            .arg(heard).arg(played).arg(double(at) / 48000).arg(where)));
                    // Needed to end the loop: the step never takes `at` beyond `to - window`, so
                    // the loop's own condition would stay true.
                    if (at + window >= to)
                        break;
                }
            }
        }
    }

    // An empty file opens and reads without error but holds no packet, which must be reported as a
    // failure rather than give a track of zero length.
    void adtsWithoutAudioIsAnError()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("empty.aac")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(!AacTrackFile::writeFromAdts(f.fileName(), dir.filePath(QStringLiteral("e.caf")), 1024));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("e.caf"))));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(AacTrackFileTest)
#include "tst_aac_track_file.moc"
