// Speed changes keep the pitch: a tone played faster or slower is the same tone,
// the input is used at the asked speed, and speed 1 passes the input unchanged.
#include "AudioFileProbe.h"
#include "audio/TimeStretcher.h"

#include <QTest>
#include <cmath>

namespace {
// A sequential source of stereo audio: a sum of tones, left and right alike.
struct ToneSource {
    std::vector<double> hz;
    qint64 next = 0;
    float sample(qint64 f) const
    {
        double v = 0;
        for (double h : hz)
            v += 0.3 * std::sin(2 * M_PI * h * double(f) / 48000.0);
        return float(v);
    }
    void operator()(float* out, qint64 frames)
    {
        for (qint64 i = 0; i < frames; ++i, ++next)
            out[2 * i] = out[2 * i + 1] = sample(next);
    }
};

std::vector<float> renderLeft(TimeStretcher& s, ToneSource& src, qint64 frames, double* firstPosition = nullptr)
{
    std::vector<float> out(size_t(frames) * 2);
    // Uneven pieces, as an output device asks for them.
    qint64 done = 0;
    for (qint64 piece = 700; done < frames; piece = piece == 700 ? 1333 : 700) {
        const qint64 n = std::min(piece, frames - done);
        const double p = s.render(out.data() + done * 2, n, [&](float* in, qint64 k) { src(in, k); });
        if (done == 0 && firstPosition)
            *firstPosition = p;
        done += n;
    }
    std::vector<float> left(static_cast<size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        left[size_t(i)] = out[size_t(2 * i)];
    return left;
}
} // namespace

class TimeStretcherTest : public QObject {
    Q_OBJECT
private slots:
    void speedOneIsTheInput()
    {
        TimeStretcher s;
        ToneSource src{{220, 1375}};
        const auto out = renderLeft(s, src, 48000);
        float worst = 0;
        // After the fade-in of the first block, every sample is the input's own.
        for (qint64 i = TimeStretcher::hop; i < 48000; ++i)
            worst = std::max(worst, std::abs(out[size_t(i)] - src.sample(i)));
        QVERIFY2(worst < 1e-5f, qPrintable(QString::number(worst)));
    }

    void pitchStaysAtOtherSpeeds_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("1.5") << 1.5;
        QTest::newRow("2") << 2.0;
        QTest::newRow("0.75") << 0.75;
    }
    void pitchStaysAtOtherSpeeds()
    {
        QFETCH(double, rate);
        TimeStretcher s;
        s.setRate(rate);
        ToneSource src{{440}};
        const qint64 frames = 2 * 48000;
        const auto out = renderLeft(s, src, frames);
        // The input went by at the asked speed (the stretcher reads ahead by at most a frame and its tolerance).
        const double used = double(src.next);
        QVERIFY2(used >= rate * frames && used <= rate * frames + 2 * TimeStretcher::frameLength + 2000,
                 qPrintable(QStringLiteral("read %1 frames for %2").arg(used).arg(frames)));
        // A second render starts where the speed puts it.
        double position = 0;
        renderLeft(s, src, 4800, &position);
        QVERIFY(std::abs(position - rate * frames) < 1.0);
        // Still 440 Hz, not 440 × speed; and no loss of level.
        const size_t from = 4800;
        const double at440 = toneLevel(out, 440, from);
        const double shifted = toneLevel(out, 440 * rate, from);
        QVERIFY2(at440 > 0.15, qPrintable(QString::number(at440)));
        QVERIFY2(shifted < 0.03, qPrintable(QString::number(shifted)));
    }

    void resetStartsAgainFromZero()
    {
        TimeStretcher s;
        s.setRate(1.5);
        ToneSource src{{300}};
        renderLeft(s, src, 10000);
        s.reset();
        double position = -1;
        ToneSource again{{300}};
        renderLeft(s, again, 1000, &position);
        QCOMPARE(position, 0.0);
    }
};

QTEST_GUILESS_MAIN(TimeStretcherTest)
#include "tst_time_stretcher.moc"
