/*
 * Checks the sales playbook record: its field types, its JSON form, its equality and the four
 * playbooks that ship with the program. The first tests build a sample, then encode, alter or
 * compare copies of it. The built-in tests rebuild each identifier from a fixed prefix, the
 * position of the playbook and the position of the part inside it, so a changed identifier or a
 * moved entry fails. Nothing is shared between slots except the constant prefix.
 */
#include "records/SalesPlaybook.h"

#include <QTest>

namespace {
// These are the first four groups of a UUID with the closing hyphen. The tests append exactly
// twelve digits; another length would not parse.
const QString kPrefix = QStringLiteral("620C5D36-42AA-4A4D-AB2C-");

// Every call draws new random identifiers, so two samples are not equal to each other. A test that
// compares variants must copy one sample, as equality does.
SalesPlaybook sample()
{
    // The first criterion and the first field have empty guidance, and the first field is a
    // singleChoice. roundTrip reads index 0 of both lists and relies on this.
    return {QUuid::createUuid(),
            QStringLiteral("Renovación"),
            QStringLiteral("★"),
            QStringLiteral("Cliente que renueva."),
            {{QUuid::createUuid(), QStringLiteral("Uso"), QString()}, {QUuid::createUuid(), QStringLiteral("Valor"), QStringLiteral("g")}},
            {{QUuid::createUuid(), QStringLiteral("Plan"), SalesFieldType::singleChoice, QString(),
              {QStringLiteral("Básico"), QStringLiteral("Pro")}, true},
             {QUuid::createUuid(), QStringLiteral("Usuarios"), SalesFieldType::number, QStringLiteral("Cuántos"), {}, false}},
            false};
}
} // namespace

class SalesPlaybookRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void fieldTypes()
    {
        // The order is part of the check, and the display names below are matched to it by
        // position.
        QCOMPARE(allCases<SalesFieldType>(), (std::vector{SalesFieldType::text, SalesFieldType::number, SalesFieldType::boolean,
                                                          SalesFieldType::singleChoice, SalesFieldType::list}));
        QStringList names;
        for (auto t : allCases<SalesFieldType>())
            names << displayName(t);
        QCOMPARE(names, (QStringList{"Texto", "Número", "Sí / no", "Opción única", "Lista"}));
        // The raw value is what JSON stores, so it has to stay as it is even when the Spanish
        // display name changes.
        QCOMPARE(rawValue(SalesFieldType::singleChoice), QStringLiteral("singleChoice"));
    }

    void roundTrip()
    {
        const SalesPlaybook full = sample();
        SalesPlaybook bare = sample();
        bare.criteria.clear();
        bare.fields.clear();
        // Shared criterion identifiers and options on a text field are kept as they are.
        SalesPlaybook odd = sample();
        // Reading must not repair or reject such data: a duplicate identifier and leftover options
        // have to come back unchanged for the comparison to hold.
        odd.criteria[1].id = odd.criteria[0].id;
        odd.fields[0].type = SalesFieldType::text;
        for (const SalesPlaybook& p : {full, bare, odd}) {
            const auto data = LocalJSONCoding::encode(p);
            QVERIFY(data.has_value());
            const auto back = LocalJSONCoding::decode<SalesPlaybook>(*data);
            QVERIFY(back.has_value());
            QVERIFY(*back == p);
        }
        // Empty guidance is written as an empty string, never left out.
        const auto json = QJsonDocument::fromJson(*LocalJSONCoding::encode(full)).object();
        // A missing key would read as Undefined and differ from this empty string value.
        QCOMPARE(json.value("criteria").toArray().at(0).toObject().value("guidance"), QJsonValue(QString()));
        QCOMPARE(json.value("fields").toArray().at(0).toObject().value("guidance"), QJsonValue(QString()));
        QCOMPARE(json.value("fields").toArray().at(0).toObject().value("type"), QJsonValue("singleChoice"));
    }

    void strictReading_data()
    {
        QTest::addColumn<QString>("removeKey");  // a key taken out of the playbook, a criterion or a field
        QTest::addColumn<QString>("typeValue");  // the first field's type text
        QTest::addColumn<bool>("ok");
        // The control row: with nothing removed and a valid type the playbook must load, so the
        // refusals below come from their one change.
        QTest::newRow("complete") << QString() << "singleChoice" << true;
        QTest::newRow("display name as type") << QString() << "Opción única" << false;
        QTest::newRow("capitalised type") << QString() << "Text" << false;
        // From here on the type is the valid "text", which leaves the missing key as the sole
        // reason for refusal. The first field still has options, but roundTrip shows that a text
        // field may carry them.
        QTest::newRow("no isBuiltIn") << "isBuiltIn" << "text" << false;
        QTest::newRow("no symbol") << "symbol" << "text" << false;
        QTest::newRow("criterion without guidance") << "criteria.guidance" << "text" << false;
        QTest::newRow("field without options") << "fields.options" << "text" << false;
        QTest::newRow("field without isRequired") << "fields.isRequired" << "text" << false;
    }
    void strictReading()
    {
        QFETCH(QString, removeKey);
        QFETCH(QString, typeValue);
        QFETCH(bool, ok);
        QJsonObject json = sample().toJson();
        // toArray and toObject return copies, so an edit reaches json only when the element is put
        // back into the array and the array back into the object. Dropping either step would leave
        // json unchanged.
        auto editFirst = [&](const QString& list, auto edit) {
            QJsonArray a = json.value(list).toArray();
            QJsonObject first = a.at(0).toObject();
            edit(first);
            a[0] = first;
            json.insert(list, a);
        };
        editFirst(QStringLiteral("fields"), [&](QJsonObject& f) { f.insert(QStringLiteral("type"), typeValue); });
        // A dot separates list and key: "criteria.guidance" takes guidance from the first
        // criterion. Without a dot the key belongs to the playbook itself, and an empty text
        // removes nothing.
        if (removeKey.contains(QLatin1Char('.'))) {
            const auto parts = removeKey.split(QLatin1Char('.'));
            editFirst(parts[0], [&](QJsonObject& o) { o.remove(parts[1]); });
        } else if (!removeKey.isEmpty()) {
            json.remove(removeKey);
        }
        QCOMPARE(LocalJSONCoding::decode<SalesPlaybook>(QJsonDocument(json).toJson()).has_value(), ok);
    }

    void equality()
    {
        const SalesPlaybook a = sample();
        SalesPlaybook reordered = a;
        // Both criteria are still there, just exchanged, so this shows that their order counts in
        // equality.
        std::swap(reordered.criteria[0], reordered.criteria[1]);
        QVERIFY(a != reordered);
        SalesPlaybook flagged = a;
        flagged.isBuiltIn = true;
        QVERIFY(a != flagged);
    }

    void builtIns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("symbol");
        QTest::addColumn<QStringList>("criteria");
        // For example "Urgencia confirmada:boolean:1" is a required yes/no field. A label cannot
        // contain a colon, because the row is split at each one.
        QTest::addColumn<QStringList>("fields"); // label:type:required
        // The tag doubles as the playbook's position counted from 1, and builtIns turns it back
        // into a number. A descriptive tag would break that lookup.
        QTest::newRow("1") << "Descubrimiento" << 0x25C7u
                           << QStringList{"Problema concreto", "Impacto y urgencia", "Proceso de decisión"}
                           << QStringList{"Problema principal:text:1", "Urgencia confirmada:boolean:1",
                                          "Participantes de la decisión:list:0"};
        QTest::newRow("2") << "Demo" << 0x25B6u
                           << QStringList{"Valor conectado", "Reacción del comprador", "Siguiente compromiso"}
                           << QStringList{"Casos de uso priorizados:list:1", "Próximo paso acordado:text:1"};
        QTest::newRow("3") << "Negociación" << 0x21C4u
                           << QStringList{"Objeción comprendida", "Condiciones claras", "Ruta de aprobación"}
                           << QStringList{"Objeciones abiertas:list:1", "Fecha objetivo:text:0"};
        QTest::newRow("4") << "Seguimiento" << 0x2197u
                           << QStringList{"Compromisos revisados", "Bloqueos visibles", "Avance acordado"}
                           << QStringList{"Bloqueos:list:0", "Siguiente hito:text:1"};
    }
    void builtIns()
    {
        QFETCH(QString, name);
        QFETCH(uint, symbol);
        QFETCH(QStringList, criteria);
        QFETCH(QStringList, fields);
        const auto& list = SalesPlaybook::builtIns();
        // This must pass before the list is indexed; on failure the slot ends here.
        QCOMPARE(list.size(), size_t(4));
        const int position = QString::fromLatin1(QTest::currentDataTag()).toInt();
        // Tag "2" gives position 2 and therefore list[1].
        const SalesPlaybook& p = list[position - 1];
        QCOMPARE(p.name, name);
        // Comparing the whole code point list also rules out a second character after the symbol,
        // such as a variation selector.
        QCOMPARE(p.symbol.toUcs4(), QList<uint>{symbol});
        QVERIFY(p.isBuiltIn);
        QVERIFY(SalesPlaybook::isBuiltInID(p.id));
        // Position 3 gives the digits 1000000000 and 03, so the last group is 100000000003.
        QCOMPARE(p.id, QUuid::fromString(kPrefix + QStringLiteral("1000000000") + QString::number(position).rightJustified(2, u'0')));
        // Equal sizes are required before the loop, which uses the expected count to index the
        // actual list.
        QCOMPARE(int(p.criteria.size()), criteria.size());
        for (int i = 0; i < criteria.size(); ++i) {
            QCOMPARE(p.criteria[i].title, criteria[i]);
            // The third criterion of playbook 2 ends in 210000000003: position, ten fixed digits,
            // then index plus one. Both numbers must stay single digits to keep the group at
            // twelve.
            QCOMPARE(p.criteria[i].id, QUuid::fromString(kPrefix + QString::number(position) + QStringLiteral("1000000000")
                                                         + QString::number(i + 1)));
            QVERIFY(p.criteria[i].guidance.endsWith(QLatin1Char('.')));
        }
        QCOMPARE(int(p.fields.size()), fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            const auto parts = fields[i].split(QLatin1Char(':'));
            const SalesPlaybookField& f = p.fields[i];
            QCOMPARE(f.label, parts[0]);
            QCOMPARE(rawValue(f.type), parts[1]);
            QCOMPARE(f.isRequired, parts[2] == QLatin1String("1"));
            QVERIFY(f.options.isEmpty());
            // The second digit tells the kinds apart: 0 for a playbook, 1 for a criterion, 2 for a
            // field. The second field of playbook 1 thus ends in 120000000002.
            QCOMPARE(f.id, QUuid::fromString(kPrefix + QString::number(position) + QStringLiteral("2000000000")
                                             + QString::number(i + 1)));
        }
    }

    void builtInIdentifiersParseInLowerCase()
    {
        // Two calls must agree, which would fail if identifiers were drawn at random on each call.
        QCOMPARE(SalesPlaybook::builtIns(), SalesPlaybook::builtIns());
        // QUuid holds the value and not its spelling, so lower-case text has to match an
        // identifier built from upper-case text.
        const auto lower = QUuid::fromString(QStringLiteral("620c5d36-42aa-4a4d-ab2c-120000000002"));
        QCOMPARE(lower, SalesPlaybook::builtIns()[0].fields[1].id);
        QVERIFY(SalesPlaybook::builtIns()[0].fields[1].guidance.isEmpty());
        QVERIFY(SalesPlaybook::isBuiltInID(QUuid::fromString(QStringLiteral("620c5d36-42aa-4a4d-ab2c-100000000004"))));
        QVERIFY(!SalesPlaybook::isBuiltInID(lower)); // a field's identifier is not a playbook's
    }
};

QTEST_GUILESS_MAIN(SalesPlaybookRecordsTest)
#include "tst_sales_playbook_records.moc"
