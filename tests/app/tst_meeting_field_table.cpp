// Every field of the meeting record survives the paths that handle fields one by
// one (through MeetingFields): another program's change of meeting.json followed
// by an edit in the app (the edit merge), by a processing save (the job's fields
// written over the file as it is), and the start-up cache's round trip; and each
// searched field reaches the search's text source as it reaches the searchable
// text. The fields are MeetingFields' rows, checked to be Meeting's fields in
// their order: a field without a row here fails.
#include "../core/RecordSamples.h"
#include "records/MeetingFields.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingTextMemo.h"
#include "store/MeetingLoadCache.h"
#include "store/MeetingStore.h"
#include "text/TextFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);

// How a field takes part: fixed once the meeting exists (its identity and place),
// or written by a processing run (the job's value then wins over another
// program's), or one any side may change.
enum class Kind { fixed, job, free };

struct Row {
    Kind kind;
    std::function<void(Meeting&)> change; // another value of the field than the sample's
};

const std::map<QString, Row>& table()
{
    using namespace Samples;
    static const std::map<QString, Row> rows = {
        {"id", {Kind::fixed, [](Meeting& m) { m.id = uuid(990); }}},
        {"title", {Kind::free, [](Meeting& m) { m.title = QStringLiteral("Título de otro programa"); }}},
        {"startedAt", {Kind::fixed, [](Meeting& m) { m.startedAt = at(-60); }}},
        {"endedAt", {Kind::free, [](Meeting& m) { m.endedAt = at(99); }}},
        {"status", {Kind::job, [](Meeting& m) { m.status = Meeting::Status::failed; }}},
        {"directoryName", {Kind::fixed, [](Meeting& m) { m.directoryName = QStringLiteral("otra-carpeta"); }}},
        {"microphoneFileName", {Kind::free, [](Meeting& m) { m.microphoneFileName = QStringLiteral("mic-2.caf"); }}},
        {"systemAudioFileName", {Kind::free, [](Meeting& m) { m.systemAudioFileName.reset(); }}},
        {"microphoneStartOffset", {Kind::free, [](Meeting& m) { m.microphoneStartOffset = 2.75; }}},
        {"systemAudioStartOffset", {Kind::free, [](Meeting& m) { m.systemAudioStartOffset = 0.0625; }}},
        {"notes", {Kind::free, [](Meeting& m) { m.notes = QStringLiteral("Notas escritas en otro equipo"); }}},
        {"transcript", {Kind::job, [](Meeting& m) { m.transcript = QStringLiteral("[Yo] Otro texto"); }}},
        {"transcriptSegments", {Kind::job, [](Meeting& m) {
             m.transcriptSegments = {TranscriptSegment{uuid(991), TranscriptSpeaker::me, QStringLiteral("Otro"), 1, 2, 0.25f}};
         }}},
        {"summary", {Kind::job, [](Meeting& m) { m.summary->markdown = QStringLiteral("## Otras notas"); }}},
        {"salesAnalysis", {Kind::free, [](Meeting& m) { m.salesAnalysis->recommendedNextStep = QStringLiteral("Llamar el martes"); }}},
        {"researchBrief", {Kind::free, [](Meeting& m) { m.researchBrief->summary = QStringLiteral("Otro resumen"); }}},
        {"salesPlaybookID", {Kind::free, [](Meeting& m) { m.salesPlaybookID = uuid(992); }}},
        {"folderID", {Kind::free, [](Meeting& m) { m.folderID.reset(); }}},
        {"templateID", {Kind::free, [](Meeting& m) { m.templateID = uuid(993); }}},
        {"calendarEventIdentifier", {Kind::free, [](Meeting& m) { m.calendarEventIdentifier = QStringLiteral("evt-7"); }}},
        {"participants", {Kind::free, [](Meeting& m) { m.participants.pop_back(); }}},
        {"citavoSync", {Kind::free, [](Meeting& m) { m.citavoSync->outcomeID = QStringLiteral("out-2"); }}},
        {"tags", {Kind::free, [](Meeting& m) { m.tags.append(QStringLiteral("urgente")); }}},
        {"isFavorite", {Kind::free, [](Meeting& m) { m.isFavorite = !m.isFavorite; }}},
        {"isArchived", {Kind::free, [](Meeting& m) { m.isArchived = !m.isArchived; }}},
        {"language", {Kind::free, [](Meeting& m) { m.language = TranscriptionLanguage::spanishChile; }}},
        {"modifiedAt", {Kind::job, [](Meeting& m) { m.modifiedAt = at(20000); }}},
        {"errorMessage", {Kind::job, [](Meeting& m) { m.errorMessage = QStringLiteral("Otro error"); }}},
    };
    return rows;
}

// The rows' names, in order; those of the searched fields.
QStringList fieldNames(bool searchedOnly = false)
{
    QStringList names;
    MeetingFields::forEach([&](const auto& row) {
        if (!searchedOnly || MeetingFields::Row<decltype(row)>::searched == MeetingFields::Searched::yes)
            names << QString::fromLatin1(row.name);
    });
    return names;
}

// The fields a processing run writes, as its last save of a meeting that had notes.
Meeting processed(Meeting m)
{
    m.status = Meeting::Status::ready;
    m.errorMessage.reset();
    m.transcriptSegments = {TranscriptSegment{Samples::uuid(980), TranscriptSpeaker::others, QStringLiteral("Nuevo"), 0, 1, 0.5f}};
    m.transcript = QStringLiteral("[Otros] Nuevo");
    m.summary->markdown = QStringLiteral("## Notas del proceso");
    m.modifiedAt = Samples::at(30000);
    return m;
}

QJsonValue valueOf(const QJsonObject& object, const QString& key) { return object.value(key); }

// As the library's files hold it: written, then parsed.
QJsonObject jsonOf(const Meeting& m)
{
    const auto bytes = LocalJSONCoding::encode(m);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

QString shown(const QJsonValue& value)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// A library with the sample meeting saved by the app's store.
struct Library {
    QTemporaryDir dir;
    MeetingStore store{dir.path(), QStringLiteral("Meetings")};
    Meeting base = Samples::meeting();

    Library()
    {
        // Waiting to be processed, so that a processing run changes its status.
        base.status = Meeting::Status::recorded;
        if (!store.save(base))
            qFatal("the sample meeting could not be saved");
    }
    QString file() const { return store.rootPath() + QLatin1Char('/') + base.directoryName + QStringLiteral("/meeting.json"); }
    // Another program writes the file: the app's store knows nothing of it.
    bool writeOutside(const Meeting& m) const
    {
        const auto bytes = LocalJSONCoding::encode(m);
        QFile f(file());
        return bytes && f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(*bytes) == bytes->size();
    }
    QJsonObject onDisk() const
    {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
};

} // namespace

class MeetingFieldTableTest : public QObject {
    Q_OBJECT
private slots:
    void rowsAreTheFieldsInOrder();
    void everyFieldHasARow();
    void fieldSurvives_data();
    void fieldSurvives();
    void storedRecordKeepsItsBytes();
    void textSourceIsTheSearchableText_data();
    void textSourceIsTheSearchableText();
    void textSourceSeesEachSearchedField_data();
    void textSourceSeesEachSearchedField();
};

void MeetingFieldTableTest::rowsAreTheFieldsInOrder()
{
    // Each row is a field of its own, in declaration order (the build checks that
    // there are as many rows as fields).
    Meeting m;
    const char* last = nullptr;
    QStringList names;
    MeetingFields::forEach([&](const auto& row) {
        const char* at = reinterpret_cast<const char*>(&row.of(m));
        QVERIFY2(last < at, row.name);
        last = at;
        names << QString::fromLatin1(row.name);
    });
    QCOMPARE(qsizetype(names.size()), qsizetype(MeetingFields::count));
    QVERIFY(last < reinterpret_cast<const char*>(&m) + sizeof(Meeting));
    // The JSON writer writes each field under its name, and the sample sets every one.
    QStringList written = Samples::meeting().toJson().keys();
    QStringList sorted = names;
    sorted.sort();
    written.sort();
    QCOMPARE(written, sorted);
}

void MeetingFieldTableTest::everyFieldHasARow()
{
    QStringList missing, stale;
    for (const QString& name : fieldNames())
        if (!table().count(name))
            missing << name;
    for (const auto& [key, row] : table())
        if (!fieldNames().contains(key))
            stale << key;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("fields without a row: ") + missing.join(", ")));
    QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("rows of no field: ") + stale.join(", ")));
}

void MeetingFieldTableTest::fieldSurvives_data()
{
    QTest::addColumn<QString>("key");
    for (const QString& name : fieldNames())
        QTest::newRow(qPrintable(name)) << name;
}

void MeetingFieldTableTest::fieldSurvives()
{
    QFETCH(QString, key);
    const auto it = table().find(key);
    QVERIFY2(it != table().end(), qPrintable(QStringLiteral("no row for ") + key));
    const Row& row = it->second;
    // The other field each side changes: the title, or the notes for the title's row.
    const auto otherChange = [&](Meeting& m) {
        if (key == QLatin1String("title"))
            m.notes = QStringLiteral("Notas del usuario");
        else
            m.title = QStringLiteral("Título del usuario");
    };
    const QString otherKey = key == QLatin1String("title") ? QStringLiteral("notes") : QStringLiteral("title");

    if (row.kind != Kind::fixed) {
        Meeting changed;
        {
            Library library;
            changed = library.base;
            row.change(changed);
            const QJsonObject expected = jsonOf(changed);
            QVERIFY2(shown(valueOf(expected, key)) != shown(valueOf(jsonOf(library.base), key)),
                     "the row's change leaves the field as it was");

            // Another program changes the field, then the user edits another one in the app.
            QVERIFY(library.writeOutside(changed));
            Meeting edited = library.base;
            otherChange(edited);
            QVERIFY(library.store.saveEdit(library.base, edited));
            const QJsonObject disk = library.onDisk();
            QVERIFY2(valueOf(disk, key) == valueOf(expected, key),
                     qPrintable(QStringLiteral("another program's change lost at an app edit: ") + shown(valueOf(disk, key))));
            QCOMPARE(valueOf(disk, otherKey), valueOf(jsonOf(edited), otherKey));
        }
        {
            // The user changes the field in the app over another program's change of another one.
            Library library;
            Meeting outside = library.base;
            otherChange(outside);
            QVERIFY(library.writeOutside(outside));
            Meeting edited = library.base;
            row.change(edited);
            QVERIFY(library.store.saveEdit(library.base, edited));
            const QJsonObject disk = library.onDisk();
            QVERIFY2(valueOf(disk, key) == valueOf(jsonOf(edited), key),
                     qPrintable(QStringLiteral("the app's edit lost over another program's change: ") + shown(valueOf(disk, key))));
            QCOMPARE(valueOf(disk, otherKey), valueOf(jsonOf(outside), otherKey));
        }
        {
            // Another program changes the field while a meeting is processed; the
            // job's save puts its own fields over the file as it is then.
            Library library;
            Meeting outside = library.base;
            row.change(outside);
            QVERIFY(library.writeOutside(outside));
            const Meeting job = processed(library.base);
            QVERIFY(library.store.saveEdit(library.base, job));
            const QJsonObject disk = library.onDisk();
            const QJsonObject winner = jsonOf(row.kind == Kind::job ? job : outside);
            QVERIFY2(valueOf(disk, key) == valueOf(winner, key),
                     qPrintable(QStringLiteral("lost at a processing save: ") + shown(valueOf(disk, key))));
            QCOMPARE(valueOf(disk, QStringLiteral("transcriptSegments")),
                     valueOf(jsonOf(job), QStringLiteral("transcriptSegments")));
        }
    }

    // The start-up cache gives the meeting back as its file was read.
    Library library;
    Meeting changed = library.base;
    if (row.kind != Kind::fixed)
        row.change(changed);
    QVERIFY(library.store.save(changed));
    const QString folder = library.base.directoryName;
    QByteArray bytes;
    const MeetingStore::FolderOutcome outcome = library.store.loadFolder(folder, bytes);
    QVERIFY(outcome.meeting);
    const auto fileKey = MeetingLoadCache::keyOf(library.store.rootPath(), folder);
    QVERIFY(fileKey);
    const MeetingLoadCache::Context context{library.store.rootPath(), TextFolder::localeKey(chile), 1};
    const QString cachePath = library.dir.path() + QStringLiteral("/cache");
    auto writer = MeetingLoadCache::Writer::create(cachePath, context, nullptr);
    QVERIFY(writer);
    MeetingIndex index;
    const LocalSearchIndex::MeetingWords words = LocalSearchIndex::foldedWords(index, *outcome.meeting, chile);
    QVERIFY((*writer)->add(*fileKey, *outcome.meeting, words.searchTitle, words.searchWords, words.filterWords,
                           words.filterWhere, QByteArrayView(bytes)));
    QCOMPARE((*writer)->keptAsJson(), qsizetype(0)); // the binary form holds the field
    QVERIFY((*writer)->commit());
    const auto cache = MeetingLoadCache::open(cachePath, context);
    QVERIFY(cache);
    const auto entry = cache->entry(*fileKey);
    QVERIFY(entry);
    std::vector<char> buffer;
    QVERIFY(cache->textsIntact(entry->texts, buffer));
    const QJsonObject cached = jsonOf(entry->meeting);
    const QJsonObject read = jsonOf(*outcome.meeting);
    QVERIFY2(valueOf(cached, key) == valueOf(read, key),
             qPrintable(QStringLiteral("the cache gives ") + shown(valueOf(cached, key)) + QStringLiteral(" for ")
                        + shown(valueOf(read, key))));
    QVERIFY(entry->meeting == *outcome.meeting);
}

namespace {
// A meeting with every field set to a short value, its long texts left out as the
// cache's record leaves them (they are kept beside it, packed).
Meeting knownMeeting()
{
    using namespace Samples;
    Meeting m;
    m.id = uuid(1);
    m.title = QStringLiteral("Té");
    m.startedAt = Timestamp{1.5};
    m.endedAt = Timestamp{2.5};
    m.status = Meeting::Status::ready;
    m.directoryName = QStringLiteral("d");
    m.microphoneFileName = QStringLiteral("m");
    m.systemAudioFileName = QStringLiteral("s");
    m.microphoneStartOffset = 0.25;
    m.systemAudioStartOffset = 0.5;
    m.notes = QStringLiteral("n");
    m.summary = MeetingSummary{QStringLiteral("k"), {QStringLiteral("d")},
                               {ActionItem{uuid(2), QStringLiteral("a"), QStringLiteral("o"), Timestamp{3}, true}},
                               {QStringLiteral("t")}, QStringLiteral("e"), Timestamp{4}, QStringLiteral("g")};
    m.salesAnalysis = SalesAnalysis{};
    m.salesAnalysis->recommendedNextStep = QStringLiteral("x");
    m.researchBrief = MeetingResearchBrief{};
    m.researchBrief->summary = QStringLiteral("r");
    m.salesPlaybookID = uuid(3);
    m.folderID = uuid(4);
    m.templateID = uuid(5);
    m.calendarEventIdentifier = QStringLiteral("c");
    m.participants = {Participant{uuid(6), QStringLiteral("P"), QStringLiteral("e@x"), std::nullopt}};
    m.citavoSync = CitavoSyncReceipt{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("o"), QStringLiteral("f"), Timestamp{5}};
    m.tags = {QStringLiteral("t1"), QStringLiteral("t2")};
    m.isFavorite = false;
    m.isArchived = true;
    m.language = TranscriptionLanguage::englishUS;
    m.modifiedAt = Timestamp{6};
    m.errorMessage = QStringLiteral("E");
    return m;
}
} // namespace

// The record a cache keeps is read by later launches of other versions of the
// program: its bytes change only with the cache's format number. Machine order
// (the cache never leaves the machine): little-endian here.
void MeetingFieldTableTest::storedRecordKeepsItsBytes()
{
    // UTF-16 texts after their length in code units, times as seconds (double),
    // an optional as a byte 0 or 1 and the value, a list after its count.
    const QByteArray expected = QByteArray::fromHex(
        "01" // form: binary
        "6f1c2a3b4d5e4f608a7b000000000001" // id
        "020000005400e900" // title
        "000000000000f83f" // startedAt
        "01" // endedAt (present)
        "0000000000000440" // endedAt
        "05" // status
        "010000006400" // directoryName
        "01" // microphoneFileName (present)
        "010000006d00" // microphoneFileName
        "01" // systemAudioFileName (present)
        "010000007300" // systemAudioFileName
        "000000000000d03f" // microphoneStartOffset
        "000000000000e03f" // systemAudioStartOffset
        "010000006e00" // notes
        "01" // summary (present)
        "010000006b00" // summary.markdown
        "01000000" // decisions: count
        "010000006400" // decision
        "01000000" // actionItems: count
        "6f1c2a3b4d5e4f608a7b000000000002" // item.id
        "010000006100" // item.title
        "01" // item.owner (present)
        "010000006f00" // item.owner
        "01" // item.dueDate (present)
        "0000000000000840" // item.dueDate
        "01" // item.isCompleted
        "01000000" // topics: count
        "010000007400" // topic
        "010000006500" // followUpEmail
        "0000000000001040" // generatedAt
        "010000006700" // generator
        "01" // salesAnalysis (present)
        "1b010000" // salesAnalysis: size of its compact JSON
        // salesAnalysis: JSON
        "7b22616e616c797a65644174223a302c22627579696e675369676e616c73223a5b5d2c22636f616368696e6754697073"
        "223a5b5d2c22636f6d6d69746d656e7473223a5b5d2c22636f6d70657469746f7273223a5b5d2c226669656c6456616c"
        "756573223a5b5d2c2267656e657261746f72223a226c6f63616c222c226d697373696e67496e666f726d6174696f6e22"
        "3a5b5d2c226d6f6d656e74756d223a226d656469756d222c226d6f6d656e74756d526174696f6e616c65223a22222c22"
        "6f626a656374696f6e73223a5b5d2c227061696e73223a5b5d2c22706c6179626f6f6b4e616d65223a22222c22706c61"
        "79626f6f6b526573756c7473223a5b5d2c227265636f6d6d656e6465644e65787453746570223a2278227d"
        "01" // researchBrief (present)
        "8d000000" // researchBrief: size of its compact JSON
        // researchBrief: JSON
        "7b22636f6d70616e794e616d65223a22222c226661637473223a5b5d2c2267656e657261746f72223a22222c22706572"
        "736f6e4e616d65223a22222c22726573656172636865644174223a302c22736f7572636573223a5b5d2c227375676765"
        "737465645175657374696f6e73223a5b5d2c2273756d6d617279223a2272222c2277656273697465223a22227d"
        "01" // salesPlaybookID (present)
        "6f1c2a3b4d5e4f608a7b000000000003" // salesPlaybookID
        "01" // folderID (present)
        "6f1c2a3b4d5e4f608a7b000000000004" // folderID
        "01" // templateID (present)
        "6f1c2a3b4d5e4f608a7b000000000005" // templateID
        "01" // calendarEventIdentifier (present)
        "010000006300" // calendarEventIdentifier
        "01000000" // participants: count
        "6f1c2a3b4d5e4f608a7b000000000006" // participant.id
        "010000005000" // participant.name
        "01" // participant.email (present)
        "03000000650040007800" // participant.email
        "00" // participant.company (none)
        "01" // citavoSync (present)
        "010000006200" // citavoSync.bookingUID
        "010000004200" // citavoSync.bookingTitle
        "010000006f00" // citavoSync.outcomeID
        "010000006600" // citavoSync.payloadFingerprint
        "0000000000001440" // citavoSync.syncedAt
        "02000000" // tags: count
        "0200000074003100" // tag
        "0200000074003200" // tag
        "02" // flags: isFavorite 1, isArchived 2
        "01" // language
        "0000000000001840" // modifiedAt
        "01" // errorMessage (present)
        "010000004500"); // errorMessage
    const Meeting known = knownMeeting();
    const auto bytes = MeetingLoadCache::recordForm(known);
    QVERIFY(bytes);
    QVERIFY2(MeetingLoadCache::isBinaryRecordForm(*bytes), "the known meeting fell back to the JSON form");
    QCOMPARE(bytes->toHex(), expected.toHex());
    const auto back = MeetingLoadCache::fromRecordForm(expected);
    QVERIFY(back);
    QVERIFY(*back == known);
}

namespace {
// The searchable text as the text source holds it: each searched field's pieces
// joined by spaces, the transcript in its place, the fields one per line.
QString textOfSource(const MeetingTextSource& source)
{
    QStringList lines;
    size_t piece = 0;
    for (size_t field = 0; field < source.pieceCounts.size(); ++field) {
        if (field == MeetingFields::partsBeforeTranscript)
            lines << source.transcript.toString();
        QStringList pieces;
        for (quint32 k = 0; k < source.pieceCounts[field] && piece < source.parts.size(); ++k)
            pieces << source.parts[piece++];
        lines << pieces.join(QLatin1Char(' '));
    }
    if (MeetingFields::partsBeforeTranscript == source.pieceCounts.size())
        lines << source.transcript.toString();
    return piece == source.parts.size() ? lines.join(QLatin1Char('\n')) : QStringLiteral("(parts left over)");
}
} // namespace

void MeetingFieldTableTest::textSourceIsTheSearchableText_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("every field set") << QString();
    QTest::newRow("nothing set") << QStringLiteral("nothing");
    for (const QString& name : fieldNames(true))
        QTest::newRow(qPrintable(name)) << name;
}

void MeetingFieldTableTest::textSourceIsTheSearchableText()
{
    QFETCH(QString, change);
    Meeting m = Samples::meeting();
    if (change == QLatin1String("nothing"))
        m = Meeting{};
    else if (!change.isEmpty())
        table().at(change).change(m);
    const QString expected = m.searchableText();
    QCOMPARE(textOfSource(MeetingTextSource::of(m)), expected);
    // The phrase filter reads it as the texts before the transcript, the transcript and those after.
    QCOMPARE(MeetingFields::textBefore(m) + QLatin1Char('\n') + m.transcript.toString() + QLatin1Char('\n')
                 + MeetingFields::textAfter(m),
             expected);
}

void MeetingFieldTableTest::textSourceSeesEachSearchedField_data()
{
    QTest::addColumn<QString>("key");
    for (const QString& name : fieldNames(true))
        QTest::newRow(qPrintable(name)) << name;
}

// A source kept for a meeting is the meeting's text as long as no searched field
// changed: the search's indexes take an entry as current on its word.
void MeetingFieldTableTest::textSourceSeesEachSearchedField()
{
    QFETCH(QString, key);
    const Meeting base = Samples::meeting();
    const MeetingTextSource source = MeetingTextSource::of(base);
    const Meeting copy = base;
    QVERIFY(source.sharesTextWith(copy));
    QVERIFY(source.sameText(MeetingTextSource::of(copy)));
    Meeting changed = base;
    table().at(key).change(changed);
    QVERIFY(changed.searchableText() != base.searchableText());
    QVERIFY2(!source.sharesTextWith(changed), "a changed field taken for the same text");
    QVERIFY2(!source.sameText(MeetingTextSource::of(changed)), "a changed field taken for the same text");
}

QTEST_GUILESS_MAIN(MeetingFieldTableTest)
#include "tst_meeting_field_table.moc"
