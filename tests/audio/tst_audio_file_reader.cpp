/*
 * Puts small audio files with known content on disk, reads them back through AudioFileReader and
 * compares what comes out with the arithmetic of the signal. A tone between two silences shows
 * whether time and level survive decoding and conversion, and a ramp shows which frame was
 * returned. Other cases overwrite header bytes or shorten a finished file, then check the error
 * text or how much sound still decodes. The table-driven tests take their rows from the function
 * of the same name ending in _data, and the files go into one temporary directory held by the test
 * object.
 */
#include "AudioTestFiles.h"
#include "audio/AacTrackFile.h"
#include "audio/AudioFileReader.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Seconds of the first 10 ms window of channel 0 whose RMS reaches `level`; -1 when none.
double firstLoud(const PcmBuffer& b, float level = 0.05f)
{
    // Frames in 10 ms: 480 at 48000, 441 at 44100, 160 at 16000. The rate must be at least 100, as
    // a window of 0 frames would keep the loop from advancing.
    const qint64 w = qint64(b.sampleRate / 100);
    // Only whole windows are looked at, so a remainder under 10 ms is ignored and a buffer shorter
    // than one window gives -1. The answer is a window's start, hence a multiple of 10 ms.
    for (qint64 s = 0; s + w <= b.frameCount(); s += w) {
        double sum = 0;
        for (qint64 i = s; i < s + w; ++i)
            sum += double(b.channels[0][size_t(i)]) * b.channels[0][size_t(i)];
        if (std::sqrt(sum / double(w)) >= level)
            return double(s) / b.sampleRate;
    }
    return -1;
}

float rms(const PcmBuffer& b, int channel = 0)
{
    double sum = 0;
    for (float v : b.channels[size_t(channel)])
        sum += double(v) * v;
    // An empty buffer counts as silence, which avoids dividing zero by zero.
    return b.frameCount() ? float(std::sqrt(sum / double(b.frameCount()))) : 0.f;
}

// One second of silence, one of a 440 Hz tone at 0.5, one of silence.
const QString toneInTheMiddle = QStringLiteral("if(between(t,1,2),0.5*sin(2*PI*440*t),0)");

} // namespace

// The directory outlives the single tests, so every file needs a name no other test or row uses;
// otherwise one case could read what another left behind. The "missing" cases depend on this too,
// since nothing may have created their path.
class AudioFileReaderTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void readsEveryLibraryFormat_data()
    {
        // QFETCH finds a column by this name and type, so a change here has to be repeated in the
        // test function.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("m4a aac mono 48k") << "a.m4a" << 48000 << 1 << QStringList{"-c:a", "aac", "-b:a", "128k"};
        QTest::newRow("mp3 stereo 44.1k") << "a.mp3" << 44100 << 2 << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"};
        QTest::newRow("wav s16 stereo 48k") << "a.wav" << 48000 << 2 << QStringList{"-c:a", "pcm_s16le"};
        QTest::newRow("caf float mono 16k") << "a.caf" << 16000 << 1 << QStringList{"-c:a", "pcm_f32le"};
    }
    void readsEveryLibraryFormat()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, codec);
        const QString path = m_dir.filePath(name);
        QVERIFY(AudioTestFiles::synth(path, toneInTheMiddle, 3, rate, channels, codec));

        auto reader = AudioFileReader::open(path);
        // error() may be asked for only when there is no value, and the message can be evaluated
        // even if the check passes, hence the condition inside it.
        QVERIFY2(reader.has_value(), qPrintable(reader.has_value() ? QString() : reader.error().description()));
        auto& r = **reader;
        QCOMPARE(r.fileFormat(), (AudioFormat{rate, channels}));
        QCOMPARE(r.outputFormat(), r.fileFormat());
        // Lossy codecs work in whole frames and may pad the ends. An MP3 frame is 1152 samples,
        // about 26 ms at 44100, so 0.06 s leaves room for two.
        QVERIFY(std::abs(r.duration() - 3.0) < 0.06);
        // Asks for 10 s of a 3 s file: the read has to succeed with what there is and leave the
        // reader at its end.
        auto all = r.read(qint64(10) * rate);
        QVERIFY(all.has_value());
        QCOMPARE(all->channelCount(), channels);
        QVERIFY2(std::abs(all->duration() - 3.0) < 0.06, qPrintable(QString::number(all->duration())));
        QVERIFY(r.atEnd());
        QVERIFY(std::abs(firstLoud(*all) - 1.0) <= 0.03);

        // Converted on the way out: the tone keeps its place and its level.
        auto converted = AudioFileReader::open(path, AudioFormat{16000, 1});
        QVERIFY(converted.has_value());
        auto mono = (*converted)->read(16000 * 10);
        QVERIFY(mono.has_value());
        QCOMPARE(mono->sampleRate, 16000.0);
        QCOMPARE(mono->channelCount(), 1);
        QVERIFY2(std::abs(mono->duration() - 3.0) < 0.06, qPrintable(QString::number(mono->duration())));
        QVERIFY(std::abs(firstLoud(*mono) - 1.0) <= 0.03);
        // The reader stands at its end by now, so this also proves that readRange goes back. 1.25
        // to 1.75 s lies well inside the tone, and 0.5 s at 16000 is 8000 frames.
        auto tone = (*converted)->readRange(1.25, 0.5);
        QVERIFY(tone.has_value());
        QCOMPARE(tone->frameCount(), qint64(8000));
        // A sine of amplitude 0.5 has an RMS of about 0.354. Stereo summed to mono without halving
        // would give about 0.71 and fail.
        QVERIFY(std::abs(rms(*tone) - 0.5f / std::sqrt(2.f)) < 0.05f);
    }

    // The recorder's own track files: AAC in CAF, its encoder priming skipped, so the tone keeps its place.
    void readsTheRecordersTrackFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("microphone") << int(TrackFileKind::microphone);
        QTest::newRow("system audio") << int(TrackFileKind::systemAudio);
    }
    void readsTheRecordersTrackFiles()
    {
        QFETCH(int, kind);
        const auto trackKind = TrackFileKind(kind);
        const int channels = AacTrackFile::channels(trackKind);
        // Interleaved samples: frame i of channel c is at i * channels + c. Only frames 48000 to
        // 95999, the middle second, are filled below.
        std::vector<float> pcm(size_t(3 * 48000 * channels), 0.f);
        for (qint64 i = 48000; i < 2 * 48000; ++i)
            for (int c = 0; c < channels; ++c)
                pcm[size_t(i * channels + c)] = 0.5f * float(std::sin(2 * M_PI * 440 * double(i) / 48000));
        const QString path = m_dir.filePath(QStringLiteral("track%1.caf").arg(kind));
        QVERIFY(AacTrackFile::writeFromPcm(path, pcm.data(), 3 * 48000, channels, 48000, trackKind).has_value());

        auto reader = AudioFileReader::open(path);
        QVERIFY(reader.has_value());
        QCOMPARE((*reader)->fileFormat(), (AudioFormat{48000, channels}));
        QVERIFY(std::abs((*reader)->duration() - 3.0) < 0.03);
        auto all = (*reader)->read(48000 * 10);
        QVERIFY(all.has_value());
        QVERIFY2(std::abs(all->duration() - 3.0) < 0.03, qPrintable(QString::number(all->duration())));
        QVERIFY2(std::abs(firstLoud(*all) - 1.0) <= 0.02, qPrintable(QString::number(firstLoud(*all))));
        // 144000 frames exactly, where the checks above allow 30 ms either way.
        QCOMPARE(all->frameCount(), qint64(3 * 48000)); // the encoder's padding is not audio
        auto mid = (*reader)->readRange(1.25, 0.5);
        QVERIFY(mid.has_value());
        // Takes the last channel, so with two channels the second is checked here and the first by
        // firstLoud.
        QVERIFY(std::abs(rms(*mid, channels - 1) - 0.5f / std::sqrt(2.f)) < 0.05f);
        // A seek lands on the frame: quiet up to 1.0 s, the tone right after.
        auto edge = (*reader)->readRange(0.99, 0.02);
        QVERIFY(edge.has_value());
        // 0.02 s at 48000. The range starts at frame 47520, which puts the tone's first frame,
        // 48000, at index 480.
        QCOMPARE(edge->frameCount(), qint64(960));
        float before = 0, after = 0;
        // Both loops stay 10 frames clear of index 480, because a lossy codec smears a sharp edge
        // a little. The 470 frames after it span about four periods of 440 Hz, enough to meet a
        // peak near 0.5.
        for (int i = 0; i < 470; ++i)
            before = std::max(before, std::abs(edge->channels[0][size_t(i)]));
        for (int i = 490; i < 960; ++i)
            after = std::max(after, std::abs(edge->channels[0][size_t(i)]));
        QVERIFY2(before < 0.05f && after > 0.3f, qPrintable(QStringLiteral("%1 %2").arg(before).arg(after)));
    }

    // What a player does: pieces read one after another, seeks back and forward.
    void sequentialReadsAndSeeksAreFrameExact()
    {
        const QString path = m_dir.filePath("seek.wav");
        // A ramp makes every frame's position readable from its value.
        QVERIFY(AudioTestFiles::synth(path, "t/8", 4, 8000, 2, {"-c:a", "pcm_f32le"}));
        // The requested format equals the file's own and the samples are floats, so neither
        // resampling nor rounding to integers blurs the ramp.
        auto reader = AudioFileReader::open(path, AudioFormat{8000, 2});
        QVERIFY(reader.has_value());
        auto& r = **reader;
        std::vector<float> joined;
        while (!r.atEnd()) {
            auto part = r.read(1000);
            QVERIFY(part.has_value());
            // An empty piece before the end would otherwise keep this loop running forever. 32000
            // frames in pieces of 1000 also means that atEnd must turn true right after the 32nd
            // full read.
            QVERIFY(part->frameCount() > 0);
            QCOMPARE(part->channels[0], part->channels[1]);
            joined.insert(joined.end(), part->channels[0].begin(), part->channels[0].end());
        }
        QCOMPARE(qint64(joined.size()), qint64(32000));
        // Frame i is at i / 8000 s and holds i / 64000. Neighbours differ by about 1.56e-5, more
        // than the tolerance, so being one frame off fails. A step of 997 hits the 1000-frame
        // pieces at changing places.
        for (size_t i = 0; i < joined.size(); i += 997)
            QVERIFY(std::abs(joined[i] - float(i) / 64000.f) < 1e-5f);

        // Back from the end, back again, forward, back. Each time is a whole frame at 8000 (3.999
        // s is frame 31992), so position() can return it unrounded.
        for (double at : {2.5, 0.5, 3.999, 1.0}) {
            QVERIFY(r.seek(at).has_value());
            QCOMPARE(r.position(), at);
            auto b = r.read(1);
            QVERIFY(b.has_value());
            QCOMPARE(b->frameCount(), qint64(1));
            QVERIFY(std::abs(b->channels[0][0] - float(at / 8)) < 1e-4f);
        }
        auto range = r.readRange(3.5, 2.0); // clipped at the end
        QVERIFY(range.has_value());
        // The file ends at 4 s, so 0.5 s of the 2 s asked for remain.
        QCOMPARE(range->frameCount(), qint64(4000));
        QVERIFY(r.atEnd());
        // A seek past the end is no error; it leaves the reader at its end.
        QVERIFY(r.seek(10).has_value());
        QVERIFY(r.atEnd());
    }

    void badFilesGiveClearErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << QByteArray() << int(AudioFileError::Kind::openFailed);
        QTest::newRow("empty file") << QByteArray("") << int(AudioFileError::Kind::openFailed);
        QTest::newRow("text") << QByteArray("just some notes, not audio\n").repeated(50) << int(AudioFileError::Kind::openFailed);
    }
    void badFilesGiveClearErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        // The row's name becomes a file name without an extension, so the name gives no hint of a
        // format.
        const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
        // Null content means that no file is written; empty content that is not null still creates
        // one. The block closes the file, and so flushes it, before the reader opens it.
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto reader = AudioFileReader::open(path);
        QVERIFY(!reader.has_value());
        QCOMPARE(int(reader.error().kind), kind);
        QVERIFY(reader.error().description().startsWith(QStringLiteral("No se pudo abrir el archivo de audio")));
    }

    // Real files broken the ways files break: the user reads what happened in Spanish.
    void brokenFilesAreExplainedInSpanish_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        // A small command read by the test: "cut N" keeps the first N bytes, "text" swaps the
        // content, the two "wav" words change the format tag, and "missing" creates nothing.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text named .caf") << "notas.caf" << QStringList{} << "text"
                                         << "No se pudo abrir el archivo de audio: el archivo está dañado o no es de audio";
        QTest::newRow("ogg cut after 20 bytes") << "corta.ogg" << QStringList{"-c:a", "libvorbis"} << "cut 20"
                                                << "No se pudo abrir el archivo de audio: el archivo termina antes de lo esperado";
        QTest::newRow("wav of an unknown codec") << "rara.wav" << QStringList{"-c:a", "pcm_s16le"} << "wav tag"
                                                 << "El archivo no contiene audio: no hay un decodificador para este formato";
        QTest::newRow("wav claiming ADPCM") << "adpcm.wav" << QStringList{"-c:a", "pcm_s16le"} << "wav adpcm"
                                            << "El formato de audio no es compatible: el archivo está dañado o no es de audio";
        QTest::newRow("mp3 cut after 10 bytes") << "corta.mp3" << QStringList{"-c:a", "libmp3lame"} << "cut 10"
                                                << "No se pudo abrir el archivo de audio: los datos de formato del archivo no son válidos";
        QTest::newRow("missing") << "no-existe.wav" << QStringList{} << "missing"
                                 << "No se pudo abrir el archivo de audio: el archivo no existe";
    }
    void brokenFilesAreExplainedInSpanish()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QFETCH(QString, damage);
        QFETCH(QString, expected);
        const QString path = m_dir.filePath(name);
        if (!codec.isEmpty())
            QVERIFY(AudioTestFiles::synth(path, "0.3*sin(2*PI*440*t)", 2, 16000, 1, codec));
        QFile f(path);
        // ReadWrite creates a file that isn't there. The "text" row relies on that, having no
        // codec to synthesize with, while "missing" must stay away from it.
        if (damage != "missing")
            QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Skips the chunk's 4-byte name and 4-byte size. Without such a chunk the result is
        // meaningless, but only the WAV rows use it. The replacements are 2 bytes long, so nothing
        // after them moves.
        const qsizetype format = bytes.indexOf("fmt ") + 8; // WAVE's format tag
        if (damage == "text")
            bytes = QByteArray("apuntes de la reunión, no audio\n").repeated(40);
        else if (damage.startsWith("cut "))
            bytes.truncate(damage.mid(4).toInt());
        else if (damage == "wav tag")
            bytes.replace(format, 2, QByteArray("\x99\x99", 2));
        else if (damage == "wav adpcm") // IMA ADPCM, with the block size of 16-bit samples
            bytes.replace(format, 2, QByteArray("\x11\x00", 2));
        if (damage != "missing") {
            // Emptied and rewound before writing, so that a shorter replacement keeps none of the
            // old bytes behind it.
            QVERIFY(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
            f.close();
        }
        const auto reader = AudioFileReader::open(path);
        QVERIFY(!reader.has_value());
        QCOMPARE(reader.error().description(), expected);
    }

    void audioWithoutSamplesIsAtItsEnd()
    {
        const QString path = m_dir.filePath("silent-zero.wav");
        QVERIFY(AudioTestFiles::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0", "-c:a", "pcm_s16le", path}));
        auto reader = AudioFileReader::open(path);
        QVERIFY(reader.has_value());
        // With no samples the reader is at its end before the first read, and reading then gives
        // an empty buffer, not an error.
        QVERIFY((*reader)->atEnd());
        auto b = (*reader)->read(100);
        QVERIFY(b.has_value());
        QCOMPARE(b->frameCount(), qint64(0));
    }

    // A header's claim of length is never taken for the audio's: what decodes counts.
    void decodedDurationIsWhatTheFileHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<double>("seconds");
        QTest::newRow("flac as written") << "a.flac" << QStringList{"-c:a", "flac"} << "" << 24.7;
        QTest::newRow("flac claiming 2^36 samples") << "b.flac" << QStringList{"-c:a", "flac"} << "flac samples" << 24.7;
        QTest::newRow("wav claiming 2 GB of data") << "c.wav" << QStringList{"-c:a", "pcm_s16le"} << "wav data" << 24.7;
        QTest::newRow("wav cut to a third") << "d.wav" << QStringList{"-c:a", "pcm_s16le"} << "cut" << 24.7 / 3;
        // faststart moves the index to the front of the file, where it survives the cut; at the
        // back it would be lost and the packets could not be found.
        QTest::newRow("m4a cut to a third") << "e.m4a" << QStringList{"-c:a", "aac", "-movflags", "+faststart"} << "cut"
                                            << 24.7 / 3;
    }
    void decodedDurationIsWhatTheFileHolds()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QFETCH(QString, damage);
        QFETCH(double, seconds);
        const QString path = m_dir.filePath(name);
        QVERIFY(AudioTestFiles::synth(path, "0.3*sin(2*PI*440*t)", 24.7, 16000, 1, codec));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (damage == "flac samples") {
            // STREAMINFO's total sample count: the low 4 bits of byte 21 and bytes 22-25.
            QVERIFY(bytes.startsWith("fLaC"));
            // Sets only the low half of the byte: the upper 4 bits belong to the sample size and
            // have to stay as they are.
            bytes[21] = char(bytes[21] | 0x0F);
            bytes.replace(22, 4, QByteArray(4, char(0xFF)));
        } else if (damage == "wav data") {
            const qsizetype data = bytes.indexOf("data");
            QVERIFY(data > 0);
            // Little-endian 0x80000000, which is 2147483648 bytes. The RIFF size in the next line
            // is 36 more, for the rest of a plain 44-byte header.
            bytes.replace(data + 4, 4, QByteArray("\x00\x00\x00\x80", 4));
            bytes.replace(4, 4, QByteArray("\x24\x00\x00\x80", 4));
        } else if (damage == "cut") {
            bytes.truncate(bytes.size() / 3);
        }
        QVERIFY(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
        f.close();

        if (damage == "flac samples") { // the claim the header now makes
            // 2^36 - 1 samples at 16000 per second are about 4.29 million seconds. This proves
            // that the damage took effect, so the result below can't come from an untouched
            // header.
            auto reader = AudioFileReader::open(path);
            QVERIFY(reader && (*reader)->duration() > 1e6);
        }
        const auto decoded = AudioFileReader::decodedDuration(path);
        QVERIFY(decoded.has_value());
        // A compressed file cut short ends on a whole packet.
        QVERIFY2(std::abs(*decoded - seconds) < (damage == "cut" ? 0.5 : 0.01), qPrintable(QString::number(*decoded)));
    }

    // A recording cut off mid-file still gives what it holds.
    void truncatedFileGivesWhatItHolds()
    {
        const QString path = m_dir.filePath("cut.m4a");
        QVERIFY(AudioTestFiles::synth(path, toneInTheMiddle, 3, 48000, 1, {"-c:a", "aac", "-movflags", "+faststart"}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Bytes are not proportional to time here, as silence takes fewer than the tone. The
        // length is therefore only required to lie between 1 and 3 s.
        QVERIFY(f.resize(f.size() * 2 / 3));
        f.close();
        auto reader = AudioFileReader::open(path);
        QVERIFY(reader.has_value());
        auto all = (*reader)->read(48000 * 10);
        QVERIFY(all.has_value());
        QVERIFY(all->duration() > 1.0 && all->duration() < 3.0);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AudioFileReaderTest)
#include "tst_audio_file_reader.moc"
