/*
 * Pins how records become JSON text and back: key order and layout, dates, identifiers,
 * enumerations, exact integers, and the path and message of each error. A small record, Probe,
 * exercises required, optional and defaulted members together, while local Holder types wrap a
 * single value under one key. Most tests are tables whose rows hold raw JSON and the expected
 * result. The tests for identifiers and escapes use Qt's own parsers as the reference instead, so
 * there the expected outcome is computed and not written down.
 */
#include "records/LocalJSONCoding.h"

#include <QTest>
#include <functional>
#include <limits>

namespace {
// Has one member for each way of reading: required, optional and with a default. Adding a member
// means extending toJson, fromJson and the exact text in writtenFileIsSortedPrettyAndUnescaped.
struct Probe {
    QUuid id;
    QString zeta;
    QString alphaPath;
    std::optional<QString> maybe;
    Timestamp when;
    std::optional<Timestamp> maybeWhen;
    double number = 0;

    QJsonObject toJson() const
    {
        // Declared out of key order on purpose: the file must still be sorted.
        return JsonWriter()
            .set("zeta", zeta)
            .set("id", id)
            .set("alphaPath", alphaPath)
            .set("maybe", maybe)
            .set("when", when)
            .set("maybeWhen", maybeWhen)
            .set("number", number);
    }
    // Reads by key, so the order of these calls need not match the order in the document.
    static Probe fromJson(const JsonReader& r)
    {
        Probe p;
        p.zeta = r.required<QString>("zeta");
        p.id = r.required<QUuid>("id");
        p.alphaPath = r.required<QString>("alphaPath");
        p.maybe = r.optional<QString>("maybe");
        p.when = r.required<Timestamp>("when");
        p.maybeWhen = r.optional<Timestamp>("maybeWhen");
        // The default 42 stands in for a missing or null "number" only. A value of the wrong type,
        // such as "3" in quotes, is still an error.
        p.number = r.value<double>("number", 42);
        return p;
    }
    // Compares member by member with no tolerance for the plain double, so a round trip has to
    // bring back the very same number.
    bool operator==(const Probe&) const = default;
};

// The second case is spelled differently in JSON, "dark-blue", so the tests can tell the raw value
// from the C++ name.
enum class Color { red, darkBlue };
} // namespace
MERIVANE_JSON_ENUM(Color, {Color::red, QStringLiteral("red")}, {Color::darkBlue, QStringLiteral("dark-blue")});

class LocalJsonCodingTest : public QObject {
    Q_OBJECT

    static Expected<Timestamp, JsonError> readDate(const QByteArray& json)
    {
        // The JSON is pasted in unchanged after the key, so a caller passes a number bare and a
        // text with its own quotes. Errors then carry the path "t".
        struct Holder {
            Timestamp t;
            QJsonObject toJson() const { return JsonWriter().set("t", t); }
            static Holder fromJson(const JsonReader& r) { return Holder{r.required<Timestamp>("t")}; }
        };
        auto h = LocalJSONCoding::decode<Holder>("{\"t\": " + json + "}");
        // The decode result holds a Holder, so its error is rewrapped to fit the
        // Expected<Timestamp, JsonError> returned here.
        if (!h)
            return unexpected(h.error());
        return h->t;
    }

private slots:
    // An empty error column means the read must succeed. In rows that must fail, the expected
    // seconds are a filler that is not compared.
    void dates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("expected"); // seconds since the reference date
        QTest::addColumn<QString>("error");   // exact message when the read fails

        QTest::newRow("zero") << QByteArray("0") << 0.0 << QString();
        QTest::newRow("negative") << QByteArray("-3600.5") << -3600.5 << QString();
        QTest::newRow("one day") << QByteArray("86400") << 86400.0 << QString();
        QTest::newRow("fraction kept") << QByteArray("757479845.123456789") << 757479845.123456789 << QString();
        QTest::newRow("iso Z") << QByteArray("\"2025-01-02T03:04:05Z\"") << 757479845.0 << QString();
        QTest::newRow("iso millis") << QByteArray("\"2025-01-02T03:04:05.678Z\"") << 757479845.678 << QString();
        // A zone behind UTC means a later instant: 757479845 + 3 × 3600 = 757490645.
        QTest::newRow("iso offset") << QByteArray("\"2025-01-02T03:04:05-03:00\"") << 757490645.0 << QString();
        // A zone ahead of UTC means an earlier instant: 757479845.5 - 5400 = 757474445.5.
        QTest::newRow("iso offset fraction") << QByteArray("\"2025-01-02T03:04:05.5+01:30\"") << 757474445.5 << QString();
        QTest::newRow("reference") << QByteArray("\"2001-01-01T00:00:00Z\"") << 0.0 << QString();
        // Text is accepted only with date, "T", time and zone. Digits in quotes are not taken as a
        // count of seconds either, although the same digits without quotes would be.
        QTest::newRow("date only") << QByteArray("\"2025-01-02\"") << 0.0 << QStringLiteral("Fecha ISO 8601 inválida: 2025-01-02");
        QTest::newRow("digits") << QByteArray("\"12345\"") << 0.0 << QStringLiteral("Fecha ISO 8601 inválida: 12345");
        QTest::newRow("no zone") << QByteArray("\"2025-01-02T03:04:05\"") << 0.0
                                 << QStringLiteral("Fecha ISO 8601 inválida: 2025-01-02T03:04:05");
        QTest::newRow("space separator") << QByteArray("\"2025-01-02 03:04:05Z\"") << 0.0
                                         << QStringLiteral("Fecha ISO 8601 inválida: 2025-01-02 03:04:05Z");
        QTest::newRow("month 13") << QByteArray("\"2025-13-02T03:04:05Z\"") << 0.0
                                  << QStringLiteral("Fecha ISO 8601 inválida: 2025-13-02T03:04:05Z");
        // The day is within 1 to 31, so this fails only if the length of the month is checked. The
        // date must not roll over into March.
        QTest::newRow("feb 30") << QByteArray("\"2025-02-30T03:04:05Z\"") << 0.0
                                << QStringLiteral("Fecha ISO 8601 inválida: 2025-02-30T03:04:05Z");
        // The message ends right after its colon and space, because the offending text it quotes
        // is empty.
        QTest::newRow("empty") << QByteArray("\"\"") << 0.0 << QStringLiteral("Fecha ISO 8601 inválida: ");
    }
    void dates()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, expected);
        QFETCH(QString, error);
        const auto t = readDate(json);
        if (error.isEmpty()) {
            QVERIFY2(t.has_value(), qPrintable(t.has_value() ? QString() : t.error().description()));
            // QCOMPARE allows doubles a relative difference of about one part in 10^12, which near
            // 757479845 is under a thousandth of a second. Against an expected 0 it allows none.
            QCOMPARE(t->seconds, expected);
        } else {
            QVERIFY(!t.has_value());
            QCOMPARE(t.error().message(), error);
            QCOMPARE(t.error().path(), QStringLiteral("t"));
        }
    }

    // These values are neither number nor text, so the message must not claim that an ISO date was
    // malformed. Only the start of the message is checked, which leaves its wording free.
    void requiredDateNullOrBoolIsNotAnIsoError_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("true") << QByteArray("true");
        QTest::newRow("object") << QByteArray("{}");
    }
    void requiredDateNullOrBoolIsNotAnIsoError()
    {
        QFETCH(QByteArray, json);
        const auto t = readDate(json);
        QVERIFY(!t.has_value());
        QVERIFY(!t.error().message().startsWith(QStringLiteral("Fecha ISO 8601")));
    }

    // Compares the whole output byte for byte: keys in alphabetical order, four spaces of
    // indentation, a final line break and the identifier in upper case although it was given in
    // lower case. The two empty optionals, "maybe" and "maybeWhen", leave no key behind, not even
    // a null.
    void writtenFileIsSortedPrettyAndUnescaped()
    {
        Probe p;
        p.id = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
        p.zeta = QStringLiteral("a/b");
        p.alphaPath = QStringLiteral("https://example.com/x/y");
        p.when = Timestamp{757479845.678};
        p.number = 0.1;
        const auto data = LocalJSONCoding::encode(p);
        QVERIFY(data.has_value());
        const QByteArray expected = "{\n"
                                    "    \"alphaPath\": \"https://example.com/x/y\",\n"
                                    "    \"id\": \"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B\",\n"
                                    "    \"number\": 0.1,\n"
                                    "    \"when\": 757479845.678,\n"
                                    "    \"zeta\": \"a/b\"\n"
                                    "}\n";
        QCOMPARE(*data, expected);
        QVERIFY(!data->contains("\\/"));
        QVERIFY(!data->contains("null"));
    }

    // Uses values that are easily damaged on the way: accents, quotes, a backslash, a tab, and
    // doubles that need many digits to be read back unchanged.
    void roundTripIsIdentical()
    {
        Probe p;
        p.id = QUuid::createUuid();
        p.zeta = QStringLiteral("ñandú \"quoted\" \\ tab\t");
        p.alphaPath = QStringLiteral("/");
        // Present but holding a null QString, which compares equal to an empty one. It must come
        // back as a present text: if the writer dropped it as absent, the optional would be empty
        // and the comparison would fail.
        p.maybe = QString();
        p.when = Timestamp{-123456.000001};
        p.maybeWhen = Timestamp{1e9 + 0.1};
        // Has no finite decimal form, so the writer must give enough digits to restore the exact
        // double.
        p.number = 1.0 / 3.0;
        const auto data = LocalJSONCoding::encode(p);
        QVERIFY(data.has_value());
        const auto back = LocalJSONCoding::decode<Probe>(*data);
        QVERIFY(back.has_value());
        QCOMPARE(*back, p);
        // Encoding the copy must give the same bytes, so that saving an unchanged record does not
        // alter its file.
        QCOMPARE(*LocalJSONCoding::encode(*back), *data);
    }

    // JSON has no notation for these values, and Qt's writer turns them into null, which would
    // lose the number without notice. Encoding must fail instead.
    void nonFiniteNumbersAreRefused_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("inf") << std::numeric_limits<double>::infinity();
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    }
    void nonFiniteNumbersAreRefused()
    {
        QFETCH(double, value);
        Probe p;
        p.number = value;
        QVERIFY(!LocalJSONCoding::encode(p).has_value());
        // A separate record, so that the date is the only member at fault and its check cannot
        // hide behind the one for "number".
        Probe q;
        q.when = Timestamp{value};
        QVERIFY(!LocalJSONCoding::encode(q).has_value());
        // A raw value built elsewhere is also checked before anything is produced.
        QJsonObject raw;
        // The bad value sits in an array inside an object, after a valid number, so the check has
        // to visit nested values and not stop at the first element.
        raw.insert(QStringLiteral("x"), QJsonArray{1, value});
        QVERIFY(!LocalJSONCoding::encodeDocument(raw).has_value());
        QVERIFY(!LocalJSONCoding::encode(std::vector<float>{1.0f, static_cast<float>(value)}).has_value());
    }

    // The error path names the member at fault. It is empty when the document as a whole cannot be
    // read as an object.
    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorPath");
        // The members without braces, so that rows can append to them. The three that may be
        // absent, "maybe", "maybeWhen" and "number", are left out.
        const QByteArray base = R"("id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "zeta": "z", "alphaPath": "a", "when": 0)";
        QTest::newRow("minimal, lower-case uuid") << "{" + base + "}" << true << QString();
        QTest::newRow("unknown keys ignored") << "{" + base + R"(, "extra": [1, {"deep": null}])" + "}" << true << QString();
        QTest::newRow("null optional") << "{" + base + R"(, "maybe": null, "maybeWhen": null, "number": null)" + "}" << true << QString();
        QTest::newRow("missing required") << QByteArray(R"({"id": "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "zeta": "z", "when": 0})") << false
                                          << QStringLiteral("alphaPath");
        // "zeta" now appears twice, first as "z" and then as null. The row works because the last
        // of the repeated keys counts.
        QTest::newRow("null required") << "{" + base + R"(, "zeta": null})" << false << QStringLiteral("zeta");
        QTest::newRow("wrong type") << "{" + base + R"(, "maybe": 3})" << false << QStringLiteral("maybe");
        QTest::newRow("lenient wrong type") << "{" + base + R"(, "number": "3"})" << false << QStringLiteral("number");
        // QUuid::fromString accepts braces, so the decoder has to refuse this form itself.
        QTest::newRow("braced uuid") << QByteArray(R"({"id": "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}", "zeta": "z", "alphaPath": "a", "when": 0})")
                                     << false << QStringLiteral("id");
        QTest::newRow("not json") << QByteArray("{\"id\": ") << false << QString();
        QTest::newRow("array document") << QByteArray("[]") << false << QString();
    }
    void readingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(QString, errorPath);
        const auto p = LocalJSONCoding::decode<Probe>(json);
        QCOMPARE(p.has_value(), ok);
        if (ok) {
            // Each row that succeeds uses the identifier in base. QUuid prints in lower case,
            // whatever the case it was read from.
            QCOMPARE(p->id.toString(QUuid::WithoutBraces), QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
        } else {
            QCOMPARE(p.error().path(), errorPath);
        }
    }

    // Identifiers read as Qt reads them, whatever the case of their digits.
    void identifiersReadAsQtReadsThem()
    {
        QStringList texts{QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
                          QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"), QStringLiteral("6F1c2A3b-4D5e-4F60-8a7B-9C0d1E2f3A4b"),
                          QStringLiteral("01234567-89ab-cdef-ABCD-EF0123456789")};
        // Adds each random identifier in lower and in upper case: 400 texts beside the five fixed
        // ones, which cover all zeros, all ones and mixed case.
        for (int i = 0; i < 200; ++i) {
            const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
            texts << made << made.toUpper();
        }
        for (const QString& text : texts) {
            const QUuid read = JsonCodec<QUuid>::decode(QJsonValue(text), QString());
            QCOMPARE(read, QUuid::fromString(text));
            // fromString also returns the null identifier when it fails, so agreeing with it is
            // not enough. Getting the text back shows that the digits were really read, including
            // for the valid all-zero identifier.
            QCOMPARE(read.toString(QUuid::WithoutBraces), text.toLower());
        }
    }

    // Documents with escapes in their strings read as Qt's parser reads them, values and errors alike.
    void escapesReadAsTheParserReadsThem_data()
    {
        // Rows hold only the input, valid or not. What to expect comes from running QJsonDocument
        // on the same bytes.
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("line breaks") << QByteArray("{\"t\": \"uno\\ndos\\n\", \"u\": \"\\n\"}");
        QTest::newRow("every short escape") << QByteArray("[\"\\n\\t\\r\\b\\f\\/\\\"\\\\\", \"a\\/b\"]");
        // The first text is an escaped backslash followed by a plain letter n, not a line break.
        // Escapes have to be paired from the left: in the second, three backslashes and an n are
        // one backslash and one line break.
        QTest::newRow("escaped backslash before n") << QByteArray("[\"a\\\\n\", \"\\\\\\n\", \"\\\\\\\\\"]");
        QTest::newRow("escaped quote before n") << QByteArray("[\"\\\"\\n\\\"\", \"\\\"\", \"x\"]");
        // The surrogate pair must join into one emoji, while the e followed by a combining accent
        // must stay two code points and not be composed into one.
        QTest::newRow("unicode escapes") << QByteArray("[\"\\u00e9\\n\", \"\\ud83d\\ude00\\n\", \"e\\u0301\\n\"]");
        QTest::newRow("lone surrogate escape") << QByteArray("[\"\\ud800\\n\", \"\\udc00\"]");
        QTest::newRow("raw accents and emoji") << QByteArray("[\"reuni\xc3\xb3n\\n\xf0\x9f\x98\x80\\t\"]");
        QTest::newRow("escapes in keys, duplicates") << QByteArray("{\"a\\nb\": 1, \"a\\nb\": 2, \"a\\u000ab\": 3, \"k\": \"\\n\"}");
        QTest::newRow("duplicate keys") << QByteArray("{\"k\": \"uno\\n\", \"k\": \"dos\\n\"}");
        QTest::newRow("huge numbers") << QByteArray("[\"\\n\", 9223372036854775808, -9223372036854775809, 1e400, 9007199254740993.0]");
        QTest::newRow("backslash outside strings") << QByteArray("[\"\\n\", \\n]");
        // Valid only if \n outside a string were taken for a line break: strings must end where the parser ends them.
        QTest::newRow("backslash n after an escaped quote") << QByteArray("[\"\\\"\",\\n1]");
        QTest::newRow("backslash n after an escaped backslash") << QByteArray("[\"\\\\\",\\n1]");
        QTest::newRow("invalid escape") << QByteArray("[\"\\n\\x\"]");
        QTest::newRow("ends after a backslash") << QByteArray("[\"\\n\\");
        QTest::newRow("unterminated") << QByteArray("[\"\\n");
        // 0xC3 opens a two-byte sequence, but 0x28 is an ordinary "(" and cannot continue it.
        QTest::newRow("invalid UTF-8 after an escape") << QByteArray("[\"\\n\xc3\x28\"]");
        // Error messages include the position. Three escapes come before this error, so counting
        // each as one character instead of two would report it three places too early.
        QTest::newRow("error after the escapes") << QByteArray("{\"t\": \"\\n\\n\\n\", \"u\": }");
        QTest::newRow("error before the escapes") << QByteArray("{\"t\" \"\\n\"}");
        QTest::newRow("trailing garbage") << QByteArray("{\"t\": \"\\n\"} x");
        QTest::newRow("string document") << QByteArray("\"\\n\"");
        QTest::newRow("no escapes") << QByteArray("{\"t\": \"uno dos\"}");
        // Quotes and backslashes are looked for several bytes at a time: each escape at
        // every offset within a long string, beside accents and after long runs without one.
        QByteArray shifted = "[";
        // Each of the 20 rounds adds seven strings, one per escape, with runs of changing length
        // around it. For k = 10 that is 10 letters a, the escape, one b, an accented letter and 7
        // letters c.
        for (int k = 0; k < 20; ++k) {
            for (const char* escape : {"\\n", "\\\"", "\\\\", "\\\\n", "\\u00e9", "\\/", "\\\\\\\""}) {
                shifted += '"' + QByteArray(k, 'a') + escape + QByteArray(k % 9, 'b') + "\xc3\xa9" + QByteArray(17 - k % 17, 'c')
                    + "\", ";
            }
        }
        // Closes the array with an element that has no comma after it, because every string added
        // by the loop ends in one and JSON allows no trailing comma.
        shifted += "\"" + QByteArray(40, 'z') + "\\n\"]";
        QTest::newRow("escapes at every offset") << shifted;
        // An escaped backslash and an escaped quote stand between two runs. Mistaking either one
        // moves the end of the string, and the \n after it, which is invalid there, would then
        // seem to be inside.
        QTest::newRow("backslash n outside a string after a long one")
            << QByteArray("[\"" + QByteArray(23, 'x') + "\\\\\\\"" + QByteArray(9, 'y') + "\",\\n1]");
        QTest::newRow("unterminated after a long run") << QByteArray("[\"\\n" + QByteArray(30, 'q'));
        QTest::newRow("ends after a backslash past a long run") << QByteArray("[\"\\n" + QByteArray(15, 'q') + "\\");
    }
    void escapesReadAsTheParserReadsThem()
    {
        QFETCH(QByteArray, json);
        // Filled in by the reference parser. Its code decides whether the read must succeed, and
        // its text and offset form the exact message expected below.
        QJsonParseError error{};
        const QJsonDocument reference = QJsonDocument::fromJson(json, &error);
        const auto read = LocalJSONCoding::parseDocument(json);
        QCOMPARE(read.has_value(), error.error == QJsonParseError::NoError);
        if (!read) {
            QCOMPARE(read.error().description(), QStringLiteral("JSON ilegible: ") + error.errorString()
                                                     + QStringLiteral(" (posición ") + QString::number(error.offset)
                                                     + QLatin1Char(')'));
            return;
        }
        // The reference is a document while parseDocument gives a value, so the root is wrapped to
        // make the two comparable.
        const QJsonValue expected = reference.isObject() ? QJsonValue(reference.object()) : QJsonValue(reference.array());
        QCOMPARE(*read, expected);
        QCOMPARE(QJsonDocument::fromVariant(read->toVariant()).toJson(), QJsonDocument::fromVariant(expected.toVariant()).toJson());
        // Every string the same, character for character.
        const std::function<void(const QJsonValue&, const QJsonValue&)> same = [&](const QJsonValue& a, const QJsonValue& b) {
            QCOMPARE(a.type(), b.type());
            if (a.isString())
                QCOMPARE(a.toString().toUtf8().toHex(), b.toString().toUtf8().toHex());
            if (a.isObject()) {
                QCOMPARE(a.toObject().keys(), b.toObject().keys());
                for (const QString& k : a.toObject().keys())
                    same(a.toObject().value(k), b.toObject().value(k));
            }
            if (a.isArray()) {
                QCOMPARE(a.toArray().size(), b.toArray().size());
                for (qsizetype i = 0; i < a.toArray().size(); ++i)
                    same(a.toArray().at(i), b.toArray().at(i));
            }
            if (a.isDouble())
                QCOMPARE(a.toVariant(), b.toVariant());
        };
        same(*read, expected);
    }

    // Matching is exact: neither another case, "Red", nor the C++ name, "darkBlue", is read. The
    // error path gives the position in the list counted from zero, here [1].
    void enumerationsUseExactRawValues()
    {
        QCOMPARE(rawValue(Color::darkBlue), QStringLiteral("dark-blue"));
        QCOMPARE(enumFromRawValue<Color>(QStringLiteral("red")), std::optional<Color>(Color::red));
        QCOMPARE(enumFromRawValue<Color>(QStringLiteral("Red")), std::optional<Color>());
        QCOMPARE(allCases<Color>(), (std::vector<Color>{Color::red, Color::darkBlue}));
        auto list = LocalJSONCoding::decode<std::vector<Color>>(R"(["red", "dark-blue"])");
        QVERIFY(list.has_value());
        QCOMPARE(list->size(), size_t(2));
        auto bad = LocalJSONCoding::decode<std::vector<Color>>(R"(["red", "darkBlue"])");
        QVERIFY(!bad.has_value());
        QCOMPARE(bad.error().path(), QStringLiteral("[1]"));
    }

    // Repeats are dropped because of the type read into, not by the reader in general: a vector
    // keeps both copies of "a", while a set reduces three entries to two.
    void setsCollapseRepeats()
    {
        const auto s = LocalJSONCoding::decode<std::vector<QString>>(R"(["a", "a"])");
        QCOMPARE(s->size(), size_t(2));
        struct Holder {
            QSet<QString> tags;
            QJsonObject toJson() const { return JsonWriter().set("tags", tags); }
            static Holder fromJson(const JsonReader& r) { return Holder{r.required<QSet<QString>>("tags")}; }
        };
        const auto h = LocalJSONCoding::decode<Holder>(R"({"tags": ["a", "b", "a"]})");
        QVERIFY(h.has_value());
        QCOMPARE(h->tags, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }

    // Integers never pass through a double: every value of the range reads and
    // writes back digit for digit, and anything else fails to decode.
    void integersAreExact_data()
    {
        // Holds the number as JSON text, because a C++ double literal would already have been
        // rounded before reaching the reader.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << max;
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << min;
        // The first integer a double cannot hold: it would come back as 9007199254740992.
        QTest::newRow("2^53 + 1") << QByteArray("9007199254740993") << true << qint64(9007199254740993);
        QTest::newRow("-(2^53 + 1)") << QByteArray("-9007199254740993") << true << qint64(-9007199254740993);
        // Doubles just below 2^63 lie 1024 apart, so this would turn into 9223372036854774784 if
        // it passed through one.
        QTest::newRow("near the top") << QByteArray("9223372036854775001") << true << qint64(9223372036854775001);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
        // A whole number may be written with a fraction of zero or an exponent, as long as its
        // value is certain.
        QTest::newRow("written with a fraction of zero") << QByteArray("40.0") << true << qint64(40);
        QTest::newRow("written with an exponent") << QByteArray("1e3") << true << qint64(1000);
        QTest::newRow("one above the largest") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("one below the smallest") << QByteArray("-9223372036854775809") << false << qint64(0);
        // As a double this rounds to exactly -2^63, the smallest valid value, so a range check
        // made after the conversion would wrongly accept it.
        QTest::newRow("far below the smallest") << QByteArray("-9223372036854776000") << false << qint64(0);
        QTest::newRow("far above") << QByteArray("18446744073709551616") << false << qint64(0);
        QTest::newRow("exponent above") << QByteArray("1e19") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("2.5") << false << qint64(0);
        // Rounds to 1.0 as a double, yet the text is not a whole number and must be refused.
        QTest::newRow("fraction lost in rounding") << QByteArray("0.99999999999999999999") << false << qint64(0);
        // Whole, but written with a fraction at a size where a double no longer holds every
        // integer. It is refused, unlike 40.0, instead of being read as 9007199254740992.
        QTest::newRow("above 2^53 with a fraction") << QByteArray("9007199254740993.0") << false << qint64(0);
        QTest::newRow("a string") << QByteArray("\"5\"") << false << qint64(0);
    }
    void integersAreExact()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        // The text becomes the only element of a list, which is why errors carry the path "[0]".
        const auto read = LocalJSONCoding::decode<std::vector<qint64>>("[" + text + "]");
        QCOMPARE(read.has_value(), ok);
        if (!ok) {
            QCOMPARE(read.error().path(), QStringLiteral("[0]"));
            return;
        }
        QCOMPARE(read->front(), value);
        const auto written = LocalJSONCoding::encode(*read);
        QVERIFY(written.has_value());
        // Looks for the digits in the written text itself. Reading them back could not reveal a
        // different notation, such as an exponent, that gives the same value.
        QVERIFY2(written->contains(QByteArray::number(value)), written->constData());
        QCOMPARE(LocalJSONCoding::decode<std::vector<qint64>>(*written)->front(), value);
    }

    void integersAndFloats()
    {
        QVERIFY(!LocalJSONCoding::decode<std::vector<int>>("[1.5]").has_value());
        // A whole number, but beyond the 2147483647 that an int can hold. It must fail and not
        // wrap around.
        QVERIFY(!LocalJSONCoding::decode<std::vector<int>>("[1e12]").has_value());
        QCOMPARE(LocalJSONCoding::decode<std::vector<int>>("[7]")->front(), 7);
        // Beyond the largest float, about 3.4e38, so it is refused where a plain conversion could
        // give infinity.
        QVERIFY(!LocalJSONCoding::decode<std::vector<float>>("[1e300]").has_value());
        const auto f = LocalJSONCoding::encode(std::vector<float>{0.87f});
        QVERIFY(f->contains("0.87"));
        // Widened to a double, 0.87f is about 0.8700000048. The writer must give the short decimal
        // that still reads back as the same float, not the digits of the widened value.
        QVERIFY(!f->contains("0.8700000"));
        QCOMPARE(LocalJSONCoding::decode<std::vector<float>>(*f)->front(), 0.87f);
    }
};

QTEST_GUILESS_MAIN(LocalJsonCodingTest)
#include "tst_local_json_coding.moc"
