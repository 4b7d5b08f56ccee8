/*
 * Checks text folding, and the counting and cutting of text by the characters a reader sees rather
 * than by UTF-16 units. Qt Test calls each slot that has a _data twin once per row of that twin's
 * table, and QFETCH picks the columns by name, so the names and types must agree on both sides.
 * The suffix checks carry their inputs in place.
 */
#include "text/TextUtils.h"

#include <QTest>

class TextUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void fold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accent") << QStringLiteral("Reunión") << QStringLiteral("reunion");
        QTest::newRow("enye") << QStringLiteral("AÑO") << QStringLiteral("ano");
        QTest::newRow("upper accents") << QStringLiteral("ÉXITO Ü") << QStringLiteral("exito u");
        // The accent is a code point of its own here, so folding must turn two UTF-16 units into
        // one letter.
        QTest::newRow("combining") << QStringLiteral("e\u0301") << QStringLiteral("e");
        QTest::newRow("plain") << QStringLiteral("plan 2025") << QStringLiteral("plan 2025");
        // Case and diacritics only: full-width letters and ligatures keep their form.
        QTest::newRow("full width") << QStringLiteral("ＲＥＵＮＩÓＮ") << QStringLiteral("ｒｅｕｎｉoｎ");
        QTest::newRow("ligature") << QStringLiteral("ﬁn") << QStringLiteral("ﬁn");
    }
    void fold()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The locale is fixed so that the result does not follow the machine's settings.
        QCOMPARE(TextUtils::fold(text, QLocale(QStringLiteral("es_CL"))), expected);
    }

    void graphemes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("prefixLength");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("ascii") << QStringLiteral("hola") << 4 << 2 << QStringLiteral("ho");
        QTest::newRow("combining accent") << QStringLiteral("e\u0301a") << 2 << 1 << QStringLiteral("e\u0301");
        // Three emoji of two units each plus two joiners make 8 units but one character; the x
        // brings the count to 2.
        QTest::newRow("family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x") << 2 << 1
                                      << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("flag") << QStringLiteral("\U0001F1E8\U0001F1F1!") << 2 << 1 << QStringLiteral("\U0001F1E8\U0001F1F1");
        QTest::newRow("longer than text") << QStringLiteral("ñu") << 2 << 10 << QStringLiteral("ñu");
        QTest::newRow("empty") << QString() << 0 << 3 << QString();
    }
    void graphemes()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, prefixLength);
        QFETCH(QString, prefix);
        QCOMPARE(TextUtils::characterCount(text), qsizetype(count));
        QCOMPARE(TextUtils::prefixCharacters(text, prefixLength), prefix);
    }

    void suffix()
    {
        // The last character is two units, the letter and its mark, and both must come back.
        QCOMPARE(TextUtils::suffixCharacters(QStringLiteral("abe\u0301"), 1), QStringLiteral("e\u0301"));
        QCOMPARE(TextUtils::suffixCharacters(QStringLiteral("abc"), 5), QStringLiteral("abc"));
        QCOMPARE(TextUtils::suffixCharacters(QStringLiteral("abc"), 0), QString());
    }
};

QTEST_GUILESS_MAIN(TextUtilsTest)
#include "tst_text_utils.moc"
