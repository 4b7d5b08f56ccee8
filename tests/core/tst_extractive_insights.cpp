/*
 * Pins what the extractive engine picks out of meeting text: sentences, words, topics, decisions,
 * tasks, the Markdown notes, the follow-up mail and the answers to questions. The helpers in the
 * unnamed namespace build meetings and flatten summaries to text; the test class then checks the
 * small steps on their own and the results of summarize and answer as a whole. A slot ending in
 * _data fills a table, and Qt Test runs the slot of the same name once per row. The tests share
 * constants but no changing state, so they can run in any order.
 */
#include "NotesChecks.h"
#include "TestSupport.h"
#include "engines/ExtractiveInsightsEngine.h"
#include "engines/FunctionWords.h"

#include <QTest>

namespace {

const QLocale chile(QLocale::Spanish, QLocale::Chile);
// Handed to each summarize call in place of the clock. goldenWithoutTemplate reads it back from
// generatedAt, so equality matters here and not which moment it is.
const Timestamp fixedNow{789000000};

// Each call builds another engine, so tests do not lean on text an earlier call has kept.
// answersFollowEdits checks exactly that kept text and therefore holds on to one engine.
ExtractiveInsightsEngine engine() { return ExtractiveInsightsEngine(chile); }

// Sets the title and the plain transcript and leaves the segments unset. That matters:
// segmentsWinOverTranscript shows that segments, where present, replace the transcript as the
// source.
Meeting meetingWithTranscript(const QString& transcript, const QString& title = QStringLiteral("Planificación"))
{
    Meeting m;
    m.title = title;
    m.transcript = transcript;
    return m;
}

// One segment per line of the fixture, alternating speakers as in a call.
Meeting fixtureMeeting()
{
    const QString text = QString::fromUtf8(TestSupport::readFile(
        TestSupport::fixturePath(QStringLiteral("engines/planificacion-lanzamiento.txt"))));
    Meeting m;
    m.title = QStringLiteral("Lanzamiento móvil — Ñuñoa");
    // A decoy. If the engine read the transcript although segments exist, this sentence would turn
    // up in the summary and the golden comparisons would fail.
    m.transcript = QStringLiteral("Este texto no se usa porque hay segmentos.");
    double start = 0;
    std::vector<TranscriptSegment> segments;
    // Blank lines of the fixture make no segment, so they do not disturb the alternation of
    // speakers.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The size is read before the new segment is added: the first line sees 0 and becomes me,
        // the second sees 1 and becomes others. The start times run 0, 4, 8 and so on.
        segments.push_back(TranscriptSegment{
            QUuid::createUuid(), segments.size() % 2 ? TranscriptSpeaker::others : TranscriptSpeaker::me,
            line, start, 4, 0.9f});
        start += 4;
    }
    m.transcriptSegments = segments;
    return m;
}

QString fixtureTranscript()
{
    // The same fixture as plain text without speakers, for tests that go through the transcript
    // instead of the segments.
    return QString::fromUtf8(TestSupport::readFile(TestSupport::fixturePath(QStringLiteral("engines/planificacion-lanzamiento.txt"))));
}

// A sales call as the app keeps it (Markdown notes and summary without final stops, a
// transcript of speaker turns, a custom title) and a meeting with a default title.
std::vector<Meeting> salesCallAndWeekly()
{
    Meeting call;
    call.title = QStringLiteral("Llamada de ventas Ferretería Los Andes");
    // With no final stops, the line breaks are what keeps these sentences apart. The text mixes
    // headings, bullets, bold, an open and a ticked task and a numbered item, so that the answer
    // tests can show that a quoted line carries none of those marks.
    call.notes = QStringLiteral("# Llamada con Marcela\n"
                                "## Contexto\n"
                                "- Marcela Rojas es la jefa de compras de Ferretería Los Andes\n"
                                "- Hoy reciben las cotizaciones por correo y pierden pedidos\n"
                                "## Próximos pasos\n"
                                "- [ ] Enviar propuesta con **precio por volumen** antes del viernes\n"
                                "- [x] Agendar demo con el equipo de bodega\n"
                                "1. Revisar la integración con su sistema de inventario");
    call.transcript = QStringLiteral("[Yo] Hola Marcela, cómo estás\n"
                                     "[Otros] Bien, gracias. Nos preocupa el precio por volumen y el plazo de entrega\n"
                                     "[Yo] Podemos ofrecer despacho en 48 horas a regiones\n"
                                     "[Otros] Los otros proveedores nos cobran el despacho aparte");
    // Answers draw on the stored summary too: "Marcela pidió precio especial" occurs nowhere else
    // in this meeting, yet answersQuoteSentencesOfRealMeetings expects it to be quoted.
    MeetingSummary summary;
    summary.markdown = QStringLiteral("### Resumen\n- Marcela pidió precio especial\n\n### Decisiones\n"
                                      "- No se detectaron decisiones explícitas.\n\n### Próximos pasos\n"
                                      "- [ ] Enviar la propuesta firmada");
    call.summary = summary;
    Meeting weekly;
    // The title holds the word "Reunión" while the transcript does not, so a question about the
    // meeting itself must find no evidence here.
    weekly.title = QStringLiteral("Reunión 16 dic 2026, 10:30");
    weekly.transcript = QStringLiteral("[Yo] Revisamos el presupuesto del trimestre con finanzas\n"
                                       "[Otros] El presupuesto de marketing queda en 12 millones");
    return {call, weekly};
}

// Every field of a summary in one readable text, for golden comparison.
QString dump(const MeetingSummary& s)
{
    // Action items are reduced to their titles. Their ids, and the generatedAt and generator of
    // the summary, stay out of the text; goldenWithoutTemplate checks those apart from the golden
    // file.
    QStringList out{QStringLiteral("## markdown"), s.markdown, QStringLiteral("## decisions")};
    for (const QString& d : s.decisions)
        out << QStringLiteral("- ") + d;
    out << QStringLiteral("## action items");
    for (const ActionItem& a : s.actionItems)
        out << QStringLiteral("- ") + a.title;
    out << QStringLiteral("## topics") << s.topics.join(QStringLiteral(", ")) << QStringLiteral("## e-mail")
        << s.followUpEmail;
    return out.join(QLatin1Char('\n'));
}

void compareGolden(const QString& actual, const QString& name)
{
    const QString expected =
        QString::fromUtf8(TestSupport::readFile(TestSupport::fixturePath(QStringLiteral("engines/") + name)));
    // The actual text must be written before the comparison, because a failing QCOMPARE normally
    // returns from the function at once. It returns from this helper alone: the calling test
    // carries on with its next statement, although it is already marked as failed. The directory
    // macro has to expand to a string literal, since it is joined to the path at compile time.
    if (actual != expected)
        TestSupport::writeFile(QStringLiteral(MERIVANE_BINARY_DIR "/engines-actual/") + name, actual.toUtf8());
    QCOMPARE(actual, expected);
}

QStringList repeated(const QString& pattern, int count)
{
    QStringList out;
    // Numbers start at 1 while list indexes start at 0, so element 11 of the result carries number
    // 12. The limit tests below depend on this shift.
    for (int i = 1; i <= count; ++i)
        out << pattern.arg(i);
    return out;
}

} // namespace

class ExtractiveInsightsTest : public QObject {
    Q_OBJECT
private slots:
    void goldenWithoutTemplate()
    {
        // Without a template the notes take the default layout with the headings Resumen,
        // Decisiones and Próximos pasos.
        const MeetingSummary s = engine().summarize(fixtureMeeting(), fixedNow).value();
        compareGolden(dump(s), QStringLiteral("summary-plain.txt"));
        QCOMPARE(s.generatedAt, fixedNow);
        QCOMPARE(s.generator, QStringLiteral("extractivo-local"));
        // These fields are absent from the golden text and are checked here: each task gets an id,
        // but no owner, due date or completion is inferred. With no tasks at all the loop would
        // pass without checking anything; it is the golden text, which lists the task titles, that
        // fixes how many there are.
        for (const ActionItem& a : s.actionItems) {
            QVERIFY(!a.id.isNull());
            QVERIFY(!a.owner && !a.dueDate && !a.isCompleted);
        }
    }

    void goldenWithBuiltInTemplate()
    {
        const NoteTemplate& general = NoteTemplate::builtIns().front();
        // The test takes whichever built-in template comes first. Checking the name first makes a
        // changed order of the built-ins show up here, rather than as a puzzling difference
        // against the golden file.
        QCOMPARE(general.name, QStringLiteral("Reunión general"));
        compareGolden(dump(engine().summarize(fixtureMeeting(), fixedNow, general).value()), QStringLiteral("summary-reunion-general.txt"));
    }

    void emptyTranscript()
    {
        const MeetingSummary s = engine().summarize(meetingWithTranscript(QString(), QStringLiteral("Demo")), fixedNow).value();
        // The default layout puts a placeholder line under an empty Decisiones or Próximos pasos
        // but leaves Resumen bare, and the text ends without a line break.
        QCOMPARE(s.markdown, QStringLiteral("### Resumen\n\n### Decisiones\n- No se detectaron decisiones explícitas.\n\n"
                                            "### Próximos pasos\n- No se detectaron tareas explícitas."));
        // With neither decisions nor tasks the mail is just its opening and its closing. The
        // opening ends in a blank line and the closing starts with a break of its own, hence the
        // three breaks in a row before "Si falta algo".
        QCOMPARE(s.followUpEmail,
                 QStringLiteral("Asunto: Seguimiento — Demo\n\nHola,\n\nGracias por la reunión. Este es mi resumen para "
                                "confirmar que quedamos alineados:\n\n\nSi falta algo, por favor corríjanlo antes de "
                                "continuar.\n"));
        QVERIFY(s.decisions.isEmpty() && s.actionItems.empty() && s.topics.isEmpty());

        // With a template, an empty transcript leaves every section empty.
        const MeetingSummary t = engine().summarize(meetingWithTranscript(QString()), fixedNow, NoteTemplate::builtIns().front()).value();
        // Unlike the default layout, a template layout writes no placeholder lines, and it ends
        // with a line break after the last section.
        QCOMPARE(t.markdown, QStringLiteral("### Resumen\n\n### Decisiones\n\n### Próximos pasos\n"));
    }

    void sentences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The pieces have 2, 4 and 10 characters, all below the minimum length of 12 that the next
        // row measures exactly.
        QTest::newRow("short pieces dropped") << "Sí. Vale. De acuerdo" << QStringList{};
        QTest::newRow("12 stays, 11 goes") << "abcdefghijk. abcdefghijkl?" << QStringList{"abcdefghijkl"};
        // A plain line break inside running text does not end a sentence; it becomes a space.
        // Lines that open with a speaker label are different, as the speaker label row of
        // sentenceEnds_data shows.
        QTest::newRow("no cut mark") << "sin ningún punto final\nen dos líneas" << QStringList{"sin ningún punto final en dos líneas"};
        // The semicolon and the colon stay inside the sentence. The closing marks are dropped,
        // while the Spanish opening marks are kept as part of the text.
        QTest::newRow("only . ! ? cut") << "¿Cómo va el plan; y el otro: el de marzo? ¡Bien, ya está listo!"
                                        << QStringList{"¿Cómo va el plan; y el otro: el de marzo", "¡Bien, ya está listo"};
        // The splitter trims spaces and tabs but keeps duplicates. Listing a repeated sentence
        // once is left to the later step that builds the notes.
        QTest::newRow("trimmed and repeated") << "  Lo mismo de antes.\n\tLo mismo de antes.  "
                                              << QStringList{"Lo mismo de antes", "Lo mismo de antes"};
        // Counted in user-perceived characters: 11 of them in 12 UTF-16 units.
        QTest::newRow("combining accent") << QStringLiteral("Reunio\u0301n 123. ") << QStringList{};
        // Again 11 characters as a reader counts them, 6 for "Listo " and 5 emoji, but 16 UTF-16
        // units because each emoji takes two. A limit applied to QString::size() would wrongly
        // keep the piece.
        QTest::newRow("emoji") << QStringLiteral("Listo 🎉🎉🎉🎉🎉.") << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void sentences()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(ExtractiveInsightsEngine::splitSentences(text), expected);
    }

    // Where sentences end in written meetings, through both users of the one splitter: the
    // notes list exactly these sentences, and an answer asking for every word they hold
    // quotes exactly these (never a tag, never a speaker label).
    void sentenceEnds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("expected");
        // The stop in 12.000 stands between two digits and belongs to the number; the one after
        // "anual" is followed by a space and ends the sentence.
        QTest::newRow("es: thousands separator")
            << "El cliente pidió 12.000 dólares por la licencia anual. Lo vemos con finanzas el lunes." << QStringList{}
            << QStringList{"El cliente pidió 12.000 dólares por la licencia anual", "Lo vemos con finanzas el lunes"};
        QTest::newRow("es: millions and decimals")
            << "La conversión subió 3.5 puntos este trimestre. Esperamos 1.234.567 visitas en total." << QStringList{}
            << QStringList{"La conversión subió 3.5 puntos este trimestre", "Esperamos 1.234.567 visitas en total"};
        // Covers stops that belong to a time: the one between digits in 10.30, and both in "a.
        // m.", where a space follows the stop and yet no sentence ends.
        QTest::newRow("es: times") << "Nos juntamos a las 10.30 en la oficina central. La demo es a las 9 a. m. del jueves con Andes."
                                   << QStringList{}
                                   << QStringList{"Nos juntamos a las 10.30 en la oficina central",
                                                  "La demo es a las 9 a. m. del jueves con Andes"};
        // Stops inside an address do not cut. The one after "acme.example" is followed by a space,
        // so it ends the sentence and is left out of the address.
        QTest::newRow("es: e-mail address")
            << "Escríbele a msoto@andeslogistica.cl para coordinar la visita. Mándalo también a ana@acme.example. "
               "Responden rápido los lunes."
            << QStringList{}
            << QStringList{"Escríbele a msoto@andeslogistica.cl para coordinar la visita", "Mándalo también a ana@acme.example",
                           "Responden rápido los lunes"};
        // The question mark that opens the query part of a web address must not cut either,
        // although a question mark elsewhere does.
        QTest::newRow("es: web addresses")
            << "Los precios están en https://andeslogistica.cl/precios?plan=anual para revisar. "
               "También en www.andes.cl/ofertas. Revisen las ofertas antes del viernes."
            << QStringList{}
            << QStringList{"Los precios están en https://andeslogistica.cl/precios?plan=anual para revisar",
                           "También en www.andes.cl/ofertas", "Revisen las ofertas antes del viernes"};
        // "Sr." is followed by a capital and "etc." by a small letter, and neither ends a sentence
        // here. The case of the next letter is therefore not enough to tell an abbreviation from a
        // real end.
        QTest::newRow("es: abbreviations")
            << "El Sr. Soto y la Dra. Pérez revisaron el plan. Hay varios temas, p. ej. el despacho, la bodega, etc. "
               "que siguen abiertos. La Sra. Rojas llega mañana."
            << QStringList{}
            << QStringList{"El Sr. Soto y la Dra. Pérez revisaron el plan",
                           "Hay varios temas, p. ej. el despacho, la bodega, etc. que siguen abiertos",
                           "La Sra. Rojas llega mañana"};
        // A number at the end still closes its sentence, since the stop after 12 has a space and
        // not a digit behind it. "Bueno" is cut off by the ellipsis and then dropped, having 5
        // characters where 12 are needed.
        QTest::newRow("es: a plain stop, an ellipsis and other marks still end one")
            << "El valor final fue 12. Bueno... veamos el presupuesto primero. ¿Llegan mañana? ¡Claro, con la carga!"
            << QStringList{}
            << QStringList{"El valor final fue 12", "veamos el presupuesto primero", "¿Llegan mañana", "¡Claro, con la carga"};
        // Three ways of writing a speaker are covered: with a colon, in brackets and in bold. Each
        // label is removed and also starts a new sentence, so "finanzas", with no stop after it,
        // does not run into the next speaker's words.
        QTest::newRow("es: speaker labels")
            << "Yo: Revisamos el presupuesto con finanzas\nOtros: El presupuesto de marketing queda igual.\n"
               "[Yo] Perfecto, gracias Camila\n[Otros] Enviamos el informe hoy\n**Yo:** Lo reviso con calma"
            << QStringList{}
            << QStringList{"Revisamos el presupuesto con finanzas", "El presupuesto de marketing queda igual",
                           "Perfecto, gracias Camila", "Enviamos el informe hoy", "Lo reviso con calma"};
        // The one Spanish row with tags. They are added to the question further down, and still
        // neither may come back as a quoted line of its own.
        QTest::newRow("es: tags") << "Hablamos con el cliente sobre el precio final." << QStringList{"cliente", "precio"}
                                  << QStringList{"Hablamos con el cliente sobre el precio final"};
        QTest::newRow("en: abbreviations, times and amounts")
            << "Mr. Smith and Dr. Jones signed the deal at 4.30 p.m. on Friday. The total is $1,250.75 per seat, e.g. "
               "for the sales team. Send the invoice to john.doe@acme.com today."
            << QStringList{"deal"}
            << QStringList{"Mr. Smith and Dr. Jones signed the deal at 4.30 p.m. on Friday",
                           "The total is $1,250.75 per seat, e.g. for the sales team",
                           "Send the invoice to john.doe@acme.com today"};
        QTest::newRow("en: web address and questions")
            << "Check the guide at https://example.com/guide?step=2 before the call! Who owns the pricing? "
               "Anna does, i.e. the sales lead at Acme Inc. from Boston."
            << QStringList{}
            << QStringList{"Check the guide at https://example.com/guide?step=2 before the call", "Who owns the pricing",
                           "Anna does, i.e. the sales lead at Acme Inc. from Boston"};
    }

    void sentenceEnds()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, expected);
        QCOMPARE(ExtractiveInsightsEngine::splitSentences(text), expected);
        // The notes group sentences by heading and the answer ranks them by matches, so neither
        // keeps the order of the text. Comparing sorted lists ignores the order but still catches
        // a sentence that is lost, added or repeated.
        QStringList sorted = expected;
        sorted.sort();

        Meeting meeting = meetingWithTranscript(text, QStringLiteral("Prueba"));
        meeting.tags = tags;
        // The notes: every sentence once, under whichever heading its cues give it.
        QStringList listed;
        // The list made by split owns its strings, so the loop may go on after the temporary
        // engine and summary are gone.
        for (const QString& line : engine().summarize(meeting, fixedNow).value().markdown.split(QLatin1Char('\n'))) {
            // The task marker has to be tested before the plain bullet, because it starts with the
            // same two characters. Tested the other way round, a task would be listed with "[ ] "
            // still in front. The numbers 6 and 2 are the lengths of the two markers.
            if (line.startsWith(QStringLiteral("- [ ] ")))
                listed << line.mid(6);
            else if (line.startsWith(QStringLiteral("- ")) && line != ExtractiveInsightsEngine::noDecisionsLine
                     && line != ExtractiveInsightsEngine::noActionsLine)
                listed << line.mid(2);
        }
        listed.sort();
        QCOMPARE(listed, sorted);

        // The answer to a question holding every word of the text and the tags.
        const QString prefix = QStringLiteral("- **Prueba:** ");
        QStringList quoted;
        // Because the question repeats the whole text, each sentence matches and should be quoted.
        // Rows must stay within 12 sentences, the cap that answerLineCap pins for an answer; the
        // longest here has 5.
        for (const QString& line : engine().answer(text + QLatin1Char(' ') + tags.join(QLatin1Char(' ')), {meeting}).split(QLatin1Char('\n'))) {
            // Checked before the prefix is cut off by length. The no-evidence text, or a stray
            // line break inside a quotation, fails here with the line printed.
            QVERIFY2(line.startsWith(prefix), qPrintable(line));
            quoted << line.mid(prefix.size());
        }
        quoted.sort();
        QCOMPARE(quoted, sorted);
    }

    // Each participant is a sentence of its own, its e-mail whole.
    void answersQuoteEachParticipantWhole()
    {
        Meeting m;
        m.title = QStringLiteral("Cierre Andes");
        // A participant is quoted as name, e-mail and organisation joined by spaces. The stops
        // inside the address and in "S.A." do not split it, and the final stop of "S.A." is kept.
        m.participants = {Participant{QUuid::createUuid(), QStringLiteral("Marcela Rojas"), QStringLiteral("mrojas@andeslogistica.cl"),
                                      QStringLiteral("Andes Logística")},
                          Participant{QUuid::createUuid(), QStringLiteral("Martín Soto"), QStringLiteral("msoto@andeslogistica.cl"),
                                      QStringLiteral("Andes Logística S.A.")}};
        QCOMPARE(engine().answer(QStringLiteral("¿Quién es Martín Soto?"), {m}),
                 QStringLiteral("- **Cierre Andes:** Martín Soto msoto@andeslogistica.cl Andes Logística S.A."));
        // Words are cut at the @ sign and the stops, so "andeslogistica" is a whole word of both
        // addresses. Both participants score the same and come out in the order of the list.
        QCOMPARE(engine().answer(QStringLiteral("andeslogistica"), {m}),
                 QStringLiteral("- **Cierre Andes:** Marcela Rojas mrojas@andeslogistica.cl Andes Logística\n"
                                "- **Cierre Andes:** Martín Soto msoto@andeslogistica.cl Andes Logística S.A."));
    }

    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Words of one or two letters are dropped ("La", "de", "y", "el"); the rest is turned to
        // small letters without accents, and ñ becomes n, so "año" is returned as "ano".
        QTest::newRow("folded, short dropped") << "La Reunión de ÑUÑOA y el año 2025" << QStringList{"reunion", "nunoa", "ano", "2025"};
        // Hyphens and apostrophes cut as well. The pieces are e, mail, follow, up, co, op and s,
        // and only two of them reach three letters.
        QTest::newRow("cut at punctuation") << "e-mail: follow-up, co-op's" << QStringList{"mail", "follow"};
        // Repeats must survive here, because relevance counts a query word as often as it is
        // asked.
        QTest::newRow("repeats kept") << "plan plan PLAN" << QStringList{"plan", "plan", "plan"};
        QTest::newRow("digits count") << "12 123 v2x" << QStringList{"123", "v2x"};
        // Letters outside the Latin alphabet count as word characters. The Japanese text has no
        // spaces and stays one word of three characters.
        QTest::newRow("other scripts") << "東京都 αβγ" << QStringList{"東京都", "αβγ"};
    }

    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(engine().words(text), expected);
    }

    void relevance_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("expected");
        // The score adds one for each query word found in the text: "precio" twice and "plazo"
        // once give 3. The next row shows the other side, where three uses in the text still
        // answer a single query word and give 1.
        QTest::newRow("repeats in query count") << "El precio y el plazo" << "precio precio plazo" << 3;
        QTest::newRow("repeats in text do not") << "precio precio precio" << "precio" << 1;
        // Words are compared whole and without reducing plurals, so "precios" does not satisfy
        // "precio".
        QTest::newRow("whole words only") << "Los precios subieron" << "precio" << 0;
        QTest::newRow("short query words never match") << "de la y en" << "de la" << 0;
        QTest::newRow("empty query") << "algo de texto" << "" << 0;
        QTest::newRow("folded") << "REUNION semanal" << "reunión" << 1;
    }

    void relevance()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, expected);
        QCOMPARE(engine().relevance(text, query), expected);
    }

    void cues_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<bool>("action");
        QTest::newRow("decidimos") << "Decidimos lanzar en marzo" << true << false;
        QTest::newRow("debe") << "El equipo debe enviar la propuesta" << false << true;
        // The two kinds of cue are looked for independently, so one sentence can be both a
        // decision and a task. The fields of the summary then hold it twice, whereas the Markdown
        // notes show it once.
        QTest::newRow("both") << "Acordamos que la tarea queda pendiente" << true << true;
        QTest::newRow("DEFINIDO upper case") << "QUEDÓ DEFINIDO EL ALCANCE" << true << false;
        QTest::newRow("aprobó") << "El comité aprobó el gasto" << true << false;
        QTest::newRow("decision without accent") << "Fue una decision difícil" << true << false;
        QTest::newRow("english decision") << "We agreed on the scope" << true << false;
        QTest::newRow("proxima without accent") << "La proxima reunion es el lunes" << false << true;
        QTest::newRow("PRÓXIMO") << "EL PRÓXIMO PASO ES FIRMAR" << false << true;
        QTest::newRow("vamos a") << "Vamos a revisar los números" << false << true;
        QTest::newRow("follow up") << "Hay que hacer follow up con ellos" << false << true;
        QTest::newRow("next") << "Next, we review the budget" << false << true;
        // This cue needs a space after "will". In the next row the word closes the sentence, no
        // space follows, and nothing is found.
        QTest::newRow("will with space") << "Ana will call the client" << false << true;
        QTest::newRow("will at the end") << "Nobody knows if she will" << false << false;
        QTest::newRow("todos matches todo") << "Gracias a todos por venir" << false << true;
        QTest::newRow("neither") << "El cliente usa planillas hoy" << false << false;
    }

    void cues()
    {
        QFETCH(QString, sentence);
        QFETCH(bool, decision);
        QFETCH(bool, action);
        // The stop is added to end the sentence and is gone again from the expected titles. A new
        // row needs at least 12 characters and no sentence end inside; otherwise the splitter
        // drops or cuts it before cues are looked for.
        const MeetingSummary s = engine().summarize(meetingWithTranscript(sentence + QLatin1Char('.')), fixedNow).value();
        QCOMPARE(s.decisions, decision ? QStringList{sentence} : QStringList{});
        // The size comes first because front() on an empty vector is undefined; a mismatch leaves
        // the test before the title is read.
        QCOMPARE(s.actionItems.size(), size_t(action ? 1 : 0));
        if (action)
            QCOMPARE(s.actionItems.front().title, sentence);
    }

    void topics_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QStringList>("expected");
        // The three spellings count as one word, and the topic is reported in its folded form,
        // without the accent.
        QTest::newRow("case and accents fold into one")
            << "La Reunión empezó tarde. Otra reunion más larga. REUNIÓN final del mes." << QStringList{"reunion"};
        QTest::newRow("seen once is no topic") << "Un presupuesto aislado aquí." << QStringList{};
        // "plan" is said three times but has four letters. Together with "gatos" in the next row,
        // this places the minimum at five letters.
        QTest::newRow("four letters never") << "El plan nuevo. Otro plan igual. Mismo plan viejo." << QStringList{};
        // "zorro" is spoken before "gatos", so an order by first appearance would fail this row.
        QTest::newRow("ties alphabetical, count first")
            << "zorro gatos zorro gatos. zorro gatos ardilla. ardilla ardilla ardilla." // ardilla 4, gatos/zorro 3
            << QStringList{"ardilla", "gatos", "zorro"};
        // Ten words occur twice each, so the count cannot separate them. The alphabet decides, and
        // "india" and "juliet" fall beyond the eighth place. "echoo" and "golf1" are spelled so
        // that they reach five letters.
        QTest::newRow("at most eight")
            << "alpha bravo charlie delta echoo foxtrot golf1 hotel india juliet. "
               "alpha bravo charlie delta echoo foxtrot golf1 hotel india juliet."
            << QStringList{"alpha", "bravo", "charlie", "delta", "echoo", "foxtrot", "golf1", "hotel"};
    }

    void topics()
    {
        QFETCH(QString, transcript);
        QFETCH(QStringList, expected);
        QCOMPARE(engine().summarize(meetingWithTranscript(transcript), fixedNow).value().topics, expected);
        // Topics are checked by both routes, within a full summary and straight from the split
        // sentences, and the two must agree.
        QCOMPARE(engine().topicCandidates(ExtractiveInsightsEngine::splitSentences(transcript)), expected);
    }

    void actionLimits()
    {
        // 15 tasks against two limits: the summary and its notes keep the first 12, the mail the
        // first 8. Element 11 is therefore the last task kept, element 7 the last one mailed and
        // element 8 the first that the mail leaves out.
        const QStringList actions = repeated(QStringLiteral("Tarea número %1 para el equipo"), 15);
        const MeetingSummary s = engine().summarize(meetingWithTranscript(actions.join(QStringLiteral(". "))), fixedNow).value();
        QCOMPARE(s.actionItems.size(), size_t(12));
        QCOMPARE(s.actionItems.back().title, actions[11]);
        QCOMPARE(s.markdown.count(QStringLiteral("\n- [ ] ")), 12);
        // The breaks on both sides make this match a whole line of the mail and not part of a
        // longer one.
        QVERIFY(s.followUpEmail.contains(QStringLiteral("\n- ") + actions[7] + QLatin1Char('\n')));
        QVERIFY(!s.followUpEmail.contains(actions[8]));
        QVERIFY(s.followUpEmail.contains(QStringLiteral("\n\nPróximos pasos:\n")));
    }

    void decisionLimits()
    {
        // 14 decisions meet three limits: the decisions field keeps numbers 1 to 12, the
        // Decisiones section shows 1 to 10 and the mail 1 to 5. The Resumen section then takes 11
        // to 14, the ones the Decisiones section has no room for, including two that the field
        // itself does not hold.
        const QStringList decisions = repeated(QStringLiteral("Decidimos el punto %1 del acta"), 14);
        const MeetingSummary s = engine().summarize(meetingWithTranscript(decisions.join(QStringLiteral(". "))), fixedNow).value();
        QCOMPARE(s.decisions, decisions.mid(0, 12));
        // The first section call takes everything after the heading, the second cuts that at the
        // next blank line, which leaves just the bullets of this block.
        const QString block = s.markdown.section(QStringLiteral("### Decisiones\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
        QCOMPARE(block.split(QLatin1Char('\n')), repeated(QStringLiteral("- Decidimos el punto %1 del acta"), 10));
        QVERIFY(s.followUpEmail.contains(QStringLiteral("alineados:\n\n") + repeated(QStringLiteral("- Decidimos el punto %1 del acta"), 5).join(QLatin1Char('\n'))
                                         + QStringLiteral("\n\nSi falta algo")));
        // The summary shows only what the decisions section does not: the last 4.
        QCOMPARE(s.markdown.section(QStringLiteral("\n\n"), 0, 0),
                 QStringLiteral("### Resumen\n") + repeated(QStringLiteral("- Decidimos el punto %1 del acta"), 14).mid(10).join(QLatin1Char('\n')));
    }

    void segmentsWinOverTranscript()
    {
        // The transcript holds a decision cue and the segments do not, so an empty decisions list
        // shows which of the two was read.
        Meeting m = meetingWithTranscript(QStringLiteral("Decidimos algo que no debe aparecer."));
        // The sentence is spread over two segments with different speakers. The engine joins
        // segments with a space before it splits, so a change of segment or speaker is not by
        // itself the end of a sentence.
        m.transcriptSegments = {{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Primera parte de la"), 0, 1, 1},
                                {QUuid::createUuid(), TranscriptSpeaker::others, QStringLiteral("frase completa."), 1, 1, 1}};
        const MeetingSummary s = engine().summarize(m, fixedNow).value();
        QVERIFY(s.decisions.isEmpty());
        QVERIFY(s.markdown.startsWith(QStringLiteral("### Resumen\n- Primera parte de la frase completa\n\n")));
    }

    void templateLayouts()
    {
        const QString transcript = QStringLiteral("El cliente pidió una demo técnica. La demo será con el área de TI. "
                                                  "Hablamos del clima y del fútbol.");
        const auto section = [](const QString& title, const QString& guidance) {
            return TemplateSection{QUuid::createUuid(), title, guidance};
        };
        // Starts without sections; the same template gets three of them further down, so the cases
        // that follow must stay in this order.
        NoteTemplate t{QUuid::createUuid(), QStringLiteral("Propia"), QStringLiteral("x"), QStringLiteral("contexto"), {}, false};

        // No sections: empty Markdown, everything else still filled.
        MeetingSummary s = engine().summarize(meetingWithTranscript(transcript + QStringLiteral(" Vamos a enviar la demo.")), fixedNow, t).value();
        QCOMPARE(s.markdown, QString());
        // The task comes from the added sentence "Vamos a enviar la demo". It reaches the field
        // and the mail even though the layout has no section to show it in.
        QCOMPARE(s.actionItems.size(), size_t(1));
        QVERIFY(s.followUpEmail.contains(QStringLiteral("Próximos pasos:")));

        // Matching sections list their sentences, even after a section without a match; 1- and
        // 2-letter words ("de", "la", "y") and function words ("del", "con") never match, and a
        // section without a match gets the first sentences nobody else lists.
        t.sections = {section(QStringLiteral("Demo"), QStringLiteral("Qué se mostró.")),
                      section(QStringLiteral("De la"), QStringLiteral("y o a del con")),
                      section(QStringLiteral("Fútbol"), QString())};
        // None of the three sections has a word of this sentence, so it is the one left over for
        // "De la".
        const QString more = QStringLiteral(" Revisamos los contratos firmados.");
        s = engine().summarize(meetingWithTranscript(transcript + more), fixedNow, t).value();
        // "De la" stands before "Fútbol" and still does not receive the football sentence. Matches
        // for later sections have to be known before the remaining sentences are handed out, or an
        // early section without a match would take what belongs to a later one.
        QCOMPARE(s.markdown, QStringLiteral("### Demo\n- El cliente pidió una demo técnica\n- La demo será con el área de TI\n\n"
                                            "### De la\n- Revisamos los contratos firmados\n\n"
                                            "### Fútbol\n- Hablamos del clima y del fútbol\n"));
        // Without sentences left, such a section stays empty rather than repeat another.
        s = engine().summarize(meetingWithTranscript(transcript), fixedNow, t).value();
        QCOMPARE(s.markdown, QStringLiteral("### Demo\n- El cliente pidió una demo técnica\n- La demo será con el área de TI\n\n"
                                            "### De la\n\n"
                                            "### Fútbol\n- Hablamos del clima y del fútbol\n"));
    }

    void sectionLimits()
    {
        const QStringList lines = repeated(QStringLiteral("Punto %1 sobre el presupuesto anual"), 20);
        // The first section matches all 20 sentences through "presupuesto"; the second shares no
        // word with them and lives on what is left.
        NoteTemplate t{QUuid::createUuid(), QStringLiteral("T"), QString(), QString(),
                       {TemplateSection{QUuid::createUuid(), QStringLiteral("Presupuesto"), QString()},
                        TemplateSection{QUuid::createUuid(), QStringLiteral("Otros"), QStringLiteral("Nada común.")}},
                       false};
        const MeetingSummary s = engine().summarize(meetingWithTranscript(lines.join(QStringLiteral(". "))), fixedNow, t).value();
        const QStringList blocks = s.markdown.split(QStringLiteral("\n\n"));
        // A section filled by matches shows 6 sentences and one filled from the remainder shows 8.
        // As no sentence is listed twice, 6 of the 20 end up outside both sections.
        QCOMPARE(blocks[0].count(QStringLiteral("\n- ")), 6);
        QCOMPARE(blocks[1].count(QStringLiteral("\n- ")), 8);
    }

    void functionWords()
    {
        // Kept as folded words of at least 3 letters, each once.
        const QStringList& all = FunctionWords::all();
        for (const QString& w : all) {
            // An entry with a capital, an accent or fewer than three letters would not come back
            // unchanged. Text is folded before it is looked up, so such an entry could not match
            // anything.
            QCOMPARE(engine().words(w), QStringList{w});
            QCOMPARE(all.count(w), 1);
        }
        // Written with accents and capitals, they fold onto the list.
        for (const QString& w : QStringList{"Qué", "CUÁNDO", "Según", "está", "Había", "The", "WHAT", "about", "Sobre", "Los"})
            QVERIFY2(FunctionWords::contains(engine().words(w).value(0)), qPrintable(w));
        for (const QString& w : QStringList{"contrato", "abogado", "lawyer", "contract", "launch", "precio", "dijo", "may", "todo"})
            QVERIFY2(!FunctionWords::contains(engine().words(w).value(0)), qPrintable(w));
        // "el" falls away through its length, "Qué" and "sobre" through the list. The order of the
        // question is kept.
        QCOMPARE(engine().contentWords(QStringLiteral("¿Qué dijo el abogado sobre el contrato?")),
                 (QStringList{"dijo", "abogado", "contrato"}));
        // "Los" has three letters and stands in both texts, so it would score 1 if function words
        // were counted.
        QCOMPARE(engine().relevance(QStringLiteral("Los precios y las fechas"), QStringLiteral("Los temas y su contexto")), 0);
    }

    void notesListEachSentenceOnce_data()
    {
        QTest::addColumn<QString>("transcript");
        const QString launch = fixtureTranscript();
        QTest::newRow("es: decisions and tasks") << launch;
        // The whole text is said a second time, so each sentence has at least one duplicate that
        // the notes must not list again.
        QTest::newRow("es: decisions and tasks, said twice") << launch + QLatin1Char('\n') + launch;
        // The sentence about the large customers occurs twice, this time in a text without
        // decisions or tasks.
        QTest::newRow("es: neither")
            << "Hoy conversamos sobre los resultados del trimestre. Las métricas de retención subieron un 4%. "
               "El principal riesgo es la rotación del equipo de ventas. Los clientes grandes piden más reportes. "
               "La experiencia de usuario mejoró con el nuevo diseño. Hubo dudas sobre el costo de la nube. "
               "Camila mostró los números de marzo. Los clientes grandes piden más reportes.";
        QTest::newRow("es: greetings") << "Hola, buenos días, ¿cómo están? Muy bien, gracias por preguntar. "
                                          "Qué gusto verlos de nuevo. Bueno, nos vemos luego, que estén bien.";
        QTest::newRow("en: decisions and tasks")
            << "Thanks everyone for joining the planning call. We decided to launch the mobile app on March 15. "
               "The budget for paid campaigns is twelve thousand dollars. Ana will send the hiring proposal by Friday. "
               "We agreed to hire two more people for support. The next step is to review the pipeline with sales. "
               "Support tickets doubled after the last release. The launch depends on the accessibility fixes. "
               "We decided to launch the mobile app on March 15.";
        QTest::newRow("en: neither") << "We looked at the results from last quarter. Retention metrics went up four percent. "
                                        "The main risk is churn in the sales team. Large customers keep asking for more reports. "
                                        "The new design improved the user experience.";
        QTest::newRow("en: greetings") << "Hi there, good morning. How are you all doing today? Great, thanks for asking. "
                                          "Nice to see you again. Okay, see you later, take care.";
    }

    void notesListEachSentenceOnce()
    {
        QFETCH(QString, transcript);
        const Meeting meeting = meetingWithTranscript(transcript);
        // An empty optional stands for the default layout. The built-in templates are added in a
        // loop, so one added later is tested against each transcript without a change here.
        std::vector<std::optional<NoteTemplate>> layouts{std::nullopt};
        for (const NoteTemplate& t : NoteTemplate::builtIns())
            layouts.emplace_back(t);
        for (const auto& layout : layouts) {
            const MeetingSummary s = engine().summarize(meeting, fixedNow, layout).value();
            // The rules live in NotesChecks, which returns an empty string when they hold and a
            // description otherwise. The layout's name is put in front of it, and the first
            // failing layout ends the row.
            const QString fault = NotesChecks::fault(engine(), s, transcript, layout);
            QVERIFY2(fault.isEmpty(), qPrintable((layout ? layout->name : QStringLiteral("sin plantilla")) + ": " + fault));
        }
    }

    void followUpEmail_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("expected");
        const QString opening = QStringLiteral("Asunto: Seguimiento — Demo\n\nHola,\n\nGracias por la reunión. Este es mi "
                                               "resumen para confirmar que quedamos alineados:\n\n");
        // The leading break makes the blank line before the closing. The opening ends in a blank
        // line of its own, so the rows in between supply just their list lines.
        const QString closing = QStringLiteral("\nSi falta algo, por favor corríjanlo antes de continuar.\n");
        QTest::newRow("neither") << "Hablamos del clima y del fútbol." << opening + closing;
        QTest::newRow("decisions only") << "Decidimos lanzar en marzo. Acordamos el precio final."
                                        << opening + "- Decidimos lanzar en marzo\n- Acordamos el precio final\n" + closing;
        // The heading "Próximos pasos:" and the blank line before it belong to the tasks. The row
        // above has none, and there the mail goes from the decisions straight to the closing.
        QTest::newRow("both") << "Decidimos lanzar en marzo. Camila debe enviar la propuesta."
                              << opening + "- Decidimos lanzar en marzo\n\nPróximos pasos:\n- Camila debe enviar la propuesta\n" + closing;
    }

    void followUpEmail()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, expected);
        QCOMPARE(engine().summarize(meetingWithTranscript(transcript, QStringLiteral("Demo")), fixedNow).value().followUpEmail, expected);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("expected");
        // Written out in full here, whereas later tests compare with the engine's own constant.
        // This is the place that fixes the wording itself.
        const QString none = QStringLiteral("No encontré evidencia relacionada en tus reuniones locales.");
        // Matching ignores case and accents, but the quotation keeps the spelling of the notes and
        // loses just its final stop. The title keeps its stop, hence ".:" in the expected text.
        QTest::newRow("folding") << "¿Cuándo fue la reunion?" << QStringList{"Semanal."}
                                 << QStringList{"La REUNIÓN fue el martes."} << "- **Semanal.:** La REUNIÓN fue el martes";
        // The question asks for "precio" twice and "plazo" once. B holds both words and scores 3,
        // A scores 1, so the later meeting is quoted first.
        QTest::newRow("repeated words rank higher")
            << "precio, precio y plazo" << QStringList{"A.", "B."}
            << QStringList{"Solo hablamos del precio hoy.", "El precio y el plazo quedaron."}
            << "- **B.:** El precio y el plazo quedaron\n- **A.:** Solo hablamos del precio hoy";
        // All three sentences score 1. Meetings then keep the order they were passed in, and
        // sentences their order within the meeting.
        QTest::newRow("ties keep meeting then sentence order")
            << "contrato" << QStringList{"Uno.", "Dos."}
            << QStringList{"Firmamos el contrato ayer. Otro contrato pendiente.", "El contrato llegó tarde."}
            << "- **Uno.:** Firmamos el contrato ayer\n- **Uno.:** Otro contrato pendiente\n- **Dos.:** El contrato llegó tarde";
        QTest::newRow("whole words only") << "precio" << QStringList{"X."} << QStringList{"Los precios subieron mucho."} << none;
        QTest::newRow("short words only") << "¿y de la?" << QStringList{"X."} << QStringList{"y de la y de la y de la."} << none;
        // "Plazo: mayo" has 11 characters, one short of the minimum, so the splitter drops it
        // before the word can match.
        QTest::newRow("short sentences never quoted") << "plazo" << QStringList{"X."} << QStringList{"Plazo: mayo."} << none;
        QTest::newRow("no meetings") << "precio" << QStringList{} << QStringList{} << none;
        QTest::newRow("empty question") << "" << QStringList{"X."} << QStringList{"Cualquier cosa dicha aquí."} << none;
        // The title heads the line unescaped and is never quoted itself: it is a sentence of
        // its own, apart from the notes, even without final punctuation.
        QTest::newRow("title apart from the notes") << "demo" << QStringList{"Demo *ACME*"}
                                                    << QStringList{"la demo salió bien"}
                                                    << "- **Demo *ACME*:** la demo salió bien";
        // The word asked for stands in the title alone. A title gives the quoted line its heading
        // but does not count as evidence.
        QTest::newRow("title alone is no evidence") << "reunión" << QStringList{"Reunión 3 de junio de 2026, 10:00"}
                                                    << QStringList{"Hablamos del precio final"} << none;
    }

    void answers()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, notes);
        QFETCH(QString, expected);
        std::vector<Meeting> meetings;
        // Titles and notes are paired by position, so each row must give as many notes as titles.
        for (qsizetype i = 0; i < titles.size(); ++i) {
            Meeting m;
            m.title = titles[i];
            m.notes = notes[i];
            meetings.push_back(m);
        }
        QCOMPARE(engine().answer(question, meetings), expected);
    }

    // Only words that carry content count: a question whose content words the meetings never
    // say gets the no-evidence text, however many function words it shares with them.
    void answersCountContentWords_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        const QString none = ExtractiveInsightsEngine::noEvidenceAnswer;
        const QString es = QStringLiteral("- **Planificación:** "), en = QStringLiteral("- **Weekly sync:** ");
        QTest::newRow("es: said once") << "¿Cuándo son las pruebas con usuarios?"
                                       << es + "Las pruebas con usuarios son el 3 de junio en Valparaíso";
        // "presupuesto" is the one content word the meeting shares with the question, so the three
        // sentences tie at 1 and appear in the order spoken.
        QTest::newRow("es: said several times") << "¿Qué pasa con el presupuesto?"
                                                << es + "El presupuesto de marketing es de 12 millones\n" + es
                                                       + "Hay que revisar el presupuesto con finanzas\n" + es
                                                       + "Según Camila, el presupuesto alcanza hasta agosto";
        // The first sentence holds both "lanzamiento" and "app" and scores 2; the second holds
        // just "lanzamiento" and scores 1.
        QTest::newRow("es: best first") << "¿Cuándo es el lanzamiento de la app?"
                                        << es + "El lanzamiento de la app es en julio\n" + es + "El lanzamiento depende de la campaña";
        QTest::newRow("es: never said") << "¿Qué dijo el abogado sobre el contrato?" << none;
        // The transcript contains "¿Qué es lo que falta para ellos?", which shares several words
        // with this question. If function words counted, that sentence would be quoted.
        QTest::newRow("es: function words only") << "¿Qué es lo que hay para ellos y cuándo?" << none;
        QTest::newRow("en: said once") << "Who owns the hiring plan?" << en + "Ana owns the hiring plan for support";
        QTest::newRow("en: said several times") << "What about the pipeline?"
                                                << en + "The pipeline has three thousand leads\n" + en
                                                       + "We will review the pipeline with sales";
        QTest::newRow("en: best first") << "When is the product launch?"
                                        << en + "The product launch is on March 15\n" + en + "The launch depends on the accessibility fixes";
        QTest::newRow("en: never said") << "What did the lawyer say about the contract?" << none;
        QTest::newRow("en: function words only") << "What is it that they have, and when?" << none;
    }

    void answersCountContentWords()
    {
        QFETCH(QString, question);
        QFETCH(QString, expected);
        // Each question is put to both meetings. A Spanish question must bring nothing from the
        // English one and the other way round, which also exercises both halves of the function
        // word list.
        std::vector<Meeting> meetings(2);
        meetings[0].title = QStringLiteral("Planificación");
        meetings[0].transcript = QStringLiteral(
            "Hola a todos, gracias por venir hoy a esta reunión. El presupuesto de marketing es de 12 millones. "
            "El lanzamiento de la app es en julio. Las pruebas con usuarios son el 3 de junio en Valparaíso. "
            "Hay que revisar el presupuesto con finanzas. El lanzamiento depende de la campaña. "
            "Según Camila, el presupuesto alcanza hasta agosto. ¿Qué es lo que falta para ellos? Nos vemos el jueves con todo listo.");
        meetings[1].title = QStringLiteral("Weekly sync");
        meetings[1].transcript = QStringLiteral(
            "Thanks everyone, what a week it has been. The product launch is on March 15. "
            "The pipeline has three thousand leads. Ana owns the hiring plan for support. "
            "We will review the pipeline with sales. The launch depends on the accessibility fixes. "
            "What is there for them and when will they have it?");
        QCOMPARE(engine().answer(question, meetings), expected);
    }

    // Answers from kept sentence indexes equal those built afresh, and an edit
    // to a meeting (same object, same identifier) is seen at once.
    void answersFollowEdits()
    {
        // One engine throughout: what it keeps from one answer to the next is what is checked.
        const ExtractiveInsightsEngine kept = engine();
        std::vector<Meeting> meetings(3);
        Meeting fixture = fixtureMeeting();
        QStringList lines;
        for (const auto& segment : fixture.transcriptSegments.toVector())
            lines.append(segment.text);
        fixture.transcript = lines.join(QLatin1Char('\n'));
        // Gives the last meeting a transcript, segments and a summary at once. Another engine
        // computes the summary, so the one under test has kept nothing before the first question.
        fixture.summary = engine().summarize(fixture, fixedNow).value();
        meetings[0].title = QStringLiteral("Uno.");
        meetings[0].notes = QStringLiteral("El precio del contrato quedó en revisión. Otro precio pendiente.");
        meetings[1].title = QStringLiteral("Dos");
        meetings[1].transcript = QStringLiteral("Revisamos el plazo y el precio.\nEl contrato llega mañana!");
        meetings[2].title = QStringLiteral("Tres.");
        meetings[2].tags = {QStringLiteral("contrato"), QStringLiteral("precio")};
        meetings[2].participants = {Participant{QUuid::createUuid(), QStringLiteral("Ana Contrato Precio"), std::nullopt, std::nullopt}};
        meetings.push_back(fixture);
        // The checks below pick answers by position: index 3 must find nothing and index 4 must
        // quote the fixture. Add new questions at the end.
        const QStringList questions{"precio", "¿el contrato y el precio?", "plazo plazo contrato", "nada",
                                    "¿Qué decidimos sobre el lanzamiento en Ñuñoa?", "presupuesto soporte soporte"};
        QStringList cold, warm;
        for (const QString& q : questions) {
            // Dropping the kept text before each question makes these answers be built from
            // scratch. The second loop leaves it in place, so any difference comes from what was
            // kept.
            kept.dropCachedText();
            cold.append(kept.answer(q, meetings));
        }
        for (const QString& q : questions)
            warm.append(kept.answer(q, meetings));
        QCOMPARE(warm, cold);
        QCOMPARE(cold[3], ExtractiveInsightsEngine::noEvidenceAnswer);
        QVERIFY(cold[4].contains(QStringLiteral("- **Lanzamiento móvil — Ñuñoa:** ")));
        // The fixture is removed because its own sentences would blur the exact count that
        // follows.
        meetings.pop_back();
        // Two in the first meeting's notes, one in the second's transcript, and the third's
        // participant; its tags are no sentence.
        QCOMPARE(kept.answer(questions[0], meetings).count(QStringLiteral("- **")), 4);

        // The meeting is changed in place and keeps its identity. An index remembered by meeting
        // alone would still find "precio" and miss "costo"; the next two checks cover both
        // mistakes.
        meetings[1].transcript = meetings[1].transcript.toString().replace(QStringLiteral("precio"), QStringLiteral("costo"));
        QVERIFY(!kept.answer(QStringLiteral("precio"), meetings).contains(QStringLiteral("Dos")));
        QCOMPARE(kept.answer(QStringLiteral("costo"), meetings), QStringLiteral("- **Dos:** Revisamos el plazo y el costo"));
        meetings[2].tags.clear();
        // The meeting is passed as a copy in a list of its own, so the answer cannot depend on
        // where it stood before. With its tags gone, the participant's name is what is left to
        // quote.
        QCOMPARE(kept.answer(QStringLiteral("contrato precio ana"), {meetings[2]}),
                 QStringLiteral("- **Tres.:** Ana Contrato Precio"));
    }

    void quotedNotesShowNoMarkdownMarks()
    {
        // Headings, list and task markers and emphasis of Markdown notes are not quoted.
        std::vector<Meeting> meetings(1);
        meetings[0].title = QStringLiteral("Plan.");
        // The heading contains "precio" and is long enough to be a sentence, yet the expected
        // answer leaves it out. The other two lines lose their bullet, task box, bold and code
        // marks.
        meetings[0].notes = QStringLiteral("### Resumen del precio\n- **Precio** acordado con `Ana`\n- [ ] Enviar el precio final");
        QCOMPARE(engine().answer(QStringLiteral("precio"), meetings),
                 QStringLiteral("- **Plan.:** Precio acordado con Ana\n- **Plan.:** Enviar el precio final"));
    }

    // Over meetings as the app keeps them, each answer line quotes one sentence of one line
    // of its source, never the title, a heading, a speaker tag or the tags.
    void answersQuoteSentencesOfRealMeetings_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        const QString none = ExtractiveInsightsEngine::noEvidenceAnswer;
        const QString sale = QStringLiteral("- **Llamada de ventas Ferretería Los Andes:** ");
        const QString weekly = QStringLiteral("- **Reunión 16 dic 2026, 10:30:** ");
        // Ties put the notes before the transcript. The first two quotations match the same words
        // of the question, and the last two match just "Marcela". The heading "Llamada con
        // Marcela" matches as well but is not quoted.
        QTest::newRow("notes and transcript, best first")
            << "¿Qué dijo Marcela del precio por volumen?"
            << sale + "Enviar propuesta con precio por volumen antes del viernes\n" + sale
                   + "Nos preocupa el precio por volumen y el plazo de entrega\n" + sale + "Marcela pidió precio especial\n"
                   + sale + "Marcela Rojas es la jefa de compras de Ferretería Los Andes\n" + sale
                   + "Hola Marcela, cómo estás";
        // "Los" carries no content, so the transcript line about other suppliers, which begins
        // with it, is not quoted.
        QTest::newRow("the title's words are no evidence of the title")
            << "Ferretería Los Andes" << sale + "Marcela Rojas es la jefa de compras de Ferretería Los Andes";
        QTest::newRow("a default title never matches") << "¿De qué hablamos en la reunión?" << none;
        // The words of this question stand in headings of both the notes and the summary, and
        // still there is no evidence.
        QTest::newRow("headings are not quoted") << "¿Cuáles son los próximos pasos?" << none;
        // "otros" counts as a word when it is spoken: the supplier line scores 2 with "despacho"
        // and passes an earlier line that scores 1. If the tag counted too, the line about price
        // and delivery time, spoken by the same side, would appear.
        QTest::newRow("speaker tags are neither words nor quoted")
            << "¿Qué dijeron los otros del despacho?"
            << sale + "Los otros proveedores nos cobran el despacho aparte\n" + sale
                   + "Podemos ofrecer despacho en 48 horas a regiones";
        // The sentence with both words scores 2 and comes first, although it is spoken second.
        QTest::newRow("turns of a default-titled meeting")
            << "presupuesto de marketing"
            << weekly + "El presupuesto de marketing queda en 12 millones\n" + weekly
                   + "Revisamos el presupuesto del trimestre con finanzas";
    }

    void answersQuoteSentencesOfRealMeetings()
    {
        QFETCH(QString, question);
        QFETCH(QString, expected);
        const QString answer = engine().answer(question, salesCallAndWeekly());
        QVERIFY2(answer == expected, qPrintable(QStringLiteral("answer:\n") + answer + QStringLiteral("\nexpected:\n") + expected));
    }

    void answerLineCap()
    {
        Meeting m;
        m.title = QStringLiteral("Ventas.");
        // All 20 sentences score the same, so the cap keeps the first 12 in the order spoken and
        // number 12 closes the answer.
        m.transcript = repeated(QStringLiteral("Hablamos del descuento número %1"), 20).join(QStringLiteral(". "));
        const QStringList lines = engine().answer(QStringLiteral("descuento"), {m}).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.last(), QStringLiteral("- **Ventas.:** Hablamos del descuento número 12"));
    }
};

// No application object is created, so a test that needs one, for instance for an event loop,
// would require a different main macro. The moc include below is needed because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_APPLESS_MAIN(ExtractiveInsightsTest)
#include "tst_extractive_insights.moc"
