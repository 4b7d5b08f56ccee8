// The word index behind the search and the meeting filter gives exactly what
// reading every meeting's whole folded text gives: the same search hits in the
// same order with the same scores, and the same filtered meetings, also after
// meetings are edited, added and removed.
#include "records/LocalJSONCoding.h"
#include "records/MeetingJsonReader.h"
#include "search/LocalSearchEngine.h"
#include "search/LocalSearchIndex.h"
#include "search/MeetingIndex.h"
#include "search/MeetingListFilter.h"
#include "search/MeetingWordIndex.h"
#include "search/PhraseSearch.h"
#include "search/WordPairs.h"
#include "base/WorkerThreads.h"
#include "text/TextFolder.h"
#include "text/TextUtils.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTest>
#include <mutex>
#include <condition_variable>
#include <atomic>
#include <cstring>
#include <functional>
#include <sys/mman.h>
#include <unistd.h>
#include <random>
#include <thread>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
const QTimeZone santiago("America/Santiago");

QUuid uuid(int n) { return QUuid(QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-%1").arg(n, 12, 10, QLatin1Char('0'))); }

Meeting make(int n, const QString& title, const QString& transcript, const QString& notes = {},
             const QStringList& tags = {}, std::vector<Participant> people = {})
{
    Meeting m;
    m.id = uuid(n);
    m.title = title;
    m.startedAt = Timestamp{762786000.0 + n * 3600.0};
    m.transcript = transcript;
    m.notes = notes;
    m.tags = tags;
    m.participants = std::move(people);
    return m;
}

std::vector<Meeting> library()
{
    std::vector<Meeting> out;
    out.push_back(make(1, QStringLiteral("Reunión semanal"), QStringLiteral("Revisamos la CANCIÓN y el presupuesto.\nMañana seguimos."),
                       QStringLiteral("Precio acordado"), {QStringLiteral("cliente")},
                       {Participant{uuid(101), QStringLiteral("Ana Pérez"), QStringLiteral("ana@acme.cl"), QStringLiteral("ACME S.A.")}}));
    out.push_back(make(2, QStringLiteral("Demo ACME"), QStringLiteral("La cancio\u0301n decompuesta; Straße y STRASSE.\tTabulado"),
                       QStringLiteral("precio  acordado con dos espacios")));
    out.push_back(make(3, QStringLiteral("alfa"), QStringLiteral("Ñuñoa, Valparaíso y Santiago: 40% del pipeline\u00a0next"),
                       {}, {QStringLiteral("Q3"), QStringLiteral("ventas")}));
    out.push_back(make(4, QStringLiteral("Reunion sin acento"), QStringLiteral("presupuesto presupuestos presupuestario"),
                       {}, {}, {Participant{uuid(401), QStringLiteral("Luis"), std::nullopt, QStringLiteral("Globex")}}));
    out.push_back(make(5, QStringLiteral("Llamada"), QString(), QStringLiteral("İstanbul ǅemal ﬁnanzas")));
    out.push_back(make(6, QStringLiteral("Demo acme"), QStringLiteral("otra demo, igual título salvo mayúsculas")));
    out.back().summary = MeetingSummary{QStringLiteral("### Resumen\n- Cerrar contrato"), {}, {}, {}, {}, Timestamp{0}, {}};
    return out;
}

// More meetings, for phrases that run across the texts a meeting's searchable
// text is joined from: the title, the notes, the transcript, the summary, the
// people and the tags, and across an empty transcript.
std::vector<Meeting> fixture()
{
    std::vector<Meeting> out = library();
    out.push_back(make(7, QStringLiteral("Tralala"), QStringLiteral("tralala final\ncierre"), QStringLiteral("nota final"),
                       {QStringLiteral("urgente")},
                       {Participant{uuid(701), QStringLiteral("Bea Soto"), QStringLiteral("bea@x.cl"), QStringLiteral("Initech")}}));
    out.back().summary = MeetingSummary{QStringLiteral("### Próximos pasos\n- Llamar"), {}, {}, {}, {}, Timestamp{0}, {}};
    out.push_back(make(8, QStringLiteral("Sin transcripción"), QString(), QStringLiteral("último punto"), {QStringLiteral("q4")}));
    out.back().summary = MeetingSummary{QStringLiteral("Resumen breve"), {}, {}, {}, {}, Timestamp{0}, {}};
    out.back().salesAnalysis = SalesAnalysis{};
    out.back().salesAnalysis->momentumRationale = QStringLiteral("Riesgo alto por precio");
    out.push_back(make(9, QStringLiteral("Blanco"), QStringLiteral(" \t "), QStringLiteral("fin de notas")));
    out.back().summary = MeetingSummary{QStringLiteral("Inicio del resumen"), {}, {}, {}, {}, Timestamp{0}, {}};
    return out;
}

// The search's meeting hits as the engine scored them before it had an index:
// each query word against the folded title and the folded whole text.
QStringList referenceMeetingHits(const QString& query, const std::vector<Meeting>& meetings)
{
    const auto folder = std::make_shared<const TextFolder>(chile);
    const QStringList words = folder->fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    struct Hit {
        QString title;
        qint64 score;
        size_t order;
        QUuid id;
    };
    std::vector<Hit> hits;
    for (size_t i = 0; i < meetings.size(); ++i) {
        const Meeting& m = meetings[i];
        const QString title = folder->fold(m.title);
        QString all;
        QStringList parts{m.title, m.notes, m.transcript, m.summary ? m.summary->markdown : QString(),
                          m.salesAnalysis ? m.salesAnalysis->searchableText() : QString(),
                          m.researchBrief ? m.researchBrief->searchableText() : QString()};
        for (const Participant& p : m.participants)
            parts << p.searchableText();
        parts << m.tags;
        for (const QString& part : parts)
            if (!part.isEmpty())
                all += folder->fold(part) + QLatin1Char(' ');
        const QString pieces = TextUtils::distinctWords(all);
        qint64 s = 0;
        for (const QString& w : words)
            s += (title.contains(w) ? LocalSearchEngine::meetingTitleWeight : 0)
               + (pieces.contains(w) ? LocalSearchEngine::meetingTextWeight : 0);
        if (s > 0)
            hits.push_back({m.title, s, i, m.id});
    }
    QCollator collator(chile);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return collator.compare(a.title, b.title) < 0;
    });
    QStringList out;
    for (const Hit& h : hits)
        out << QStringLiteral("%1 %2").arg(h.id.toString()).arg(h.score);
    return out;
}

QStringList engineMeetingHits(const std::shared_ptr<MeetingIndex>& index, const QString& query,
                              const std::vector<Meeting>& meetings)
{
    QStringList out;
    for (const LocalSearchResult& r : LocalSearchEngine(index, chile, santiago).search(query, meetings, {}, {}, 1000))
        if (r.kind == LocalSearchResult::Kind::meeting)
            out << QStringLiteral("%1 %2").arg(r.meetingID->toString()).arg(r.score);
    return out;
}

QString referenceFold(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded().normalized(QString::NormalizationForm_C);
}

// The meetings' whole texts folded once, for the many texts typed against them key by key.
struct FoldedTexts {
    std::vector<QString> texts;
    explicit FoldedTexts(const std::vector<Meeting>& meetings)
    {
        texts.reserve(meetings.size());
        for (const Meeting& m : meetings)
            texts.push_back(referenceFold(m.searchableText()));
    }
    // The filter's meetings as whole folded texts give them, for a typed search text.
    std::vector<bool> filter(const QString& typed) const
    {
        const QString needle = typed.trimmed().isEmpty() ? QString() : referenceFold(typed.trimmed());
        std::vector<bool> out;
        out.reserve(texts.size());
        for (const QString& text : texts)
            out.push_back(needle.isEmpty() || text.contains(needle));
        return out;
    }
};

std::vector<bool> referenceFilter(const QString& typed, const std::vector<Meeting>& meetings)
{
    return FoldedTexts(meetings).filter(typed);
}

const QStringList searchQueries{"reunion", "reunión", "REUNIÓN semanal", "cancion", "canción", "ss", "strasse", "ñu",
                                "nu", "a", "acme", "acme demo", "precio acordado", "@acme", "s.a.", "40%", "pipeline",
                                "next", "istanbul", "fi", "presupuest", "q3", "contrato", "zzz", "globex", "luis", "riesgo", "competencia"};
const QStringList filterTexts{"canción", "CANCIÓN", "cancion", "cancio\u0301n", "straße", "strasse", "ñuñoa", "nunoa",
                              "precio acordado", "precio  acordado", "o a", "la canción", "presupuesto.\nmañana",
                              "pipeline next", "pipeline\u00a0next", "acme s.a.", "a", "q3 ventas", "ﬁnanzas",
                              "finanzas", "i̇stanbul", "zzz", "  presupuesto  ",
                              // phrases: the first piece ends a word, the last starts one, those between are whole
                              "ón sem", "ala fin", "lala final\ncierre", "la final", "reunión semanal\nprecio acordado\nrevisamos la",
                              "semanal\nprecio", "acordado\nrevisamos", "seguimos.\n\n\n\nana", "s.a.\ncliente", "s.a. cliente",
                              "final\ncierre\n### próximos", "llamar\n\n\nbea", "initech\nurgente", "punto\n\nresumen",
                              "punto\n\nres", "nota final\ntralala", "ventas\n", "cierre\n###", "final cierre", "ﬁnanzas\n\n\n", "riesgo alto", "breve\nriesgo",
                              "competencia fuerte", "notas\n \t \ninicio", "notas\n \t \nini", "de notas\n \t",
                              "notas\n\ninicio"};
// Meetings of words drawn from a small lexicon, so that every word is common.
struct Generated {
    const QStringList lexicon{"el", "la", "de", "presupuesto", "Presupuesto.", "cliente", "reunión", "canción", "dé",
                              "precio", "acordado", "semana", "plazo", "equipo", "rieSGo", "11", "12,5", "Ñuñoa"};
    quint32 seed = 7;
    quint32 next() { return (seed = seed * 1103515245u + 12345u) >> 8; }
    QString text(int words)
    {
        QString t;
        for (int w = 0; w < words; ++w)
            t += lexicon[qsizetype(next() % quint32(lexicon.size()))] + QChar(next() % 9 ? u' ' : next() % 2 ? u'\n' : u'\t');
        return t;
    }
    std::vector<Meeting> meetings(int count)
    {
        std::vector<Meeting> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(make(1000 + i, QStringLiteral("Reunión %1").arg(i), i % 7 ? text(20 + int(next() % 200)) : QString(),
                               text(3), {QStringLiteral("t%1").arg(i % 5)},
                               {Participant{uuid(5000 + i), QStringLiteral("Persona %1").arg(i % 30),
                                            QStringLiteral("p%1@e.cl").arg(i % 30), QStringLiteral("Empresa %1").arg(i % 4)}}));
        }
        return out;
    }
};
// Meetings of a larger lexicon of common words: each word is in nearly every
// meeting, each pair of neighbours in few of them.
// The transcript of `count` segments, the i-th (identified from `firstID` on)
// saying said(i), kept as their lines, after their speakers' labels when `labelled`.
void setLines(Meeting& m, int count, int firstID, bool labelled, const std::function<QString(int)>& said)
{
    std::vector<TranscriptSegment> segments;
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        segments.push_back({uuid(firstID + i), i % 3 ? TranscriptSpeaker::others : TranscriptSpeaker::me, said(i), i * 2.0,
                            2.0, 0.9f});
        lines << (labelled ? QLatin1Char('[') + displayName(segments.back().speaker) + QStringLiteral("] ") : QString())
                     + segments.back().text;
    }
    m.transcriptSegments = segments;
    m.transcript = CompactText::linesOf(lines.join(QLatin1Char('\n')), segments, m.transcriptSegments);
}

// Meetings whose word pairs' form is pinned: a transcript kept as its segments' lines
// in several pieces, words of every length, white space of several kinds, text
// before and after the transcript.
std::vector<Meeting> pinnedPairsMeetings()
{
    const QStringList words = {QStringLiteral("precio"), QStringLiteral("reunión"), QStringLiteral("a"), QStringLiteral("Straße"),
                               QStringLiteral("ÉXITO"), QStringLiteral("\U0001F600"), QStringLiteral("cancio\u0301n"),
                               QStringLiteral("presupuesto,"), QStringLiteral("de"), QStringLiteral("İstanbul")};
    const QStringList spaces = {QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"), QStringLiteral("\u00a0"),
                                QStringLiteral(" ")};
    quint32 seed = 12345;
    const auto next = [&seed](quint32 n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const auto line = [&](int i) {
        QString out = QString::number(i);
        for (quint32 k = 0, n = 3 + next(12); k < n; ++k)
            out += spaces[qsizetype(next(quint32(spaces.size())))] + words[qsizetype(next(quint32(words.size())))];
        return out;
    };
    std::vector<Meeting> out;
    Meeting lines;
    lines.id = QUuid(QStringLiteral("{6fa1e707-52e1-4df6-bd62-ae5e52c134c2}"));
    lines.title = QStringLiteral("Reunión de precio");
    lines.notes = QStringLiteral("Notas:\tprecio y reunión");
    lines.tags = {QStringLiteral("cliente"), QStringLiteral("alza")};
    std::vector<TranscriptSegment> segments;
    QStringList said;
    for (int i = 0; i < 700; ++i) {
        segments.push_back({QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(i, 12, 10, QLatin1Char('0'))),
                            i % 3 ? TranscriptSpeaker::others : TranscriptSpeaker::me, line(i), i * 2.0, 2.0, 0.9f});
        said << segments.back().text;
    }
    lines.transcriptSegments = segments;
    lines.transcript = CompactText::linesOf(said.join(QLatin1Char('\n')), segments, lines.transcriptSegments);
    lines.summary = MeetingSummary{QStringLiteral("alza de precio en la reunión"), {}, {}, {}, {}, Timestamp{0}, {}};
    out.push_back(lines);
    Meeting plain;
    plain.id = QUuid(QStringLiteral("{c7f7fdc5-d7c4-4dca-a92f-df5db491ff8f}"));
    plain.title = QStringLiteral("Texto propio");
    QString text;
    for (int i = 0; i < 40; ++i)
        text += line(i) + (i % 4 ? QStringLiteral(" ") : QStringLiteral("\n"));
    plain.transcript = text;
    out.push_back(plain);
    return out;
}

// The text typed into the filter key by key, each answer narrowed from the one
// before (adding to `resumed` the matches it was handed), checked against the
// reference; with `early`, the answers told before the end are checked too and counted.
// With `owner`, the meetings are held by it, as a list's copy of them is. With
// `folded`, the reference reads the meetings' texts folded once for every text typed.
void typeKeyByKey(MeetingIndex& index, const std::vector<Meeting>& meetings, const QString& text, int& resumed,
                  int* early = nullptr,
                  const std::shared_ptr<const void>& owner = {}, const FoldedTexts* folded = nullptr)
{
    QString lastNeedle;
    std::vector<bool> last;
    MeetingListFilter::PhraseStarts lastFound;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        const QString typed = text.left(i);
        const QString needle = MeetingListFilter::needle(index, typed);
        if (needle.isEmpty())
            continue;
        const bool narrowing = !lastNeedle.isEmpty() && needle.startsWith(lastNeedle);
        const std::vector<bool> want = folded ? folded->filter(typed) : referenceFilter(typed, meetings);
        MeetingListFilter::EarlyMatches told;
        if (early)
            told = [&](size_t decided, const std::vector<bool>& sofar) {
                ++*early;
                QVERIFY(decided < meetings.size());
                QVERIFY(std::equal(sofar.begin(), sofar.begin() + qsizetype(decided), want.begin()));
            };
        MeetingListFilter::PhraseStarts found;
        MeetingListFilter::MatchOptions options;
        options.within = narrowing ? &last : nullptr;
        options.from = narrowing ? &lastFound : nullptr;
        options.found = &found;
        options.early = told;
        options.owner = owner;
        const std::vector<bool> got = MeetingListFilter::matching(index, meetings, needle, options);
        QVERIFY2(got == want, qPrintable(QStringLiteral("typed \"%1\"").arg(typed)));
        if (narrowing)
            resumed += int(std::count_if(lastFound.begin(), lastFound.end(), [](const auto& f) { return f.has_value(); }));
        lastNeedle = needle;
        last = got;
        lastFound = std::move(found);
    }
}

// Each meeting's word pairs as bytes, one form after another at no particular
// alignment, as the library's cache keeps them.
std::vector<MeetingListFilter::KeptForm> pairsAsKept(const MeetingIndex& index, const std::vector<Meeting>& meetings)
{
    auto bytes = std::make_shared<QByteArray>();
    std::vector<std::pair<qsizetype, qsizetype>> at;
    for (const Meeting& m : meetings) {
        bytes->append(char(at.size() % 7));
        const QByteArray form = MeetingListFilter::wordPairsForm(index, m);
        at.emplace_back(bytes->size(), form.size());
        bytes->append(form);
    }
    std::vector<MeetingListFilter::KeptForm> forms;
    for (const auto& [from, size] : at)
        forms.push_back({QByteArrayView(*bytes).sliced(from, size), bytes});
    return forms;
}

std::vector<Meeting> commonWordMeetings()
{
    Generated common{{"precio", "en", "reunión", "de", "la", "el", "cliente", "Precio", "EN", "plazo", "equipo", "año",
                      "mañana", "straße", "strasse", "ﬁnanzas", "Reunión", "los", "las", "que", "con", "por", "para",
                      "una", "un", "del", "al", "es", "entrega", "encuentro", "desprecio", "precios", "semana", "ventas",
                      "lunes", "propuesta", "se", "no", "sí", "más"},
                     11};
    std::vector<Meeting> meetings = common.meetings(160);
    for (Meeting& m : meetings)
        m.id = uuid(9000 + int(&m - meetings.data()));
    return meetings;
}
const QStringList commonWordTexts{"precio en", "reunión de", "de la", "en el cliente", "año\tmañana", "precio\ten",
                                  "la reunión de precio", "o en", "precio entrega", "s\nde", "s de la"};

const QStringList generatedTexts{"presupuesto de", "presupuesto. de", "de la", "la de el", "cliente\nreunión", "persona 1",
                                 "persona 12", "e 1", "1 p", "o\tel", "riesgo 11", "ñuñoa ca", "12,5 t", "dé canción",
                                 "semana\nplazo equipo", "reunión 3", "t1", "acordado"};

// Long texts whose runs are cut where a piece read at once ends.
std::vector<Meeting> longMeetings()
{
    std::vector<Meeting> meetings;
    for (int offset = 0; offset < 24; ++offset)
        meetings.push_back(make(100 + offset, QStringLiteral("Larga"),
                                QStringLiteral("a").repeated(4080 + offset) + QStringLiteral(" Precio\u00a0 Acordado ÉXITO ")
                                    + QStringLiteral("b ").repeated(3000) + QStringLiteral("cola final")));
    // A run longer than a piece read at once, many pieces of accented words, and a
    // text kept as UTF-16 (a lone surrogate).
    meetings.push_back(make(200, QStringLiteral("Larga"), QStringLiteral("a").repeated(20000) + QStringLiteral(" precio acordado")));
    meetings.push_back(make(201, QStringLiteral("Larga"), QStringLiteral("éxito b ").repeated(5000) + QStringLiteral("a precio\ncola final")));
    meetings.push_back(make(202, QStringLiteral("Larga"), QStringLiteral("b \xd800 ").repeated(400) + QStringLiteral("Éxito B b")));
    return meetings;
}
} // namespace

class MeetingWordIndexTest : public QObject {
    Q_OBJECT
    // What the search and the filter keep of the meetings' words, as the model holds it.
    const std::shared_ptr<MeetingIndex> m_index = std::make_shared<MeetingIndex>();

private slots:
    void initTestCase() { QLocale::setDefault(chile); }


    void sameAsWholeText()
    {
        std::vector<Meeting> meetings = fixture();
        const auto check = [&](const char* step) {
            for (const QString& q : searchQueries)
                QVERIFY2(engineMeetingHits(m_index, q, meetings) == referenceMeetingHits(q, meetings),
                         qPrintable(QStringLiteral("%1: search \"%2\"").arg(QLatin1String(step), q)));
            for (const QString& text : filterTexts) {
                const QString needle = MeetingListFilter::needle(*m_index, text);
                QVERIFY2(MeetingListFilter::matching(*m_index, meetings, needle) == referenceFilter(text, meetings),
                         qPrintable(QStringLiteral("%1: filter \"%2\"").arg(QLatin1String(step), text)));
            }
        };
        check("first");
        check("again, from the index");

        meetings[1].transcript = QStringLiteral("Ahora habla de finanzas y de la reunión semanal");
        meetings[0].title = QStringLiteral("Planificación");
        meetings[0].tags.append(QStringLiteral("zzz"));
        meetings[6].transcript = QString(); // the phrases across it now run from the notes to the summary
        meetings[7].transcript = QStringLiteral("resumen breve\nno es\túltimo punto");
        meetings[7].salesAnalysis->momentumRationale = QStringLiteral("Competencia fuerte");
        check("edited");

        meetings.push_back(make(7, QStringLiteral("Nueva canción"), QStringLiteral("precio acordado con ACME")));
        check("added");

        meetings.erase(meetings.begin() + 2);
        check("removed");

        // The same meeting twice in one call, with different texts, and the old one back.
        std::vector<Meeting> twice = meetings;
        twice.push_back(library()[1]);
        meetings = twice;
        check("one meeting twice");
        meetings = fixture();
        check("the first versions back");

        // Texts equal to the indexed ones but held apart (the library read again).
        for (Meeting& m : meetings) {
            m.transcript = m.transcript.toString(); // packed afresh: other bytes, equal text
            m.title = QString(m.title.constData(), m.title.size());
        }
        check("read again");
        m_index->clearSearchWords();
        check("dropped");

        // Indexed as the loader does, one reading of each text for both indexes,
        // the last meeting edited after that.
        m_index->clearSearchWords();
        meetings = fixture();
        meetings[0].notes = QStringLiteral("Notas nuevas: CANCIÓN, straße y ñandú"); // new to the filter's index too
        for (const Meeting& m : meetings)
            LocalSearchIndex::indexMeeting(*m_index, m, chile);
        meetings.back().transcript = QStringLiteral("la canción del presupuesto acordado");
        check("indexed while loading");
    }

    // The filter's folding, run by run through a table, is the whole text's.
    void foldingAsWhole()
    {
        QStringList texts = filterTexts;
        for (const Meeting& m : library())
            texts << m.searchableText();
        texts << QStringLiteral("a\u2000b") << QStringLiteral(" \u0301x") << QStringLiteral("µ ſ İ ǅ ß ŉ") << QString()
              << QStringLiteral("x\u0301\ty\u00a0Z\u3000Ω\u212b");
        for (const QString& t : texts)
            QCOMPARE(m_index->filterFolding().fold(t), referenceFold(t));
    }

    // A meeting's words are its distinct folded pieces, in the order first seen, each
    // with every place it was seen in; also when runs fold into many pieces (more than
    // there are runs) and into pieces of other runs.
    void distinctPieces()
    {
        std::vector<QString> texts{QStringLiteral("Hola HOLA hola, a-b-c"), QStringLiteral("x-y-z-a-b-c-d-e-f-g-h"), {}};
        QString many;
        for (int i = 0; i < 400; ++i)
            many += QStringLiteral("w%1-v%1-u%2-k ").arg(i).arg(i % 7);
        texts.push_back(many);
        texts.push_back(QStringLiteral("\u00c9xito \u00e9xito-HOLA w3-w2"));
        const auto runs = MeetingWordIndex::runsApart(texts, 2);
        const auto fold = [](QStringView run) { return run.toString().toLower().replace(QLatin1Char('-'), QLatin1Char(' ')); };
        MeetingWordIndex::Text expected;
        QHash<QString, qsizetype> seen;
        for (const auto& [set, where] : runs)
            for (const QStringView run : set)
                for (const QString& piece : fold(run).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    if (seen.contains(piece)) {
                        expected.where[size_t(seen.value(piece))] |= where;
                        continue;
                    }
                    seen.insert(piece, expected.words.size());
                    expected.words << piece;
                    expected.where.push_back(where);
                }
        const MeetingWordIndex::Text got = MeetingWordIndex::foldedWords(runs, fold);
        QVERIFY(expected.words.size() > 800);
        QCOMPARE(got.words, expected.words);
        QCOMPARE(got.where, expected.where);
    }

    // Runs end at every character Qt takes for white space, and at no other: within
    // a run, at its start and end, at the text's ends, and repeated; the word pairs
    // see each run with the white space before it.
    void runsEndAtWhiteSpace()
    {
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const QChar ch{char16_t(c)};
            QStringList texts{QStringLiteral("a") + ch + QStringLiteral("b"),
                              ch + QStringLiteral("ab") + ch + ch + QStringLiteral("c") + ch, QString(ch),
                              QStringLiteral("long,run.") + ch + QStringLiteral("x") + ch + ch};
            // Long runs are read several characters at a time: the character at every
            // place within such a block, and after a letter beyond ASCII.
            for (const int before : {1, 7, 8, 9, 16})
                texts << QString(before, QLatin1Char('x')) + ch + QString(17, QLatin1Char('y')) + ch + QStringLiteral("\u00e9")
                             + QString(9, QLatin1Char('z')) + ch + QString(8, QLatin1Char('w'));
            for (const QString& text : texts) {
                // Each run with the white space before it, as QChar::isSpace() cuts the text.
                std::vector<std::pair<QString, QString>> spaced;
                QString space, run;
                for (const QChar t : text) {
                    if (!t.isSpace()) {
                        run += t;
                    } else if (!run.isEmpty()) {
                        spaced.emplace_back(std::exchange(space, QString()), std::exchange(run, QString()));
                        space += t;
                    } else {
                        space += t;
                    }
                }
                if (!run.isEmpty())
                    spaced.emplace_back(space, run);
                // The word pairs' reading: every run, with the white space before it.
                std::vector<std::pair<QString, QString>> gotSpaced;
                PhraseSearch::forEachRun(text, [&](QStringView before, QStringView r) {
                    gotSpaced.emplace_back(before.toString(), r.toString());
                });
                // The words' reading: each distinct run once.
                std::vector<QString> expected;
                for (const auto& [before, r] : spaced)
                    if (std::find(expected.begin(), expected.end(), r) == expected.end())
                        expected.push_back(r);
                std::vector<QString> got;
                for (const QStringView r : MeetingWordIndex::distinctRuns({text}))
                    got.push_back(r.toString());
                if (got != expected || gotSpaced != spaced)
                    QFAIL(qPrintable(QStringLiteral("U+%1 in \"%2\"").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(text)));
            }
        }
    }

    // Long texts are folded a piece at a time for needles with white space: a
    // match across the cut between two pieces is found.
    void longTexts()
    {
        const std::vector<Meeting> meetings = longMeetings();
        for (const QString& text : {QStringLiteral("precio\u00a0 acordado"), QStringLiteral("acordado éxito"),
                                    QStringLiteral("a precio"), QStringLiteral("b cola final"), QStringLiteral("éxito b b"),
                                    QStringLiteral("precio acordado")})
            QCOMPARE(MeetingListFilter::matching(*m_index, meetings, MeetingListFilter::needle(*m_index, text)), referenceFilter(text, meetings));
    }

    // A longer needle looks only among the meetings the shorter one matched.
    void narrowing()
    {
        const std::vector<Meeting> meetings = library();
        const std::vector<bool> precio = MeetingListFilter::matching(*m_index, meetings, QStringLiteral("precio"));
        MeetingListFilter::MatchOptions within;
        within.within = &precio;
        const std::vector<bool> narrowed = MeetingListFilter::matching(*m_index, meetings, QStringLiteral("precio acordado"), within);
        QCOMPARE(narrowed, referenceFilter(QStringLiteral("precio acordado"), meetings));
        QCOMPARE(std::count(narrowed.begin(), narrowed.end(), true), 1);
    }

    // A library large enough that common words are kept as bits: phrases and words
    // over many meetings, before and after edits and removals.
    void manyMeetings()
    {
        Generated generated;
        std::vector<Meeting> meetings = generated.meetings(400);
        const auto text = [&](int words) { return generated.text(words); };
        const QStringList& texts = generatedTexts;
        const auto check = [&](const char* step) {
            for (const QString& t : texts)
                QVERIFY2(MeetingListFilter::matching(*m_index, meetings, MeetingListFilter::needle(*m_index, t)) == referenceFilter(t, meetings),
                         qPrintable(QStringLiteral("%1: filter \"%2\"").arg(QLatin1String(step), t)));
            for (const QString& q : {QStringLiteral("presupuesto"), QStringLiteral("de reunión"), QStringLiteral("12")})
                QVERIFY2(engineMeetingHits(m_index, q, meetings) == referenceMeetingHits(q, meetings),
                         qPrintable(QStringLiteral("%1: search \"%2\"").arg(QLatin1String(step), q)));
        };
        check("first");
        for (int i = 0; i < 400; i += 3)
            meetings[size_t(i)].transcript = text(30);
        meetings.erase(meetings.begin() + 10, meetings.begin() + 60);
        check("edited");
    }

    // Typed a key at a time as the meeting list does: each answer narrows the last
    // one and looks for a phrase from where the shorter one was found. What is told
    // early of the first meetings is what the whole answer says of them.
    // Typed once with the transcripts read for every phrase, then with the pairs of
    // neighbouring words noted, which turn most meetings down first.
    void typedKeyByKey_data()
    {
        QTest::addColumn<bool>("pairs");
        QTest::newRow("transcripts read") << false;
        QTest::newRow("word pairs noted") << true;
    }

    void typedKeyByKey()
    {
        QFETCH(bool, pairs);
        Generated generated;
        std::vector<Meeting> meetings = generated.meetings(400);
        for (const std::vector<Meeting>& more : {fixture(), longMeetings(), commonWordMeetings()})
            meetings.insert(meetings.end(), more.begin(), more.end());
        // The phrase after the transcript, found there first, and in the transcript,
        // where the longer one lies.
        meetings.push_back(make(300, QStringLiteral("Cierre"), QStringLiteral("seguimos con el precio acordado hoy"), {},
                                {QStringLiteral("precio"), QStringLiteral("acordado"), QStringLiteral("ayer")}));
        // Transcripts kept as their segments' lines, long enough to be read in pieces.
        for (const bool labelled : {true, false}) {
            Meeting m = make(labelled ? 301 : 302, QStringLiteral("Líneas"), QString());
            setLines(m, 900, 7000, labelled, [](int i) {
                return i % 7 == 3 ? QStringLiteral("Viaje %1 a İSTANBUL con ŉ y Ǆ por la Straße").arg(i)
                     : i % 7      ? QStringLiteral("Frase %1 del presupuesto, «año» y ﬁnanzas\u00a0de STRASSE").arg(i)
                                  : QStringLiteral("la canción del Presupuesto acordado %1 precio\tacordado").arg(i);
            });
            QCOMPARE(m.transcript.heldBytes(), 0);
            meetings.push_back(m);
        }
        // Longer than what is kept after a match, matches that move on as it grows,
        // and the transcripts kept as lines: each found somewhere.
        const FoldedTexts folded(meetings);
        QStringList found;
        found << QStringLiteral("Precio\u00a0 acordado éxito b b b b b b b b b b b b b b b b b b b b b b b")
              << QStringLiteral("éxito b éxito b éxito b éxito b éxito b éxito b éxito b éxito b a precio\ncola")
              << QStringLiteral("la canción del presupuesto acordado 7 precio")
              << QStringLiteral("precio acordado hoy") << QStringLiteral("nanzas\u00a0de strasse\n[otros] frase 898 del presupuesto")
              << QStringLiteral("acordado 896 precio\tacordado\n[yo] frase 897") << QStringLiteral("ﬁnanzas\u00a0de strasse")
              << QStringLiteral("a İstanbul con ŉ y ǅ por la STRAẞE\n[otros]");
        for (const QString& text : found) {
            const std::vector<bool> matches = folded.filter(text);
            QVERIFY2(std::count(matches.begin(), matches.end(), true) > 0, qPrintable(text));
        }
        // The common-word phrases: most are in a few of the meetings that have all their words.
        int fewOfMany = 0;
        std::vector<QString> filterFolded;
        for (const Meeting& m : meetings)
            filterFolded.push_back(m_index->filterFolding().fold(m.searchableText()));
        for (const QString& text : commonWordTexts) {
            const std::vector<bool> matches = folded.filter(text);
            const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")));
            const auto hasAll = [&](const QString& foldedText) {
                return std::all_of(words.begin(), words.end(), [&](const QString& w) { return foldedText.contains(w); });
            };
            const auto withAll = std::count_if(filterFolded.begin(), filterFolded.end(), hasAll);
            const auto matching = std::count(matches.begin(), matches.end(), true);
            QVERIFY2(matching > 0, qPrintable(text));
            fewOfMany += matching * 3 < withAll ? 1 : 0;
        }
        QVERIFY(fewOfMany > 4);
        if (pairs) {
            const size_t before = MeetingListFilter::indexBytes(*m_index);
            MeetingListFilter::indexWordPairs(*m_index, meetings, 4);
            QVERIFY(MeetingListFilter::indexBytes(*m_index) > before);
        }
        QStringList texts = filterTexts + generatedTexts + found + commonWordTexts;
        if (pairs) // the pairs are asked about for text with white space only
            texts.removeIf([](const QString& t) { return !t.trimmed().contains(QRegularExpression(QStringLiteral("\\s"))); });
        int resumed = 0;
        int early = 0;
        for (const QString& text : texts) {
            typeKeyByKey(*m_index, meetings, text, resumed, &early, {}, &folded);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(resumed > 1000);
        QVERIFY(early > 10);
    }

    // Transcripts read in many pieces, with their word pairs noted: phrases across
    // every line break (where pieces are cut, after the speakers' labels or not),
    // across the ends of the transcript, at its very end, with accents typed
    // composed where the transcript has them decomposed, beside characters of
    // three and four bytes, and longer than a piece,
    // each typed whole and some key by key. The pairs are noted from the texts, or
    // kept from their bytes as a cache keeps them (at no particular alignment).
    void phrasesAcrossPieces_data()
    {
        QTest::addColumn<int>("kept");
        QTest::newRow("noted") << 0;
        QTest::newRow("kept from their bytes") << 1;
        QTest::newRow("kept, two without a form's shape") << 2;
    }
    void phrasesAcrossPieces()
    {
        QFETCH(int, kept);
        std::vector<Meeting> meetings;
        for (const bool labelled : {true, false}) {
            Meeting m = make(labelled ? 311 : 312, QStringLiteral("Piezas de la reunión"), QString(),
                             QStringLiteral("notas con precio"), {QStringLiteral("en alza")});
            setLines(m, 360, 9000, labelled, [](int i) {
                return i % 5 == 2 ? QStringLiteral("la reunio\u0301n de la semana %1 con precio en alza").arg(i)
                     : i % 5      ? QStringLiteral("Frase %1 del presupuesto de la campaña, 3€ o \U0001F600, y ÉXITO %2").arg(i).arg(i % 13)
                                  : QStringLiteral("precio en\tel cliente %1 de la reunión").arg(i);
            });
            QCOMPARE(m.transcript.heldBytes(), 0);
            m.summary = MeetingSummary{QStringLiteral("alza de precio en la reunión"), {}, {}, {}, {}, Timestamp{0}, {}};
            meetings.push_back(m);
            // The same text kept as a text of its own, read in its own pieces.
            Meeting own = m;
            own.id = uuid(labelled ? 313 : 314);
            own.transcriptSegments = {};
            own.transcript = m.transcript.toString();
            QVERIFY(own.transcript.heldBytes() > 0);
            meetings.push_back(own);
        }
        for (const std::vector<Meeting>& more : {commonWordMeetings(), fixture()})
            meetings.insert(meetings.end(), more.begin(), more.end());
        // Hundreds of words ending alike: a phrase that starts with that ending is
        // asked about by the word's last characters, not by the words themselves.
        Meeting alike = make(315, QStringLiteral("Terminaciones"), QString());
        setLines(alike, 400, 11000, true, [](int i) {
            return i % 4 ? QStringLiteral("pieza %1de la lista y %2de\u00a0los lunes").arg(i).arg(i + 1)
                         : QStringLiteral("sin nada al final %1de").arg(i);
        });
        meetings.push_back(alike);
        if (kept) {
            MeetingListFilter::clearIndex(*m_index);
            std::vector<MeetingListFilter::KeptForm> forms = pairsAsKept(*m_index, meetings);
            std::vector<const Meeting*> asked;
            for (const Meeting& m : meetings)
                asked.push_back(&m);
            // Bytes without a form's shape are not read as pairs: when a phrase first
            // asks about those meetings, their pairs are noted from their texts.
            if (kept == 2) {
                forms[0].bytes = forms[0].bytes.chopped(1);
                auto otherVersion = std::make_shared<QByteArray>(forms[1].bytes.toByteArray());
                (*otherVersion)[0] = char((*otherVersion)[0] + 1);
                forms[1] = {QByteArrayView(*otherVersion), otherVersion};
            }
            MeetingListFilter::keepWordPairs(*m_index, asked, forms);
            // The warming reads no kept form, nor notes those meetings' pairs again.
            const size_t held = MeetingListFilter::indexBytes(*m_index);
            MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
            QCOMPARE(MeetingListFilter::indexBytes(*m_index), held);
        } else {
            MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        }

        // Slices of the first meeting's folded text around each line break, of
        // lengths on both sides that vary from one break to the next.
        const QString text = referenceFold(meetings[0].searchableText());
        QStringList phrases;
        int n = 0;
        for (qsizetype at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1), ++n) {
            const qsizetype before = 2 + (n * 7) % 41;
            const qsizetype after = 1 + (n * 11) % 37;
            phrases << text.mid(std::max<qsizetype>(0, at - before), before + after);
        }
        // And all along it, across wherever the reading folds and looks a step at
        // a time, so that what a step keeps for the next is of every kind.
        n = 0;
        for (qsizetype at = 0; at < text.size(); at += 113, ++n) {
            const qsizetype before = 1 + (n * 5) % 23;
            const qsizetype after = 2 + (n * 7) % 29;
            phrases << text.mid(std::max<qsizetype>(0, at - before), before + after);
        }
        phrases << text.right(20) << text.right(90) << text.mid(text.size() / 2, 2500) << text.mid(1000, 9000)
                << QStringLiteral("reunión de la semana 357") << QStringLiteral("éxito 12\n[otros] frase")
                << QStringLiteral("semana 2 con precio en alza\n[yo] frase 3") << QStringLiteral("semana 357 con precio en alza\nalza de")
                << QStringLiteral("de l") << QStringLiteral("de la") << QStringLiteral("de\u00a0l") << QStringLiteral("de lu")
                << QStringLiteral("de x") << QStringLiteral("de\n[") << QStringLiteral("de\n[otros] p") << QStringLiteral("8de la l")
                << QStringLiteral("e l") << QStringLiteral("ta y 3");
        QVERIFY(phrases.size() > 360);
        for (const QString& phrase : phrases) {
            const QString needle = MeetingListFilter::needle(*m_index, phrase);
            if (needle.isEmpty())
                continue;
            QVERIFY2(MeetingListFilter::matching(*m_index, meetings, needle) == referenceFilter(phrase, meetings),
                     qPrintable(QStringLiteral("filter \"%1\"").arg(phrase)));
        }
        int resumed = 0;
        const auto owned = std::make_shared<const std::vector<Meeting>>(meetings); // as the list holds them
        for (qsizetype k = 0; k < phrases.size(); k += 53) {
            typeKeyByKey(*m_index, *owned, phrases[k], resumed, nullptr, k % 2 ? owned : nullptr);
            if (QTest::currentTestFailed())
                return;
        }
        for (const QString& phrase : {QStringLiteral("de la lista"), QStringLiteral("8de\u00a0los"), QStringLiteral("de lu")}) {
            typeKeyByKey(*m_index, meetings, phrase, resumed);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(resumed > 0);
    }

    // Lines of characters of one and two bytes in UTF-8, each piece the transcript
    // is read in ending in one of characters of three and four bytes: the piece
    // after it is read a step at a time, and the first step takes up what the last
    // one kept, wide characters and all. Each line has its number, 64 bytes in all,
    // so that the pieces (of 1, 2, then 4 KB) end where the wide ones are. Phrases
    // across those ends are looked for in every meeting, whole and key by key.
    void phrasesBesideWideCharacters()
    {
        const QStringList plain{"de", "la", "año", "ÉXITO", "precio", "en", "x", "y", "campaña"};
        quint32 seed = 11;
        const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        const auto line = [&](int i) {
            const bool lastOfPiece = i == 15 || i == 47 || (i >= 48 && (i - 48) % 64 == 63);
            QString text = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            if (lastOfPiece)
                return text + QStringLiteral("zz \U0001F600") + QStringLiteral(" €").repeated(13);
            while (text.toUtf8().size() < 52)
                text += QLatin1Char(' ') + plain[qsizetype(next() % quint32(plain.size()))];
            while (text.toUtf8().size() < 64)
                text += QLatin1Char('z');
            return text;
        };
        std::vector<Meeting> meetings;
        for (int k = 0; k < 3; ++k) {
            Meeting m = make(400 + k, QStringLiteral("Anchos %1").arg(k), QString());
            setLines(m, 400, 20000 + 1000 * k, k != 1, line);
            meetings.push_back(m);
        }
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        std::vector<QString> folded;
        for (const Meeting& m : meetings)
            folded.push_back(referenceFold(m.searchableText()));
        int checked = 0;
        for (qsizetype end = folded[0].indexOf(QStringLiteral("€\n")); end >= 0;
             end = folded[0].indexOf(QStringLiteral("€\n"), end + 1)) {
            for (qsizetype before = 1; before < 14; before += 2)
                for (qsizetype after = 2; after < 30; after += 3) {
                    const QString needle = MeetingListFilter::needle(*m_index, folded[0].mid(end + 1 - before, before + after));
                    std::vector<bool> want;
                    for (const QString& text : folded)
                        want.push_back(text.contains(needle));
                    QVERIFY2(want.front(), qPrintable(needle));
                    QVERIFY2(MeetingListFilter::matching(*m_index, meetings, needle) == want, qPrintable(QStringLiteral("filter \"%1\"").arg(needle)));
                    ++checked;
                }
            int resumed = 0;
            typeKeyByKey(*m_index, meetings, folded[0].mid(end - 6, 30), resumed);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(checked > 400);
    }

    // Phrases whose words a meeting holds, in the blocks the pairs are noted for,
    // but not as typed (another order, other white space), beside phrases that run
    // from one piece of a transcript into the next, typed in other letter case and
    // with accents composed where the text has them decomposed. Each is looked for
    // whole and key by key, with the pairs noted from the texts and kept from bytes
    // as a cache keeps them: a block or meeting turned down wrongly, or a match
    // taken where the words only lie apart, shows as an answer unlike the text's.
    void phrasesWhoseWordsLieApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("apart"); // every word in every meeting, the phrase in none
        QTest::newRow("across a piece's end") << QStringLiteral("precio\nen alza") << false;
        QTest::newRow("across it, other case") << QStringLiteral("PRECIO\nEN AL") << false;
        QTest::newRow("across it, accent composed") << QStringLiteral("reunión\nde la") << false;
        QTest::newRow("ends of words across it") << QStringLiteral("n\nde l") << false;
        QTest::newRow("typed with one space") << QStringLiteral("precio en") << false;
        QTest::newRow("two spaces") << QStringLiteral("reunión  de") << false;
        QTest::newRow("a tab") << QStringLiteral("precio\ten") << false;
        QTest::newRow("other order") << QStringLiteral("alza en precio") << true;
        QTest::newRow("other order, two words") << QStringLiteral("alza precio") << true;
        QTest::newRow("other order, accented") << QStringLiteral("semana la de reunión") << true;
        QTest::newRow("other order, ends of words") << QStringLiteral("za prec") << true;
    }
    void phrasesWhoseWordsLieApart()
    {
        QFETCH(QString, typed);
        QFETCH(bool, apart);
        // Lines of 64 bytes: the pieces (1, 2, then 4 KB) end after lines 15, 47, 111...
        const auto filler = [](int i, const QString& head, const QString& tail) {
            QString text = head + QStringLiteral(" %1 ").arg(i, 5, 10, QLatin1Char('0'));
            const qsizetype wanted = 64 - tail.toUtf8().size();
            while (text.toUtf8().size() < wanted)
                text += QLatin1Char('z');
            return text + tail;
        };
        const std::vector<std::function<QString(int)>> said = {
            // The phrases across the pieces' ends, and their words in another order.
            [&](int i) {
                return i == 15 ? filler(i, QStringLiteral("x"), QStringLiteral(" Precio"))
                     : i == 16 ? filler(i, QStringLiteral("EN alza"), QString())
                     : i == 47 ? filler(i, QStringLiteral("y"), QStringLiteral(" la reunio\u0301n"))
                     : i == 48 ? filler(i, QStringLiteral("De la semana"), QString())
                     : i == 130 ? filler(i, QStringLiteral("alza  en\tprecio y alza,precio"), QString())
                     : i == 131 ? filler(i, QStringLiteral("semana la  de reunión"), QString())
                                : filler(i, QStringLiteral("año"), QString());
            },
            // Every word, never as typed.
            [&](int i) {
                return i % 50 == 15 ? filler(i, QStringLiteral("en precio. alza; la de"), QString())
                     : i % 50 == 16 ? filler(i, QStringLiteral("reunión\u00a0de semana alza\u00a0precio"), QString())
                                    : filler(i, QStringLiteral("año"), QString());
            },
            // Other white space between the words.
            [&](int i) {
                return i == 47 ? filler(i, QStringLiteral("reunión  de precio\ten alza"), QString())
                     : i == 120 ? filler(i, QStringLiteral("precio en la semana"), QString())
                     : i == 200 ? filler(i, QStringLiteral("la semana"), QString())
                                : filler(i, QStringLiteral("año"), QString());
            },
        };
        std::vector<Meeting> meetings;
        for (int k = 0; k < int(said.size()); ++k) {
            Meeting m = make(600 + k, QStringLiteral("Orden %1").arg(k), QString());
            setLines(m, 260, 30000 + 1000 * k, k == 1, said[size_t(k)]);
            meetings.push_back(m);
        }
        const QString needle = MeetingListFilter::needle(*m_index, typed);
        const std::vector<bool> want = referenceFilter(typed, meetings);
        if (apart) {
            QVERIFY(std::none_of(want.begin(), want.end(), [](bool b) { return b; }));
            for (const QString& word : needle.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                QCOMPARE(MeetingListFilter::matching(*m_index, meetings, word), std::vector<bool>(meetings.size(), true));
        } else {
            QVERIFY(std::any_of(want.begin(), want.end(), [](bool b) { return b; }));
        }
        for (const bool kept : {false, true}) {
            MeetingListFilter::clearIndex(*m_index);
            if (kept) {
                std::vector<const Meeting*> asked;
                for (const Meeting& m : meetings)
                    asked.push_back(&m);
                MeetingListFilter::keepWordPairs(*m_index, asked, pairsAsKept(*m_index, meetings));
            } else {
                MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
            }
            QVERIFY2(MeetingListFilter::matching(*m_index, meetings, needle) == want,
                     qPrintable(QStringLiteral("filter \"%1\", pairs %2").arg(typed, kept ? "kept" : "noted")));
            int resumed = 0;
            typeKeyByKey(*m_index, meetings, typed, resumed);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Random meetings, their transcripts kept as their segments' lines (with their
    // speakers or without) or as a text of their own, of segments of every length up
    // to several pieces, so that the pieces a transcript is read in and the blocks of
    // its word pairs end anywhere: each phrase cut from their folded texts, or made of
    // their words, is found in exactly the meetings whose whole folded text holds it,
    // with the pairs noted from the texts and kept as a cache keeps them (two forms
    // cut short or of another version among them: noted from the text instead).
    void phrasesOfRandomMeetings()
    {
        const QByteArray given = qgetenv("MERIVANE_PROPERTY_SEED");
        const quint64 seed = given.isEmpty() ? std::random_device()() : given.toULongLong();
        std::mt19937_64 random(seed);
        const QStringList words{"de", "la", "l", "precio", "en", "Reunión", "reunio\u0301n", "ÉXITO", "año", "x",
                                "\U0001F600", "€", "straße", "de,", "la.", "ﬁnanzas", "delante"};
        const QStringList spaces{" ", " ", " ", " ", "  ", "\t", "\u00a0", " \t"};
        const auto pick = [&](const QStringList& from) { return from[qsizetype(random() % quint64(from.size()))]; };
        const auto said = [&](qsizetype bytes) {
            QString text = pick(words);
            while (text.toUtf8().size() < bytes)
                text += pick(spaces) + pick(words);
            return text;
        };
        std::vector<Meeting> meetings;
        for (int i = 0; i < 14; ++i) {
            Meeting m = make(1700 + i, said(1 + qsizetype(random() % 30)), QString(), said(qsizetype(random() % 200)));
            setLines(m, 1 + int(random() % 90), 50000 + 1000 * i, random() % 2, [&](int) {
                return said(random() % 6 ? 1 + qsizetype(random() % 160) : 1 + qsizetype(random() % 2500));
            });
            if (i % 4 == 3) { // a text of its own, read in other pieces
                m.transcript = m.transcript.toString();
                m.transcriptSegments = {};
            }
            if (random() % 2)
                m.summary = MeetingSummary{said(qsizetype(random() % 300)), {}, {}, {}, {}, Timestamp{0}, {}};
            meetings.push_back(m);
        }
        const FoldedTexts folded(meetings);
        QStringList phrases;
        for (int n = 0; n < 260; ++n) {
            const QString& text = folded.texts[size_t(random() % folded.texts.size())];
            const qsizetype at = qsizetype(random() % quint64(text.size()));
            phrases << text.mid(at, 2 + qsizetype(random() % 70));
        }
        for (int n = 0; n < 100; ++n)
            phrases << pick(words).right(1 + qsizetype(random() % 3)) + pick(spaces) + pick(words).left(1 + qsizetype(random() % 4));
        const auto failed = [&](const QString& phrase, bool kept) {
            return QStringLiteral("seed %1 (MERIVANE_PROPERTY_SEED=%1): filter \"%2\", pairs %3")
                .arg(seed)
                .arg(phrase, kept ? "kept" : "noted")
                .toUtf8();
        };
        for (const bool kept : {false, true}) {
            MeetingListFilter::clearIndex(*m_index);
            if (kept) {
                std::vector<MeetingListFilter::KeptForm> forms = pairsAsKept(*m_index, meetings);
                forms[2].bytes = forms[2].bytes.chopped(1 + qsizetype(random() % 8));
                auto otherVersion = std::make_shared<QByteArray>(forms[5].bytes.toByteArray());
                (*otherVersion)[0] = char((*otherVersion)[0] + 1);
                forms[5] = {QByteArrayView(*otherVersion), otherVersion};
                std::vector<const Meeting*> asked;
                for (const Meeting& m : meetings)
                    asked.push_back(&m);
                MeetingListFilter::keepWordPairs(*m_index, asked, forms);
            } else {
                MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
            }
            int found = 0;
            for (const QString& phrase : phrases) {
                const QString needle = MeetingListFilter::needle(*m_index, phrase);
                if (needle.isEmpty())
                    continue;
                const std::vector<bool> want = folded.filter(phrase);
                found += int(std::count(want.begin(), want.end(), true));
                QVERIFY2(MeetingListFilter::matching(*m_index, meetings, needle) == want, failed(phrase, kept).constData());
            }
            QVERIFY(found > 200);
            int resumed = 0;
            for (qsizetype k = 0; k < phrases.size(); k += 37) {
                typeKeyByKey(*m_index, meetings, phrases[k], resumed, nullptr, {}, &folded);
                QVERIFY2(!QTest::currentTestFailed(), failed(phrases[k], kept).constData());
            }
        }
    }

    // What the index found a list's copy of the meetings to be is kept from one
    // keystroke to the next: the answers stay those of the meetings that copy holds,
    // beside a newer copy with changed meetings, a copy made after one was dropped,
    // and once the index renumbered its entries.
    void entriesKeptForTheirOwner()
    {
        std::vector<Meeting> meetings = commonWordMeetings();
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        int resumed = 0;
        const auto typeAll = [&](const std::shared_ptr<const std::vector<Meeting>>& owned) {
            for (const QString& t : {QStringLiteral("precio en"), QStringLiteral("de la"), QStringLiteral("reunión de"),
                                     QStringLiteral("zeta omega")})
                typeKeyByKey(*m_index, *owned, t, resumed, nullptr, owned);
        };
        auto first = std::make_shared<const std::vector<Meeting>>(meetings);
        typeAll(first);
        QVERIFY(!QTest::currentTestFailed());
        meetings[3].transcript = QStringLiteral("el precio en zeta omega de la semana");
        meetings[5].notes = QStringLiteral("reunión de nada");
        meetings[6].transcript = QString();
        const auto second = std::make_shared<const std::vector<Meeting>>(meetings);
        typeAll(second);
        typeAll(first);
        QVERIFY(!QTest::currentTestFailed());
        first.reset();
        meetings[3].transcript = QStringLiteral("sin nada");
        meetings[8].title = QStringLiteral("Zeta omega de la reunión");
        const auto third = std::make_shared<const std::vector<Meeting>>(meetings);
        typeAll(third);
        MeetingListFilter::clearIndex(*m_index);
        typeAll(third);
        typeAll(second);
        QVERIFY(resumed > 0);
    }

    // The pairs noted for a meeting's text are not asked about once the text changed:
    // a phrase it now holds is found, one it no longer holds is not.
    void wordPairsFollowChanges()
    {
        std::vector<Meeting> meetings = commonWordMeetings();
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        const QStringList texts{"precio zeta", "zeta omega", "precio zeta omega", "año\tmañana", "de la"};
        const auto check = [&](const char* step) {
            for (const QString& t : texts)
                QVERIFY2(MeetingListFilter::matching(*m_index, meetings, MeetingListFilter::needle(*m_index, t)) == referenceFilter(t, meetings),
                         qPrintable(QStringLiteral("%1: filter \"%2\"").arg(QLatin1String(step), t)));
        };
        check("noted");
        meetings[3].transcript = QStringLiteral("el precio zeta omega de la semana");
        meetings[5].transcript = QString();
        meetings[8].notes = QStringLiteral("año\tmañana");
        check("changed");
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        check("changed, noted again");
        meetings[3].transcript = QStringLiteral("el precio y zeta");
        check("changed again");
        // An equal transcript kept in another form is read in other pieces.
        setLines(meetings[4], 400, 8000, true, [](int i) {
            return i % 9 == 4 ? QStringLiteral("al fin de la zeta omega %1").arg(i) : QStringLiteral("precio %1 de nada").arg(i);
        });
        QCOMPARE(meetings[4].transcript.heldBytes(), 0);
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        check("kept as lines");
        meetings[4].transcript = CompactText(meetings[4].transcript.toString());
        check("the same, kept as text");
        for (const QString t : {"zeta omega 364\n[otros] precio 365", "de la zeta omega 391", "nada\n[otros] al fin de la zeta omega 4"})
            QVERIFY2(MeetingListFilter::matching(*m_index, meetings, MeetingListFilter::needle(*m_index, t)) == referenceFilter(t, meetings),
                     qPrintable(QStringLiteral("kept as text: filter \"%1\"").arg(t)));
    }

    // The pairs' form is kept in the library's cache, which a launch reads as it was
    // written by an earlier build: the same meeting gives the same bytes (a change of
    // them must change the form's version).
    void wordPairsFormPinned()
    {
        const std::vector<Meeting> meetings = pinnedPairsMeetings();
        const std::vector<std::pair<QByteArray, qsizetype>> expected = {
            {"4bfb9b808ac333c5ce42de18625da1a4dec5bcfab80737686de228ec4591a6f3", 10433},
            {"a569f221b87f86e4acaf8dbac4570f942f62d4a4d3c76c4305bde43005b76eba", 633}};
        QCOMPARE(meetings.size(), expected.size());
        for (size_t i = 0; i < meetings.size(); ++i) {
            const QByteArray form = MeetingListFilter::wordPairsForm(*m_index, meetings[i]);
            QCOMPARE(form.size(), expected[i].second);
            QCOMPARE(QCryptographicHash::hash(form, QCryptographicHash::Sha256).toHex(), expected[i].first);
        }
        // The first is read in several pieces, each a block of its own.
        quint32 pieces = 0;
        std::memcpy(&pieces, MeetingListFilter::wordPairsForm(*m_index, meetings[0]).constData() + 1, sizeof pieces);
        QVERIFY(pieces > 1);
        // Made in turn in one thread's room, as a launch makes them: nothing of one
        // meeting's text or keys reaches the next one's bytes, shorter or longer.
        WordPairsRoom room;
        TextScratch scratch;
        for (const size_t i : {size_t(0), size_t(1), size_t(1), size_t(0)}) {
            const QByteArray form = MeetingListFilter::wordPairsForm(*m_index, meetings[i], &scratch, &room);
            QCOMPARE(QCryptographicHash::hash(form, QCryptographicHash::Sha256).toHex(), expected[i].first);
        }
        // Read from its file as a launch reads it, in a room that keeps the segments'
        // texts as they were packed: the pairs read from those, not from the frames just
        // compressed, are the same bytes.
        for (const size_t i : {size_t(0), size_t(1), size_t(0)}) {
            const auto file = LocalJSONCoding::encodeDocument(meetings[i].toJson());
            QVERIFY(file);
            const TextScratch::KeepingLastMade asParsed(scratch);
            const std::optional<Meeting> read = MeetingJsonReader::read(*file, &scratch);
            QVERIFY(read);
            const QByteArray form = MeetingListFilter::wordPairsForm(*m_index, *read, &scratch, &room);
            QCOMPARE(QCryptographicHash::hash(form, QCryptographicHash::Sha256).toHex(), expected[i].first);
        }
    }

    // A meeting's pairs kept where a cache keeps them are read only when a phrase
    // first asks about the meeting (a launch keeps them without touching a page of
    // them), in place; bytes without a form's shape are never read as pairs: those
    // noted from the meeting's text are asked instead.
    void keptPairsReadWhenAsked()
    {
        const Meeting m = pinnedPairsMeetings()[0];
        const QByteArray form = MeetingListFilter::wordPairsForm(*m_index, m);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        const size_t size = (size_t(form.size()) + page - 1) / page * page;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        QVERIFY(mapped != MAP_FAILED);
        const std::shared_ptr<void> keeper(mapped, [size](void* p) { munmap(p, size); });
        std::memcpy(mapped, form.constData(), size_t(form.size()));
        QCOMPARE(mprotect(mapped, size, PROT_NONE), 0); // a read now ends the test
        MeetingListFilter::clearIndex(*m_index);
        const std::vector<Meeting> meetings{m};
        MeetingListFilter::keepWordPairs(*m_index, {&meetings[0]},
                                         {{QByteArrayView(static_cast<const char*>(mapped), form.size()), keeper}});
        MeetingListFilter::indexWordPairs(*m_index, meetings, 2);
        QCOMPARE(mprotect(mapped, size, PROT_READ), 0);
        for (const QString& phrase : {QStringLiteral("precio de"), QStringLiteral("no hay tal frase")})
            QCOMPARE(MeetingListFilter::matching(*m_index, meetings, MeetingListFilter::needle(*m_index, phrase)),
                     referenceFilter(phrase, meetings));
        MeetingListFilter::clearIndex(*m_index);

        const CaseFolding& folding = m_index->filterFolding();
        const auto kept = [&](const QByteArray& bytes) {
            const auto held = std::make_shared<const QByteArray>(bytes);
            return std::make_shared<const EntryPairs>(m.transcript, QByteArrayView(*held), held);
        };
        const std::shared_ptr<const EntryPairs> whole = kept(form);
        QCOMPARE(whole->bytes(), sizeof(EntryPairs)); // nothing read yet
        QCOMPARE(formOf(*whole->get(folding, m)), form);
        QVERIFY(whole->bytes() < size_t(form.size()) / 4); // the bits read where they lie
        quint32 pieces = 0;
        std::memcpy(&pieces, form.constData() + 1, sizeof pieces);
        const qsizetype startsAt = 5 + qsizetype(pieces) * 4;
        const auto setWord = [](QByteArray& b, qsizetype at, quint32 value) { std::memcpy(b.data() + at, &value, 4); };
        const std::vector<std::pair<const char*, std::function<void(QByteArray&)>>> damages = {
            {"empty", [](QByteArray& b) { b.clear(); }},
            {"its version's byte only", [](QByteArray& b) { b.truncate(1); }},
            {"a byte short", [](QByteArray& b) { b.chop(1); }},
            {"a byte more", [](QByteArray& b) { b.append('\0'); }},
            {"another version", [](QByteArray& b) { b[0] = char(b[0] + 1); }},
            {"more pieces than bytes", [&](QByteArray& b) { setWord(b, 1, 0x40000000u); }},
            {"one piece more", [&](QByteArray& b) { setWord(b, 1, pieces + 1); }},
            {"one piece less", [&](QByteArray& b) { setWord(b, 1, pieces - 1); }},
            {"a first block not at 0", [&](QByteArray& b) { setWord(b, startsAt, 1); }},
            {"blocks out of order", [&](QByteArray& b) { setWord(b, startsAt + 4, 0xffffffffu); }},
        };
        const QByteArray noted = formOf(*wordPairs(folding, m));
        QCOMPARE(noted, form);
        for (const auto& [name, damage] : damages) {
            QByteArray bytes = form;
            damage(bytes);
            const std::shared_ptr<const EntryPairs> entry = kept(bytes);
            QVERIFY2(formOf(*entry->get(folding, m)) == noted, name);
            QVERIFY2(entry->bytes() > size_t(form.size()) / 2, name); // noted: its bits are its own
        }
    }

    // Many edits of one meeting leave dead entries behind; compaction keeps the answers.
    void manyEdits()
    {
        MeetingWordIndex index([](const Meeting& m) {
            return MeetingWordIndex::Text{m.title, MeetingWordIndex::foldedWords(m, [](QStringView run) { return run.toString(); }), {}};
        });
        std::vector<Meeting> meetings = library();
        std::vector<const Meeting*> pointers;
        for (const Meeting& m : meetings)
            pointers.push_back(&m);
        for (int i = 0; i < 600; ++i) {
            meetings[0].transcript = QStringLiteral("palabra%1 común").arg(i);
            const auto found = index.lookup(pointers, {QStringLiteral("palabra%1").arg(i), QStringLiteral("palabra%1").arg(i - 1),
                                                       QStringLiteral("común")});
            QCOMPARE(found.has[0], (std::vector<bool>{true, false, false, false, false, false}));
            QCOMPARE(found.has[1], std::vector<bool>(meetings.size(), false));
            QCOMPARE(found.has[2][0], true);
        }
        QVERIFY(index.entryCount() < 600);
        QVERIFY(index.wordCount() < 600);
    }

    // Indexed in the background, then asked: the same answers.
    void warmed()
    {
        const auto meetings = std::make_shared<const std::vector<Meeting>>(library());
        m_index->clearSearchWords();
        MeetingListFilter::warmInBackground(*m_index, meetings);
        QThreadPool::globalInstance()->waitForDone();
        for (const QString& text : filterTexts) {
            const QString needle = MeetingListFilter::needle(*m_index, text);
            QCOMPARE(MeetingListFilter::matching(*m_index, *meetings, needle), referenceFilter(text, *meetings));
        }
    }

    // Lookups as one types and erases: each piece's words narrowed from an earlier
    // scan give what a brute-force look at every meeting's words gives, for every
    // role, also when words and meetings were added or changed in between.
    void scansNarrowAsOneTypes()
    {
        const auto same = [](QStringView run) { return run.toString(); };
        MeetingWordIndex index([&](const Meeting& m) { return MeetingWordIndex::Text{m.title, MeetingWordIndex::foldedWords(m, same), {}}; });
        std::vector<Meeting> meetings = library();
        const auto check = [&](const QString& text, const char* step) {
            std::vector<const Meeting*> pointers;
            for (const Meeting& m : meetings)
                pointers.push_back(&m);
            using Role = MeetingWordIndex::Role;
            const std::vector<MeetingWordIndex::Piece> pieces{
                {text, Role::inside}, {text, Role::prefix}, {text, Role::suffix}, {text, Role::whole}};
            const MeetingWordIndex::Lookup found = index.lookup(pointers, pieces);
            for (size_t p = 0; p < pieces.size(); ++p)
                for (size_t i = 0; i < meetings.size(); ++i) {
                    bool has = false;
                    for (const QString& w : MeetingWordIndex::foldedWords(meetings[i], same))
                        has = has || (p == 0 ? w.contains(text) : p == 1 ? w.startsWith(text) : p == 2 ? w.endsWith(text) : w == text);
                    QVERIFY2(found.has[p][i] == has, qPrintable(QStringLiteral("%1: \"%2\", role %3, meeting %4")
                                                                    .arg(QLatin1String(step), text).arg(p).arg(i)));
                }
        };
        const QString word = QStringLiteral("presupuesto");
        for (qsizetype n = 1; n <= word.size(); ++n)
            check(word.left(n), "typed");
        for (qsizetype n = word.size(); n >= 1; --n)
            check(word.left(n), "erased");
        // New words after the scans ("pre" and "presu" were scanned without them), and a changed meeting.
        meetings.push_back(make(50, QStringLiteral("Nueva"), QStringLiteral("zpresupuestox apresu presupuesto")));
        meetings[3].transcript = QStringLiteral("sin la palabra");
        for (const QString& piece : QStringList{"presu", "pre", "presupuesto", "apresu", "e", "zpresupuestox", "sin"})
            check(piece, "after changes");
        // Typing on from the middle of a word, and a single character.
        for (const QString& piece : QStringList{"u", "up", "upu", "supu", "esupue", "ó", "ón"})
            check(piece, "inside");
    }

    // A search with the caller's revision of its meetings gives exactly what a
    // search without it gives (and the reference, for the meetings): all kinds of
    // hits, in order, with enough meetings of one score to be ordered by title
    // places, in a locale with collation keys and in the C locale, as the query is
    // typed and erased, after edits, additions and removals under new revisions
    // (prepared ahead or not), and after the index was dropped under the same one.
    void revisionKeptBetweenSearches()
    {
        std::vector<Meeting> meetings;
        const QStringList titles{"Reunión %1", "reunion %1", "Árbol %1", "", "ZETA %1", "árbol %1", "Reunión"};
        for (int i = 0; i < 420; ++i) {
            Participant person{uuid(9000 + i % 25), QStringLiteral("Persona %1").arg(i % 25), std::nullopt,
                               QStringLiteral("Empresa %1").arg(i % 6)};
            if (i % 2)
                person.email = QStringLiteral("p%1@e.cl").arg(i % 25);
            const QString& title = titles[i % titles.size()];
            meetings.push_back(make(3000 + i, title.contains(u'%') ? title.arg(i % 37) : title,
                                    QStringLiteral("presupuesto %1 del cliente; ronda %2").arg(i % 11).arg(i % 3),
                                    QStringLiteral("notas"), {QStringLiteral("t%1").arg(i % 4)}, {person}));
        }
        for (const QLocale& locale : {chile, QLocale::c()}) {
            const LocalSearchEngine kept(m_index, locale, santiago);
            quint64 revision = 1;
            const auto check = [&](const QString& q, const char* step) {
                // All hits, and the first few of many (as the palette shows them): the best
                // of many are picked apart from the rest, and must be those of the whole order.
                for (const int limit : {2000, 30, 7, 1}) {
                    const auto withRevision = kept.search(q, meetings, {}, {}, limit, revision);
                    QVERIFY2(withRevision == LocalSearchEngine(m_index, locale, santiago).search(q, meetings, {}, {}, limit),
                             qPrintable(QStringLiteral("%1, %2: \"%3\", %4 hits").arg(locale.name(), QLatin1String(step), q)
                                            .arg(limit)));
                }
                if (locale == chile)
                    QVERIFY2(engineMeetingHits(m_index, q, meetings) == referenceMeetingHits(q, meetings), qPrintable(q));
            };
            kept.prepare(meetings, revision); // as the palette does when it opens
            const QString typed = QStringLiteral("reunión persona 1");
            for (qsizetype n = 1; n <= typed.size(); ++n)
                check(typed.left(n), "typed");
            for (qsizetype n = typed.size(); n >= 1; --n)
                check(typed.left(n), "erased");
            for (const QString& q : QStringList{"a", "e", "presupuesto", "árbol", "empresa 3", "p1@", "zeta ronda"})
                check(q, "first");
            meetings[5].title = QStringLiteral("aaa primera");
            meetings[7].participants[0].name = QStringLiteral("Nadia Nueva");
            meetings[9].transcript = QStringLiteral("ahora sin nada");
            ++revision;
            kept.prepare(meetings, revision);
            for (const QString& q : QStringList{"a", "aaa", "nadia", "presupuesto", "e"})
                check(q, "edited");
            meetings.push_back(make(5000, QStringLiteral("Árbol 1"), QStringLiteral("presupuesto nuevo")));
            meetings.erase(meetings.begin() + 20, meetings.begin() + 40);
            ++revision;
            for (const QString& q : QStringList{"a", "árbol", "presupuesto", "nuevo", "persona"})
                check(q, "added and removed");
            m_index->clearSearchWords();
            for (const QString& q : QStringList{"a", "nuevo", "r"})
                check(q, "index dropped");
        }
    }

    // Meetings filled in by positions that are not ready yet are waited for, and their
    // words read (pages of a cache, perhaps from the disk), with the index free: one who
    // asks it meanwhile is answered, and then every meeting is in.
    void askedWhileAMeetingIsAwaited_data()
    {
        QTest::addColumn<bool>("whileRead");
        QTest::newRow("awaited") << false;
        QTest::newRow("its words read") << true;
    }
    void askedWhileAMeetingIsAwaited()
    {
        QFETCH(bool, whileRead);
        const std::vector<Meeting> meetings = fixture();
        MeetingWordIndex index([](const Meeting& m) {
            return MeetingWordIndex::Text{m.title.toLower(), {m.title.toLower()}, {}};
        });
        const QStringList vocabulary{QStringLiteral("reunión"), QStringLiteral("acme")};
        std::vector<const Meeting*> asked;
        std::vector<QString> titles;
        for (const Meeting& m : meetings) {
            asked.push_back(&m);
            titles.push_back(m.title.toLower());
        }
        std::mutex lock;
        std::condition_variable changed;
        bool waiting = false, released = false;
        const auto hold = [&](size_t k) {
            if (k != 2)
                return;
            std::unique_lock held(lock);
            waiting = true;
            changed.notify_all();
            changed.wait(held, [&] { return released; });
        };
        std::thread filling([&] {
            index.addByPositions(
                vocabulary, asked, titles,
                [&](size_t k, std::vector<quint32>& out) {
                    if (whileRead)
                        hold(k);
                    out = {quint32(k % 2) << MeetingWordIndex::placeBits};
                    return true;
                },
                [&](size_t k) {
                    if (!whileRead)
                        hold(k);
                });
        });
        {
            std::unique_lock held(lock);
            changed.wait(held, [&] { return waiting; });
        }
        // Answered while meeting 2 is held: the two before it are in, it is not.
        const std::vector<bool> now = index.current(asked);
        QCOMPARE(std::vector<bool>(now.begin(), now.begin() + 3), (std::vector<bool>{true, true, false}));
        {
            std::lock_guard held(lock);
            released = true;
        }
        changed.notify_all();
        filling.join();
        QCOMPARE(index.current(asked), std::vector<bool>(asked.size(), true));
        const MeetingWordIndex::Lookup found = index.lookup(asked, QStringList{QStringLiteral("acme")});
        QCOMPARE(found.has.front()[1], true);
        QCOMPARE(found.has.front()[2], false);
    }

    // Parallel passes from several threads at once, and from inside a pass, each
    // visit every index exactly once and all return.
    void parallelPassesAtOnceAndNested()
    {
        constexpr size_t count = 5000;
        std::vector<std::vector<std::atomic<int>>> visits(5);
        for (auto& v : visits)
            v = std::vector<std::atomic<int>>(count);
        std::vector<std::thread> callers;
        for (size_t c = 0; c < 4; ++c)
            callers.emplace_back([&, c] {
                for (int round = 0; round < 20; ++round)
                    WorkerThreads::parallelFor(&m_index->threads(), count, 8, [&](size_t i) { ++visits[c][i]; });
            });
        visits[4] = std::vector<std::atomic<int>>(5 * 8192); // blocks enough for the inner passes to run in parallel
        WorkerThreads::parallelFor(&m_index->threads(), 5, 8, [&](size_t outer) {
            WorkerThreads::parallelBlocks(&m_index->threads(), 8192, [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                    ++visits[4][outer * 8192 + i];
            });
        });
        for (std::thread& t : callers)
            t.join();
        for (size_t c = 0; c < 5; ++c)
            for (size_t i = 0; i < visits[c].size(); ++i)
                QCOMPARE(visits[c][i].load(), c < 4 ? 20 : 1);
    }
};

QTEST_GUILESS_MAIN(MeetingWordIndexTest)
#include "tst_meeting_word_index.moc"
