#include "search/MeetingIndex.h"
#include "text/CaseFolding.h"
#include "text/TextFolder.h"
#include "text/TextUtils.h"

#include <QTest>
#include <random>

// The fast folder must give exactly what TextUtils::fold gives, whatever the text.
class TextFolderTest : public QObject {
    Q_OBJECT
private slots:
    void sameAsFold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spanish") << "Reunión en ÑUÑOA: ¿acordamos el 12,5%?";
        QTest::newRow("combining marks") << QStringLiteral("Reunio\u0301n cafe\u0301 n\u0303");
        QTest::newRow("mark after a space") << QStringLiteral("a \u0301b");
        QTest::newRow("ligatures and fractions") << QStringLiteral("ﬁn ½ ǆ Ĳ ŉ");
        QTest::newRow("final sigma") << QStringLiteral("ΟΔΟΣ ΟΔΟΣ.ΑΒ Σ");
        QTest::newRow("hangul jamo") << QStringLiteral("\u1100\u1161\u11A8 한국");
        QTest::newRow("dotted capital I") << QStringLiteral("İstanbul DİYARBAKIR");
        QTest::newRow("emoji and dashes") << QStringLiteral("fin — 🎉👍🏽 “cita” …");
        QTest::newRow("line breaks") << "uno\ndos\r\ntres\tcuatro";
        QTest::newRow("fullwidth") << QStringLiteral("ＡＢＣ ｱ");
    }

    void sameAsFold()
    {
        QFETCH(QString, text);
        for (const QLocale& locale : {QLocale(QLocale::Spanish, QLocale::Chile), QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::Turkish, QLocale::Turkey), QLocale(QLocale::Lithuanian, QLocale::Lithuania),
                                      QLocale(QLocale::Greek, QLocale::Greece)})
            QCOMPARE(TextFolder(locale).fold(text), TextUtils::fold(text, locale));
    }

    // Random texts over an alphabet that mixes what the table covers with what it does not.
    void sameAsFoldOnRandomTexts()
    {
        QString alphabet = QStringLiteral("aAzZ09 \n\t.,¿?¡!ñÑáÁéüÜçßøÆœĲǅǆİıſ\u0301\u0308\u0327ΣσςΑ한\u1100\u1161ﬁ½—…🎉");
        for (char16_t c = 0xA0; c < 0x250; c += 7)
            alphabet.append(QChar(c));
        const QList<uint> points = alphabet.toUcs4();
        std::mt19937 rng(7);
        std::uniform_int_distribution<qsizetype> pick(0, points.size() - 1);
        std::uniform_int_distribution<int> length(0, 40);
        for (const QLocale& locale : {QLocale(QLocale::Spanish, QLocale::Chile), QLocale(QLocale::Turkish, QLocale::Turkey)}) {
            const TextFolder folder(locale);
            QString buffer;
            for (int round = 0; round < 3000; ++round) {
                QString text;
                for (int i = length(rng); i > 0; --i) {
                    const char32_t cp = points[pick(rng)];
                    text.append(QStringView(QChar::fromUcs4(cp)));
                }
                folder.foldInto(text, buffer);
                QCOMPARE(buffer, TextUtils::fold(text, locale));
            }
        }
    }

    // The filter's folding of UTF-8 bytes (the word pairs fold each transcript so) must
    // be its folding of the text they hold, appended after what `out` holds: words of
    // printable ASCII long and short (read eight bytes at a time or one by one), runs
    // the table covers and runs it does not (taken back and folded whole, after part of
    // them was written), white space of every kind, and bytes that are not UTF-8.
    void caseFoldingOfUtf8SameAsOfText()
    {
        const CaseFolding folding;
        QString alphabet = QStringLiteral("aAzZ09 \n\t\r.,¿?¡!ñÑáÁéüÜçßøÆœĲǅǆİıſ\u0301\u0308\u0327ΣσςΑ한\u1100ﬁ½—…🎉\u00A0\u0085\u2003\u3000");
        for (char16_t c = 0xA0; c < 0x250; c += 7)
            alphabet.append(QChar(c));
        const QList<uint> points = alphabet.toUcs4();
        const QStringList words = {QStringLiteral("reunión"), QStringLiteral("PRESUPUESTO"), QStringLiteral("acordamos"),
                                   QStringLiteral("el"), QStringLiteral("Straße"), QStringLiteral("ΟΔΟΣ"),
                                   QStringLiteral("revisar,propuesta;viernes")};
        std::mt19937 rng(11);
        std::uniform_int_distribution<qsizetype> pick(0, points.size() - 1);
        std::uniform_int_distribution<qsizetype> pickWord(0, words.size() - 1);
        std::uniform_int_distribution<int> length(0, 60);
        std::uniform_int_distribution<int> coin(0, 3);
        const auto check = [&](const QByteArray& bytes, const QString& before) {
            QString out = before;
            folding.foldAppendUtf8(bytes, out);
            QString expected = before;
            folding.foldAppend(QString::fromUtf8(bytes), expected);
            QCOMPARE(out, expected);
        };
        check(QByteArray(), QString());
        check("Reunión en ÑUÑOA: ¿acordamos el 12,5%?", QStringLiteral("ya escrito "));
        for (int round = 0; round < 20000; ++round) {
            QString text;
            for (int i = length(rng); i > 0; --i) {
                if (coin(rng) == 0)
                    text += words[pickWord(rng)] + QLatin1Char(' ');
                else
                    text.append(QStringView(QChar::fromUcs4(points[pick(rng)])));
            }
            QByteArray bytes = text.toUtf8();
            if (round % 4 == 3 && !bytes.isEmpty()) // a byte changed: often no longer UTF-8
                bytes[qsizetype(rng() % quint32(bytes.size()))] = char(rng() % 256);
            check(bytes, round % 2 ? QStringLiteral("Ya") : QString());
        }
    }

    // An index makes one folder per locale; another index makes its own.
    void onePerLocaleAndIndex()
    {
        const QLocale chile(QLocale::Spanish, QLocale::Chile);
        MeetingIndex index;
        QCOMPARE(index.folder(chile).get(), index.folder(chile).get());
        QVERIFY(index.folder(chile).get() != index.folder(QLocale(QLocale::Turkish, QLocale::Turkey)).get());
        QVERIFY(MeetingIndex().folder(chile).get() != index.folder(chile).get());
    }
};

QTEST_APPLESS_MAIN(TextFolderTest)
#include "tst_text_folder.moc"
