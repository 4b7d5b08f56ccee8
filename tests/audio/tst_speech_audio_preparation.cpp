/*
 * Checks the steps on either side of recognition that need no model: making audio fit for the
 * recogniser and turning its tokens into transcript segments. Synthetic buffers, a tone between
 * silences, go through normalizeForRecognition or trimSilence and are compared by length, level,
 * samples or error text. Hand-made token lists go through group, whose rows pin down where a
 * segment ends and how its times are worked out. Tests with a _data partner run once for each row
 * that partner adds.
 */
#include "audio/SpeechTranscriptionService.h"

#include <QTest>

#include <cmath>

namespace {

using Service = SpeechTranscriptionService;

// A mono buffer of `seconds`, with a 200 Hz tone at 0.1 in [loudFrom, loudTo) and silence elsewhere.
PcmBuffer monoWithSpeech(double rate, double seconds, double loudFrom, double loudTo)
{
    PcmBuffer b;
    b.sampleRate = rate;
    const qint64 n = qint64(std::llround(rate * seconds));
    b.channels.assign(1, std::vector<float>(size_t(n), 0.f));
    // The end is capped at n, so a loudTo past the buffer can't write beyond it. Equal bounds,
    // such as 0 and 0, leave pure silence.
    for (qint64 i = qint64(std::llround(loudFrom * rate)); i < std::min(n, qint64(std::llround(loudTo * rate))); ++i)
        b.channels[0][size_t(i)] = 0.1f * float(std::sin(2 * M_PI * 200 * double(i) / rate));
    return b;
}

RecognizedToken word(const QString& text, double at, double length, float confidence = 0.9f)
{
    return RecognizedToken{text, at, length, confidence};
}

// `count` words without punctuation, `length` long, starting every `step` seconds.
QList<RecognizedToken> evenWords(int count, double step, double length)
{
    // evenWords(27, 0.3, 0.2) leaves 0.1 s between words; the last one starts at 7.8 s and ends at
    // 8.0 s.
    QList<RecognizedToken> tokens;
    for (int i = 0; i < count; ++i)
        tokens << word(QStringLiteral("w%1").arg(i), i * step, length);
    return tokens;
}

} // namespace

// QTest::addColumn and QFETCH carry values as metatypes, so the token list has to be declared as
// one.
Q_DECLARE_METATYPE(QList<RecognizedToken>)

class SpeechAudioPreparationTest : public QObject {
    Q_OBJECT
private slots:
    void stereoChunkBecomesOne16kMonoBuffer()
    {
        PcmBuffer in;
        in.sampleRate = 48000;
        const qint64 n = 45 * 48000;
        in.channels.assign(2, std::vector<float>(size_t(n)));
        for (qint64 i = 0; i < n; ++i) { // the voice on the left only: the mean halves it
            in.channels[0][size_t(i)] = 0.5f * float(std::sin(2 * M_PI * 300 * double(i) / 48000));
            in.channels[1][size_t(i)] = 0.f;
        }
        auto out = Service::normalizeForRecognition(std::move(in));
        QVERIFY(out.has_value());
        QCOMPARE(out->sampleRate, 16000.0);
        QCOMPARE(out->channelCount(), 1);
        // 32 frames are 2 ms at 16 kHz, room for the resampler to round its length.
        QVERIFY(std::abs(out->frameCount() - 45 * 16000) <= 32);
        double sum = 0;
        // The first and last second are left out, so the resampler's edges don't disturb the
        // level; 43 s remain, which is the divisor below.
        for (qint64 i = 16000; i < 44 * 16000; ++i)
            sum += double(out->channels[0][size_t(i)]) * out->channels[0][size_t(i)];
        // The mean of a 0.5 peak and silence peaks at 0.25, and a sine's RMS is its peak over the
        // square root of 2: about 0.177. The left channel alone would give about 0.354.
        QVERIFY(std::abs(std::sqrt(sum / (43 * 16000)) - 0.25 / std::sqrt(2.0)) < 0.01);
    }

    void recognitionFormatIsReturnedAsItIs()
    {
        auto in = monoWithSpeech(16000, 2, 0.5, 1.5);
        // Moving a vector keeps its storage, so the same address afterwards shows that the samples
        // were neither copied nor converted.
        const float* data = in.channels[0].data();
        auto out = Service::normalizeForRecognition(std::move(in));
        QVERIFY(out.has_value());
        QCOMPARE(out->channels[0].data(), data);
    }

    void unusableBuffersFailWithTheReason_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no rate") << 0.0 << 1 << 100 << "el formato original no es compatible";
        QTest::newRow("no channel") << 48000.0 << 0 << 0 << "el formato original no es compatible";
        // A valid rate and channel count with zero frames gets past the format check and fails
        // later, with another reason.
        QTest::newRow("no frame") << 48000.0 << 2 << 0 << "el conversor no produjo audio";
    }
    void unusableBuffersFailWithTheReason()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(QString, reason);
        PcmBuffer in;
        in.sampleRate = rate;
        in.channels.assign(size_t(channels), std::vector<float>(size_t(frames), 0.f));
        auto out = Service::normalizeForRecognition(std::move(in));
        QVERIFY(!out.has_value());
        QCOMPARE(out.error().kind, TranscriptionError::Kind::normalizationFailed);
        QCOMPARE(out.error().description(), QStringLiteral("No se pudo preparar el audio para transcribir: ") + reason);
    }

    void trimSilence_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("loudFrom");
        QTest::addColumn<double>("loudTo");
        QTest::addColumn<double>("keptFrom");
        QTest::addColumn<double>("keptTo");
        QTest::addColumn<double>("leading");
        // A buffer without any sound comes back whole, not emptied.
        QTest::newRow("pure silence") << 45.0 << 0.0 << 0.0 << 0.0 << 45.0 << 0.0;
        // 0.4 s are kept on each side of the sound: 10 - 0.4 = 9.6 and 12 + 0.4 = 12.4.
        QTest::newRow("speech 10 to 12 s") << 45.0 << 10.0 << 12.0 << 9.6 << 12.4 << 9.6;
        QTest::newRow("speech throughout") << 45.0 << 0.0 << 45.0 << 0.0 << 45.0 << 0.0;
        // The margin stops at the buffer's edges: 0.2 - 0.4 becomes 0 here, and 20 + 0.4 becomes
        // 20 in the next row.
        QTest::newRow("speech 0.2 to 30 s") << 45.0 << 0.2 << 30.0 << 0.0 << 30.4 << 0.0;
        QTest::newRow("speech from 5 s to the end") << 20.0 << 5.0 << 20.0 << 4.6 << 20.0 << 4.6;
    }
    void trimSilence()
    {
        QFETCH(double, seconds);
        QFETCH(double, loudFrom);
        QFETCH(double, loudTo);
        QFETCH(double, keptFrom);
        QFETCH(double, keptTo);
        QFETCH(double, leading);
        auto in = monoWithSpeech(16000, seconds, loudFrom, loudTo);
        // Copied before the move, to compare the kept samples with their source.
        const auto original = in.channels[0];
        auto out = Service::trimSilence(std::move(in));
        QCOMPARE(out.leadingOffset, leading);
        // For speech from 10 to 12 s this is 153600 to 198400, so 44800 frames are kept.
        const qint64 from = qint64(std::llround(keptFrom * 16000)), to = qint64(std::llround(keptTo * 16000));
        QCOMPARE(out.buffer.frameCount(), to - from);
        QVERIFY(std::equal(out.buffer.channels[0].begin(), out.buffer.channels[0].end(), original.begin() + from));
    }

    void trimSilenceLeavesOtherFormatsAlone()
    {
        auto stereo = monoWithSpeech(16000, 10, 5, 6);
        // The same sound in mono would be cut to start at 4.6 s; the second channel alone makes
        // the buffer pass through untouched.
        stereo.channels.push_back(stereo.channels[0]);
        auto out = Service::trimSilence(std::move(stereo));
        QCOMPARE(out.leadingOffset, 0.0);
        QCOMPARE(out.buffer.frameCount(), qint64(160000));
        QCOMPARE(out.buffer.channelCount(), 2);
    }

    void group_data()
    {
        QTest::addColumn<QList<RecognizedToken>>("tokens");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<double>>("starts");    // before the base offset
        QTest::addColumn<QList<double>>("durations");

        // The gap runs from the end of one word to the start of the next: 1.8 - 0.5 = 1.3 s.
        QTest::newRow("gap of 1.3 s splits")
            << QList{word("hola", 0, 0.5), word("mundo", 1.8, 0.4)} << QStringList{"hola", "mundo"}
            << QList<double>{0, 1.8} << QList<double>{0.5, 0.4};
        // Here the gap is 1.7 - 0.5 = 1.2 s, and the joined segment lasts until 1.7 + 0.4 = 2.1 s.
        QTest::newRow("gap of 1.2 s does not")
            << QList{word("hola", 0, 0.5), word("mundo", 1.7, 0.4)} << QStringList{"hola mundo"} << QList<double>{0}
            << QList<double>{2.1};
        QStringList first26;
        for (int i = 0; i < 26; ++i)
            first26 << QStringLiteral("w%1").arg(i);
        // The 26 words span 7.7 s with gaps of 0.1 s, so only the word count can cause this split.
        QTest::newRow("26 words at most") << evenWords(27, 0.3, 0.2) << QStringList{first26.join(' '), "w26"}
                                          << QList<double>{0, 7.8} << QList<double>{25 * 0.3 + 0.2, 0.2};
        QStringList first18;
        for (int i = 0; i < 18; ++i)
            first18 << QStringLiteral("w%1").arg(i);
        QStringList rest;
        for (int i = 18; i < 24; ++i)
            rest << QStringLiteral("w%1").arg(i);
        // Word 17 ends at 17 * 0.5 + 0.3 = 8.8 s. Word 18 would stretch the segment to 9.3 s, so
        // it opens the next one at 9.0 s, which runs to 11.8 s.
        QTest::newRow("span of 9 s splits") << evenWords(24, 0.5, 0.3) << QStringList{first18.join(' '), rest.join(' ')}
                                            << QList<double>{0, 9.0} << QList<double>{8.8, 2.8};
        // The next word follows without a gap, so the question mark alone closes the segment.
        QTest::newRow("question ends a segment at once")
            << QList{word("¿vienes", 0, 0.3), word("mañana?", 0.3, 0.4), word("sí", 0.7, 0.2)}
            << QStringList{"¿vienes mañana?", "sí"} << QList<double>{0, 0.7} << QList<double>{0.7, 0.2};
        // A lone mark is attached without a space and its time counts: the first segment ends at
        // 0.7 + 0.05 = 0.75 s. The comma doesn't close a segment, the full stop does.
        QTest::newRow("punctuation joins its word")
            << QList{word("bueno", 0, 0.3), word(",", 0.3, 0.05), word("listo", 0.4, 0.3), word(".", 0.7, 0.05),
                     word("ya", 0.8, 0.2), word("!", 1.0, 0.05)}
            << QStringList{"bueno, listo.", "ya!"} << QList<double>{0, 0.8} << QList<double>{0.75, 0.25};
        QTest::newRow("short word lasts 0.1 s") << QList{word("eh", 3, 0.05)} << QStringList{"eh"}
                                                << QList<double>{3} << QList<double>{0.1};
        // Blank tokens add neither text nor time: the segment starts at 0.5 s, not at 0, and the
        // text is trimmed.
        QTest::newRow("blank tokens are dropped")
            << QList{word("  ", 0, 0.2), word(" uno\n", 0.5, 0.2), word("\t", 0.8, 0.2)} << QStringList{"uno"}
            << QList<double>{0.5} << QList<double>{0.2};
        QTest::newRow("only blanks") << QList{word(" ", 0, 0.2), word("\n", 1, 0.2)} << QStringList{}
                                     << QList<double>{} << QList<double>{};
        QTest::newRow("nothing") << QList<RecognizedToken>{} << QStringList{} << QList<double>{} << QList<double>{};
    }
    void group()
    {
        QFETCH(QList<RecognizedToken>, tokens);
        QFETCH(QStringList, texts);
        QFETCH(QList<double>, starts);
        QFETCH(QList<double>, durations);
        // Not zero, so that start times which ignore the base fail.
        const double base = 102.5;
        const auto segments = Service::group(tokens, TranscriptSpeaker::others, base);
        QCOMPARE(segments.size(), texts.size());
        for (int i = 0; i < segments.size(); ++i) {
            QCOMPARE(segments[i].text, texts[i]);
            QVERIFY(std::abs(segments[i].startTime - (base + starts[i])) < 1e-9);
            QVERIFY2(std::abs(segments[i].duration - durations[i]) < 1e-9, qPrintable(QString::number(segments[i].duration)));
            QCOMPARE(segments[i].speaker, TranscriptSpeaker::others);
            QVERIFY(!segments[i].id.isNull());
        }
        if (segments.size() > 1)
            QVERIFY(segments[0].id != segments[1].id);
    }

    void confidenceIsTheMeanOfItsWords()
    {
        // The 0.1 s gap keeps both words in one segment, so their confidences are averaged: 0.8.
        const auto segments = Service::group({word("a", 0, 0.2, 0.9f), word("b", 0.3, 0.2, 0.7f)}, TranscriptSpeaker::me, 0);
        QCOMPARE(segments.size(), 1);
        QCOMPARE(segments[0].confidence, (0.9f + 0.7f) / 2.f);
        QCOMPARE(segments[0].speaker, TranscriptSpeaker::me);
    }
};

QTEST_GUILESS_MAIN(SpeechAudioPreparationTest)
#include "tst_speech_audio_preparation.moc"
