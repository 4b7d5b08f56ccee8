/*
 * Checks that folders, note templates and chat threads survive being written as JSON and read
 * back, and that reading refuses incomplete or misspelled records. The round-trip tests go through
 * one helper that encodes, decodes and returns the copy for comparison. The strict-reading table
 * feeds handwritten JSON to the decoder of the record type named in each row. The remaining tests
 * pin the built-in templates: their identifiers, order, symbols and section counts, and that
 * repeated calls return equal lists.
 */
#include "records/LibraryModels.h"

#include <QTest>
#include <set>

namespace {
// One JSON member without braces, so rows can place it after "{" and append more members. The
// thread rows use it for both the thread and its message, so equal identifiers at the two levels
// must be accepted.
const QByteArray kId = R"("id": "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B")";

// Aborts the whole run through qFatal, because QVERIFY returns without a value and so cannot be
// used in a function that returns T.
template <typename T>
T roundTrip(const T& value)
{
    const auto data = LocalJSONCoding::encode(value);
    if (!data)
        qFatal("encode failed");
    const auto back = LocalJSONCoding::decode<T>(*data);
    if (!back)
        qFatal("decode failed: %s", qPrintable(back.error().description()));
    return *back;
}
} // namespace

class LibraryRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void recordsRoundTrip()
    {
        const MeetingFolder folder{QUuid::createUuid(), QStringLiteral("Clientes / 2025"), Timestamp{757382400.25}};
        QCOMPARE(roundTrip(folder), folder);

        // The sections are deliberately out of alphabetical order, B before A, so a codec that
        // sorted them would fail the comparison. The rocket needs a surrogate pair in UTF-16,
        // which must not be split or replaced.
        const NoteTemplate tpl{QUuid::createUuid(), QStringLiteral("Mi plantilla"), QStringLiteral("🚀"),
                               QStringLiteral("Para reuniones de venta."),
                               {{QUuid::createUuid(), QStringLiteral("B"), QStringLiteral("segunda")},
                                {QUuid::createUuid(), QStringLiteral("A"), QStringLiteral("primera")}},
                               false};
        QCOMPARE(roundTrip(tpl), tpl);

        const ChatThread thread{QUuid::createUuid(), QStringLiteral("Nueva consulta"),
                                {{QUuid::createUuid(), ChatMessage::Role::user, QStringLiteral("¿Qué acordamos?"), Timestamp{10}},
                                 {QUuid::createUuid(), ChatMessage::Role::assistant, QStringLiteral("**Nada** aún."), Timestamp{11.5}}},
                                Timestamp{9}, Timestamp{11.5}};
        QCOMPARE(roundTrip(thread), thread);

        const ChatThread empty{QUuid::createUuid(), QStringLiteral("Vacía"), {}, Timestamp{1}, Timestamp{1}};
        const auto data = LocalJSONCoding::encode(empty);
        // A thread without messages must still write the key with an empty array. If the key were
        // left out, value() would give an undefined value, which differs from an empty array.
        QCOMPARE(QJsonDocument::fromJson(*data).object().value(QStringLiteral("messages")), QJsonValue(QJsonArray()));
        QCOMPARE(roundTrip(empty), empty);
    }

    void strictReading_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        // A date may be a number or ISO 8601 text, and unknown keys are ignored, but a required
        // key that is absent or null fails the read.
        QTest::newRow("folder") << "folder" << "{" + kId + R"(, "name": "A", "createdAt": 0})" << true;
        QTest::newRow("folder ISO date") << "folder" << "{" + kId + R"(, "name": "A", "createdAt": "2025-01-02T03:04:05Z"})" << true;
        QTest::newRow("folder unknown key") << "folder" << "{" + kId + R"(, "name": "A", "createdAt": 0, "color": "red"})" << true;
        QTest::newRow("folder no createdAt") << "folder" << "{" + kId + R"(, "name": "A"})" << false;
        QTest::newRow("folder null createdAt") << "folder" << "{" + kId + R"(, "name": "A", "createdAt": null})" << false;
        QTest::newRow("template no isBuiltIn") << "template"
                                               << "{" + kId + R"(, "name": "A", "symbol": "x", "meetingContext": "", "sections": []})" << false;
        QTest::newRow("template") << "template"
                                  << "{" + kId + R"(, "name": "A", "symbol": "x", "meetingContext": "", "sections": [], "isBuiltIn": false})" << true;
        // The section lacks its "id". One bad element makes the whole template fail instead of
        // being dropped from the list.
        QTest::newRow("template bad section") << "template"
                                              << "{" + kId + R"(, "name": "A", "symbol": "x", "meetingContext": "", "sections": [{"title": "t", "guidance": "g"}], "isBuiltIn": false})" << false;
        // Leaves both the array and the object open: each row adds one message and closes them
        // with "]}".
        const QByteArray thread = "{" + kId + R"(, "title": "T", "createdAt": 0, "modifiedAt": 0, "messages": [)";
        QTest::newRow("thread") << "thread" << thread + "{" + kId + R"(, "role": "assistant", "text": "x", "createdAt": 1}]})" << true;
        QTest::newRow("thread bad role") << "thread" << thread + "{" + kId + R"(, "role": "system", "text": "x", "createdAt": 1}]})" << false;
        // Role names match by exact case, so "User" is refused although "user" is a role.
        QTest::newRow("thread role case") << "thread" << thread + "{" + kId + R"(, "role": "User", "text": "x", "createdAt": 1}]})" << false;
        QTest::newRow("thread message no role") << "thread" << thread + "{" + kId + R"(, "text": "x", "createdAt": 1}]})" << false;
    }
    void strictReading()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        // Any kind other than "folder" or "template" is decoded as a thread, so a new record type
        // needs its own branch here as well as its rows.
        bool read = false;
        if (kind == QLatin1String("folder"))
            read = LocalJSONCoding::decode<MeetingFolder>(json).has_value();
        else if (kind == QLatin1String("template"))
            read = LocalJSONCoding::decode<NoteTemplate>(json).has_value();
        else
            read = LocalJSONCoding::decode<ChatThread>(json).has_value();
        QCOMPARE(read, ok);
    }

    void equalityComparesEveryField()
    {
        const NoteTemplate a = NoteTemplate::builtIns().front();
        NoteTemplate b = a;
        // Changes a single character two levels down, so equality has to compare the contents of
        // the sections and not just the template's own fields. Index 1 exists because the first
        // built-in has three sections.
        b.sections[1].guidance += QLatin1Char('.');
        QVERIFY(a != b);
        // Same name and same date: only the random identifiers tell these two apart.
        const MeetingFolder f1{QUuid::createUuid(), QStringLiteral("A"), Timestamp{0}};
        const MeetingFolder f2{QUuid::createUuid(), QStringLiteral("A"), Timestamp{0}};
        QVERIFY(f1 != f2);
    }

    void builtInTemplates_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("symbol");
        QTest::addColumn<int>("sections");
        QTest::addColumn<QString>("firstSection");
        // The row name is also the position in the list: "1" becomes index 0 and "5" index 4. A
        // row with a name that is not a number would give index -1.
        QTest::newRow("1") << "B3E43D7C-39B3-4BA8-B734-431EEB953C11" << "Reunión general" << 0x1F4DDu << 3 << "Resumen";
        QTest::newRow("2") << "253116FB-BE64-4418-B376-6AA60C16862E" << "1 a 1" << 0x1F465u << 5 << "Prioridades";
        QTest::newRow("3") << "B90C5A83-40CB-4A04-AFC6-AC90F8DAAAB2" << "Discovery con cliente" << 0x1F50Eu << 5 << "Contexto";
        QTest::newRow("4") << "74510F04-D078-45D3-B1D9-BB67B406E6AA" << "Reunión semanal" << 0x1F4C5u << 4 << "Resultados";
        QTest::newRow("5") << "03A1A6EB-3853-4BA9-B951-798641981CA2" << "Entrevista" << 0x1F4BCu << 4 << "Experiencia relevante";
    }
    void builtInTemplates()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(uint, symbol);
        QFETCH(int, sections);
        QFETCH(QString, firstSection);
        const auto& list = NoteTemplate::builtIns();
        // Has to come before the indexing below: on a mismatch QCOMPARE leaves the function, so a
        // shorter list is never read past its end.
        QCOMPARE(list.size(), size_t(5));
        const int index = QString::fromLatin1(QTest::currentDataTag()).toInt() - 1;
        const NoteTemplate& t = list[index];
        QCOMPARE(t.id, QUuid::fromString(id));
        QCOMPARE(t.name, name);
        // Exactly one code point, so an emoji followed by a variation selector or a joiner would
        // fail. Code points above U+FFFF, as all five are, take four bytes in UTF-8.
        QCOMPARE(t.symbol.toUcs4(), QList<uint>{symbol});
        QCOMPARE(t.symbol.toUtf8().size(), 4);
        QCOMPARE(int(t.sections.size()), sections);
        QCOMPARE(t.sections.front().title, firstSection);
        QVERIFY(t.isBuiltIn);
        QVERIFY(t.meetingContext.endsWith(QLatin1Char('.')));
        QVERIFY(NoteTemplate::isBuiltInID(t.id));
        // Wording rules for whoever edits the templates: guidance ends with a full stop, a title
        // does not, and every section has an identifier.
        for (const auto& s : t.sections)
            QVERIFY(!s.id.isNull() && s.guidance.endsWith(QLatin1Char('.')) && !s.title.endsWith(QLatin1Char('.')));
    }

    void builtInTemplatesAreStableWithinAProcess()
    {
        // Identifiers created afresh on each call would make the two lists differ.
        QCOMPARE(NoteTemplate::builtIns(), NoteTemplate::builtIns());
        std::set<QString> ids;
        for (const auto& t : NoteTemplate::builtIns())
            for (const auto& s : t.sections)
                ids.insert(s.id.toString());
        // The section counts of the table add up to 3 + 5 + 5 + 4 + 4 = 21. A set drops repeats,
        // so reaching 21 also proves that no two sections share an identifier, even across
        // templates.
        QCOMPARE(ids.size(), size_t(21));
        QVERIFY(!NoteTemplate::isBuiltInID(QUuid::createUuid()));
        // Identifiers written in lower case name the same template.
        QVERIFY(NoteTemplate::isBuiltInID(QUuid::fromString(QStringLiteral("b3e43d7c-39b3-4ba8-b734-431eeb953c11"))));
    }
};

QTEST_GUILESS_MAIN(LibraryRecordsTest)
#include "tst_library_records.moc"
