// The playbook analysis of the sales tab over a real library: the result and its
// order, the playbook card, the playbook menu, the analyse button, and quotes
// that seek the shared player.
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "app/MeetingPlayback.h"
#include "kit/ShellLook.h"
#include "meeting/SalesIntelligenceView.h"
#include "sales/SalesAnalysisSection.h"
#include "sales/SalesLists.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Every date in these tests is an offset from one fixed instant, so none depends on the day the
// tests run. at(100) lies exactly 100 seconds after at(0), which gives two meetings a known order.
Timestamp at(double seconds) { return Timestamp::fromReferenceSeconds(800000000.0 + seconds); }

// The optional time is the number the seek tests check later: a quote made with 75.0 must leave
// the player at 75.0. The second member stays unset here, and each call makes a new id.
SalesEvidence quote(const QString& text, std::optional<double> time)
{
    return SalesEvidence{QUuid::createUuid(), std::nullopt, text, QStringLiteral("Otros"), time};
}

// Both ids are fresh on each call, so two criteria with the same title still differ. The evidence
// is taken by value and moved in; leaving it out gives a criterion without quotes.
PlaybookCriterionResult criterion(const QString& title, PlaybookCriterionStatus status, const QString& rationale,
                                  std::vector<SalesEvidence> evidence = {})
{
    return PlaybookCriterionResult{QUuid::createUuid(), QUuid::createUuid(), title, status, rationale, std::move(evidence)};
}

// The value may be empty. result() relies on that: an empty value must still give the field a row,
// with "Sin evidencia suficiente" in its place.
SalesFieldValue field(const QString& label, const QString& value, std::vector<SalesEvidence> evidence = {})
{
    return SalesFieldValue{QUuid::createUuid(), QUuid::createUuid(), label, value, std::move(evidence)};
}

// Momentum good; criteria met, partial and missing; one empty field value; no signals.
SalesAnalysis fixtureAnalysis(std::optional<QUuid> playbookID = std::nullopt)
{
    SalesAnalysis a;
    a.momentum = DealMomentum::good;
    a.momentumRationale = QStringLiteral("Hay presupuesto y una fecha de decisión.");
    a.playbookID = playbookID;
    a.playbookName = QStringLiteral("Descubrimiento");
    // One criterion for each of three statuses, so one pass checks three symbols and colours and
    // the tally must read 1 of 3. Only the missing one has an empty rationale, which is why
    // result() expects two rationale texts and not three.
    a.playbookResults = {
        criterion(QStringLiteral("Dolor identificado"), PlaybookCriterionStatus::met, QStringLiteral("Lo dijo claramente."),
                  {quote(QStringLiteral("Perdemos pedidos cada semana"), 75.0)}),
        criterion(QStringLiteral("Decisor"), PlaybookCriterionStatus::partial, QStringLiteral("Se mencionó a la gerencia.")),
        criterion(QStringLiteral("Presupuesto"), PlaybookCriterionStatus::missing, QString()),
    };
    // The quote here is at 130 seconds and the criterion's above at 75. The times differ on
    // purpose: after a click, the player's position tells which of the two was used.
    a.fieldValues = {field(QStringLiteral("Herramienta actual"), QStringLiteral("Planillas"),
                           {quote(QStringLiteral("Todo en planillas"), 130.0)}),
                     field(QStringLiteral("Fecha de decisión"), QString())};
    a.recommendedNextStep = QStringLiteral("Agendar una demo con finanzas.");
    a.missingInformation = {QStringLiteral("Monto del presupuesto")};
    a.coachingTips = {QStringLiteral("Pregunta por el proceso de compra.")};
    a.analyzedAt = at(0);
    a.generator = QStringLiteral("nube-merivane");
    return a;
}

// A meeting that can be analysed: the transcript is not empty, which is enough to enable the
// button. Tests that need another transcript start from testMeeting() instead, as analyzeButton()
// does.
Meeting transcribed(const QString& title, double start)
{
    Meeting m = testMeeting(title, at(start));
    m.transcript = QStringLiteral("[Yo] Hola");
    // The end time gives the meeting its length. criterionQuoteSeeksTheSharedPlayer() reads it
    // back as a duration of 3600.0, so the quotes at 75, 130 and 200 seconds all fall inside the
    // recording.
    m.endedAt = m.startedAt.addingSeconds(3600);
    return m;
}

// isHidden() tells whether a label itself is hidden, not whether its window is on screen, so this
// also works for views a test has not shown. A null name matches labels of every name, which is
// how result() looks up a heading.
QStringList labelTexts(QWidget* root, const QString& objectName)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(objectName))
        if (!label->isHidden())
            out << label->text();
    return out;
}

QColor textColor(QLabel* label)
{
    // A widget gets its final style and palette when it is polished, which normally happens just
    // before it is first shown. Many tests never show the section, so without this call the
    // palette could still hold the colours from before the style was applied.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// What the detail screen does: hands the tab each new value of its meeting.
void followMeeting(ViewLibrary& lib, SalesIntelligenceView& view, const QUuid& id)
{
    // The view is the context object, so the connection ends when the view is destroyed. The
    // lambda holds lib and view by reference, and the tests therefore declare lib before the view.
    // A meeting that is no longer in the library leaves the view with its last value.
    QObject::connect(lib.model.get(), &AppModel::meetingsChanged, &view, [&lib, &view, id] {
        if (auto m = lib.meeting(id))
            view.setMeeting(*m);
    });
}

QWidget* shownBody(SalesAnalysisSection* section)
{
    // Pending events run first, so work put off to the event loop is done before the body is
    // looked at. The body is then asked for again, because a pointer taken before a change may
    // belong to a widget that has been replaced.
    ViewTest::drainEvents();
    return section->body();
}

// The names of the result's direct parts, in order.
QStringList resultParts(QWidget* result)
{
    QStringList out;
    auto* layout = qobject_cast<QVBoxLayout*>(result->layout());
    // The order comes from the layout and not from findChildren(), because the layout decides what
    // stands above what. Items without a widget, such as spacing, are skipped. Signal sections and
    // text lists share one object name per type, so they go in by their title: a section of pains
    // is listed as "Dolores", while the momentum card is listed by its object name.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget())
            out << (w->objectName() == QLatin1String("salesSignalSection")
                        ? w->findChild<QLabel*>(QStringLiteral("salesSignalSectionTitle"))->text()
                    : w->objectName() == QLatin1String("salesTextList")
                        ? w->findChild<QLabel*>(QStringLiteral("salesTextListTitle"))->text()
                        : w->objectName());
    return out;
}
} // namespace

// Each test builds its own library and view, so the slots share no state and can run alone or in
// another order. A slot ending in _data supplies the rows for the test of the same name.
class SalesAnalysisTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. With the default locale fixed, text formatted through it
    // does not change with the settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void result();
    void resultWithSignals();
    void momentum_data();
    void momentum();
    void playbookCard();
    void emptyState();
    void menu_data();
    void menu();
    void menuFollowsThePlaybooks();
    void anotherPlaybookRemovesTheAnalysis();
    void analyzeButton_data();
    void analyzeButton();
    void analyzeStartsTheModel();
    void resultRebuiltOnlyWhenTheAnalysisChanges();
    void criterionQuoteSeeksTheSharedPlayer();
    void pictures_data();
    void pictures();
};

void SalesAnalysisTest::result()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesAnalysis = fixtureAnalysis();
    // The library gets the meeting and the view is built from the library's value of it, found by
    // id. Both therefore start from the same stored state, as in the tests below.
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    // Keeping this pointer through the whole test is fine, since nothing here changes the
    // analysis. Tests that do change it ask for the body again through shownBody().
    QWidget* body = view.analysisSection()->body();
    QCOMPARE(body->objectName(), QStringLiteral("salesAnalysisResult"));
    QCOMPARE(view.analysisSection()->analyzeButton()->text(), QStringLiteral("Volver a analizar"));

    QCOMPARE(labelTexts(body, QStringLiteral("salesMomentum")), QStringList{"IMPULSO BUENO"});
    QCOMPARE(textColor(body->findChild<QLabel*>(QStringLiteral("salesMomentum"))), Style::teal());
    QCOMPARE(labelTexts(body, QStringLiteral("playbookName")), QStringList{"Descubrimiento"});
    // Only criteria that are fully met count. With one met, one partial and one missing, the tally
    // is 1 of 3; the partial one adds nothing.
    QCOMPARE(labelTexts(body, QStringLiteral("playbookTally")), QStringList{"1 de 3 cumplidos"});

    const auto rows = body->findChildren<QWidget*>(QStringLiteral("playbookCriterion"));
    // A failed QCOMPARE leaves the test function, so rows[0] to rows[2] below are reached only
    // when there are three rows. The rows are expected in the order of playbookResults, which is
    // also the order of the table that follows.
    QCOMPARE(rows.size(), 3);
    const struct {
        QString status;
        QString symbol;
        QColor color;
    } expected[] = {{QStringLiteral("Cumplido"), QStringLiteral("checkmark.circle.fill"), ShellLook::green()},
                    {QStringLiteral("Parcial"), QStringLiteral("circle.lefthalf.filled"), ShellLook::orange()},
                    {QStringLiteral("Faltante"), QStringLiteral("xmark.circle"), ShellLook::red()}};
    for (int i = 0; i < 3; ++i) {
        QLabel* status = rows[i]->findChild<QLabel*>(QStringLiteral("playbookCriterionStatus"));
        QCOMPARE(status->text(), expected[i].status);
        QCOMPARE(textColor(status), expected[i].color);
        QCOMPARE(rows[i]->findChild<SalesSymbol*>()->symbol(), expected[i].symbol);
        // The symbol and the status label are checked against the same expected colour, so the two
        // cannot drift apart for any of the three statuses.
        QCOMPARE(rows[i]->findChild<SalesSymbol*>()->currentColor(), expected[i].color);
    }
    // An empty rationale is left out; the quote of the first criterion is there.
    QCOMPARE(labelTexts(body, QStringLiteral("playbookCriterionRationale")),
             (QStringList{"Lo dijo claramente.", "Se mencionó a la gerencia."}));
    QCOMPARE(labelTexts(rows[0], QStringLiteral("salesEvidenceQuote")), QStringList{"Perdemos pedidos cada semana"});

    QCOMPARE(labelTexts(body, QStringLiteral("playbookFieldValue")), (QStringList{"Planillas", "Sin evidencia suficiente"}));
    QVERIFY(labelTexts(body, QString()).contains(QStringLiteral("Campos extraídos")));

    // No empty section; the parts in their order, the caption last.
    QVERIFY(body->findChildren<SalesSignalSection*>().isEmpty());
    // The fixture has no signals, so the next step follows the playbook card directly. The two
    // text lists appear by their titles, as resultParts() names them.
    QCOMPARE(resultParts(body), (QStringList{"salesMomentumCard", "playbookAnalysisSection", "salesNextStep",
                                             "Información que falta", "Coaching", "salesAnalysisCaption"}));
    QCOMPARE(labelTexts(body, QStringLiteral("salesAnalysisCaption")),
             QStringList{"Evaluación cualitativa generada por nube-merivane. Revisa la evidencia antes de actuar."});
    // Names, rationales and quotes are data and could contain markup. Plain text makes a label
    // show it literally, and the check covers the headings as well, so a new label with Qt's
    // automatic format fails here.
    for (QLabel* label : body->findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

void SalesAnalysisTest::resultWithSignals()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    SalesAnalysis a;
    a.generator = QStringLiteral("g");
    // Each group gets exactly one signal. The groups are filled in an order that differs from the
    // one on screen: commitments are set first but shown last, so the expected order cannot come
    // from the order of assignment.
    auto signal = [](const QString& title) {
        return std::vector<SalesSignal>{SalesSignal{QUuid::createUuid(), title, QStringLiteral("detalle"), {}}};
    };
    a.commitments = signal(QStringLiteral("c"));
    a.pains = signal(QStringLiteral("p"));
    a.objections = signal(QStringLiteral("o"));
    a.competitors = signal(QStringLiteral("k"));
    a.buyingSignals = signal(QStringLiteral("b"));
    m.salesAnalysis = a;
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    // No playbook card, no next step, no lists: the five groups in their order between momentum and caption.
    QCOMPARE(resultParts(view.analysisSection()->body()),
             (QStringList{"salesMomentumCard", "Dolores", "Señales de compra", "Objeciones", "Competidores", "Compromisos",
                          "salesAnalysisCaption"}));
}

// A level is recognised by its text and its colour together. "good" takes its teal from Style, the
// other three take theirs from ShellLook.
void SalesAnalysisTest::momentum_data()
{
    QTest::addColumn<DealMomentum>("momentum");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("low") << DealMomentum::low << "IMPULSO BAJO" << ShellLook::red();
    QTest::newRow("medium") << DealMomentum::medium << "IMPULSO MEDIO" << ShellLook::orange();
    QTest::newRow("good") << DealMomentum::good << "IMPULSO BUENO" << Style::teal();
    QTest::newRow("strong") << DealMomentum::strong << "IMPULSO FUERTE" << ShellLook::green();
}

void SalesAnalysisTest::momentum()
{
    QFETCH(DealMomentum, momentum);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesAnalysis = fixtureAnalysis();
    // Only the momentum differs from the shared fixture, so a failing row points at the level and
    // not at other content. The section is built without the surrounding view, which this check
    // does not need.
    m.salesAnalysis->momentum = momentum;
    ViewLibrary lib({m});
    SalesAnalysisSection section(*lib.model, *lib.meeting(m.id));
    QLabel* label = section.body()->findChild<QLabel*>(QStringLiteral("salesMomentum"));
    QCOMPARE(label->text(), text);
    QCOMPARE(textColor(label), color);
    auto* card = section.body()->findChild<SalesFill*>(QStringLiteral("salesMomentumCard"));
    // The card is filled with the label's colour at 9 percent opacity. The expected colour goes
    // through setAlphaF() too, because QColor rounds the alpha when it stores it and a value made
    // another way might not compare equal.
    QColor fill = color;
    fill.setAlphaF(0.09);
    QCOMPARE(card->fillColor(), fill);
}

void SalesAnalysisTest::playbookCard()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesAnalysis = fixtureAnalysis();
    // Results and name are cleared but the two field values stay, and those alone keep the card.
    // It then falls back to the title "Playbook" and a tally of "0 de 0".
    m.salesAnalysis->playbookResults.clear();
    m.salesAnalysis->playbookName.clear();
    ViewLibrary lib({m});
    SalesAnalysisSection section(*lib.model, *lib.meeting(m.id));
    QWidget* card = section.body()->findChild<PlaybookAnalysisSection*>();
    QVERIFY(card);
    QCOMPARE(labelTexts(card, QStringLiteral("playbookName")), QStringList{"Playbook"});
    QCOMPARE(labelTexts(card, QStringLiteral("playbookTally")), QStringList{"0 de 0 cumplidos"});
    QCOMPARE(card->findChildren<SalesDivider*>().size(), 1);
    QCOMPARE(labelTexts(card, QStringLiteral("playbookFieldLabel")), (QStringList{"Herramienta actual", "Fecha de decisión"}));

    // Neither results nor fields: no card.
    Meeting bare = *lib.meeting(m.id);
    bare.salesAnalysis->fieldValues.clear();
    // The changed copy goes straight to the section and is not saved, so the test covers
    // setMeeting() alone. With the fields gone as well, the whole card disappears and the other
    // parts keep their order.
    section.setMeeting(bare);
    QVERIFY(!shownBody(&section)->findChild<PlaybookAnalysisSection*>());
    QCOMPARE(resultParts(section.body()), (QStringList{"salesMomentumCard", "salesNextStep", "Información que falta",
                                                       "Coaching", "salesAnalysisCaption"}));
}

void SalesAnalysisTest::emptyState()
{
    // Without an analysis the empty state shows, whatever the transcript or a running action.
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    ViewLibrary lib({m});
    // Marks this meeting as the one with a running action without starting a job. It is set before
    // the section is built, so the section meets the state in its constructor.
    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);
    SalesAnalysisSection section(*lib.model, *lib.meeting(m.id));
    QCOMPARE(section.body()->objectName(), QStringLiteral("salesAnalysisEmpty"));
    QCOMPARE(labelTexts(section.body(), QStringLiteral("salesAnalysisEmptyTitle")), QStringList{"Análisis comercial pendiente"});
    QVERIFY(labelTexts(section.body(), QString())
                .contains(QStringLiteral("Cuando exista una transcripción, Merivane puede analizarla sin inventar una "
                                         "probabilidad de cierre.")));
    QCOMPARE(section.analyzeButton()->text(), QStringLiteral("Analizar conversación"));
}

void SalesAnalysisTest::menu_data()
{
    QTest::addColumn<int>("chosen"); // -1 none, -2 an id of no playbook, else the built-in's index
    QTest::newRow("none chosen") << -1;
    QTest::newRow("first playbook") << 0;
    QTest::newRow("second playbook") << 1;
    // Here the meeting names a playbook that does not exist. The button then shows the same prompt
    // as with no choice, but "Sin playbook" is not checked, because an id is still set.
    QTest::newRow("stale id") << -2;
}

void SalesAnalysisTest::menu()
{
    QFETCH(int, chosen);
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    const std::vector<SalesPlaybook>& playbooks = SalesPlaybook::builtIns();
    // Two playbooks are needed: one data row picks index 1, and the test later triggers
    // actions[3], which is the second playbook.
    QVERIFY(playbooks.size() >= 2);
    if (chosen >= 0)
        m.salesPlaybookID = playbooks[size_t(chosen)].id;
    else if (chosen == -2)
        m.salesPlaybookID = QUuid::createUuid();
    ViewLibrary lib({m});
    // The menu stays usable while an action runs.
    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);
    SalesAnalysisSection section(*lib.model, *lib.meeting(m.id));
    QToolButton* button = section.playbookButton();
    QVERIFY(button->isEnabled());
    // The name is compared exactly as stored, which works as long as the built-in names contain no
    // "&". menuFollowsThePlaybooks() covers a name that does, where the sign is doubled.
    QCOMPARE(button->text(), chosen >= 0 ? playbooks[size_t(chosen)].name : QStringLiteral("Elegir playbook"));
    // Never cut short.
    QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    const QList<QAction*> actions = section.playbookMenu()->actions();
    // The two extra actions are "Sin playbook" and the separator after it. Playbook i is therefore
    // at i + 2: index 0 at actions[2], index 1 at actions[3].
    QCOMPARE(actions.size(), int(playbooks.size()) + 2);
    QCOMPARE(actions[0]->text(), QStringLiteral("Sin playbook"));
    QCOMPARE(actions[0]->isChecked(), chosen == -1);
    QVERIFY(actions[1]->isSeparator());
    for (size_t i = 0; i < playbooks.size(); ++i) {
        QAction* entry = actions[int(i) + 2];
        const bool checked = chosen == int(i);
        QVERIFY(entry->isCheckable());
        QVERIFY(entry->isEnabled());
        QCOMPARE(entry->isChecked(), checked);
        // The symbol and two spaces stand before the name only on entries that are not checked.
        // The checked entry shows the bare name, so its text changes when the choice moves.
        QCOMPARE(entry->text(), checked ? playbooks[i].name : playbooks[i].symbol + QStringLiteral("  ") + playbooks[i].name);
    }

    // A choice reaches the model.
    actions[3]->trigger();
    QCOMPARE(lib.meeting(m.id)->salesPlaybookID, std::optional(playbooks[1].id));
    actions[0]->trigger();
    // Choosing "Sin playbook" stores no id at all, which is the state of the "none chosen" row and
    // differs from an id that matches nothing.
    QCOMPARE(lib.meeting(m.id)->salesPlaybookID, std::nullopt);
}

void SalesAnalysisTest::menuFollowsThePlaybooks()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    SalesPlaybook mine;
    mine.id = QUuid::createUuid();
    mine.name = QStringLiteral("Renovación & upsell");
    mine.symbol = QStringLiteral("R");
    // The meeting refers to this playbook before the library has it, so the button first shows the
    // prompt. Creating the playbook makes the id valid without any change to the meeting's own
    // choice.
    m.salesPlaybookID = mine.id;
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    followMeeting(lib, view, m.id);
    SalesAnalysisSection* section = view.analysisSection();
    QCOMPARE(section->playbookButton()->text(), QStringLiteral("Elegir playbook"));

    lib.model->createSalesPlaybook(mine);
    // The actions are read after the playbook was created, since the list taken earlier would lack
    // it. The new playbook is expected at the end and already checked.
    const QList<QAction*> actions = section->playbookMenu()->actions();
    QCOMPARE(actions.size(), int(lib.model->salesPlaybooks().size()) + 2);
    QAction* last = actions.last();
    QVERIFY(last->isChecked());
    // "&" is shown as itself, not as a shortcut mark.
    QCOMPARE(last->text(), QStringLiteral("Renovación && upsell"));
    QCOMPARE(section->playbookButton()->text(), QStringLiteral("Renovación && upsell"));
}

void SalesAnalysisTest::anotherPlaybookRemovesTheAnalysis()
{
    const std::vector<SalesPlaybook>& playbooks = SalesPlaybook::builtIns();
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesPlaybookID = playbooks[0].id;
    // The analysis records the same playbook id that the meeting has chosen. That match is what
    // lets the first choice below keep the analysis.
    m.salesAnalysis = fixtureAnalysis(playbooks[0].id);
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    followMeeting(lib, view, m.id);
    SalesAnalysisSection* section = view.analysisSection();
    // Reads the menu again on each call, because a choice may rebuild it and leave older action
    // pointers behind. The 2 skips "Sin playbook" and the separator.
    auto entry = [&](int index) { return section->playbookMenu()->actions()[index + 2]; };

    // The playbook the analysis was made with keeps it.
    entry(0)->trigger();
    QCOMPARE(shownBody(section)->objectName(), QStringLiteral("salesAnalysisResult"));

    // The new id differs from the one the analysis was made with, so the model removes the stored
    // analysis. followMeeting() then carries the new value to the view, which is why the body
    // changes as well.
    entry(1)->trigger();
    QVERIFY(!lib.meeting(m.id)->salesAnalysis);
    QCOMPARE(shownBody(section)->objectName(), QStringLiteral("salesAnalysisEmpty"));
    QCOMPARE(section->analyzeButton()->text(), QStringLiteral("Analizar conversación"));
    QVERIFY(entry(1)->isChecked());
    QCOMPARE(section->playbookButton()->text(), playbooks[1].name);

    // Choosing the first one back does not bring it back.
    entry(0)->trigger();
    // The analysis was deleted from the meeting and not merely hidden, so choosing its old
    // playbook again finds nothing to show.
    QVERIFY(!lib.meeting(m.id)->salesAnalysis);
    QCOMPARE(shownBody(section)->objectName(), QStringLiteral("salesAnalysisEmpty"));
    QCOMPARE(section->playbookButton()->text(), playbooks[0].name);
}

void SalesAnalysisTest::analyzeButton_data()
{
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<int>("segments");
    QTest::addColumn<QString>("running"); // "", "this" or "other"
    QTest::addColumn<bool>("enabled");
    QTest::newRow("no transcript") << "" << 0 << "" << false;
    QTest::newRow("segments only") << "" << 2 << "" << true;
    QTest::newRow("text only") << "[Yo] Hola" << 0 << "" << true;
    // The transcript is not trimmed: a single space counts as text and enables the button. The
    // research form differs here, as blanks in its fields count as empty.
    QTest::newRow("a space of text") << " " << 0 << "" << true;
    QTest::newRow("research for this meeting runs") << "[Yo] Hola" << 2 << "this" << false;
    // The model has one slot for sales work, shared by all meetings, so a job for another meeting
    // disables the button here too.
    QTest::newRow("research for another meeting runs") << "[Yo] Hola" << 2 << "other" << false;
}

void SalesAnalysisTest::analyzeButton()
{
    QFETCH(QString, transcript);
    QFETCH(int, segments);
    QFETCH(QString, running);
    QFETCH(bool, enabled);
    Meeting m = testMeeting(QStringLiteral("Demo"), at(0));
    m.transcript = transcript;
    std::vector<TranscriptSegment> made;
    for (int i = 0; i < segments; ++i)
        made.push_back(TranscriptSegment{QUuid::createUuid(), TranscriptSpeaker::me, QStringLiteral("Hola"), i * 5.0, 5, 0.9f});
    m.transcriptSegments = made;
    const Meeting other = testMeeting(QStringLiteral("Otra"), at(100));
    ViewLibrary lib({m, other});
    if (running == QLatin1String("this"))
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);
    else if (running == QLatin1String("other"))
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(other.id);
    // The id and the stage are set before the view exists, so the view has to read the state when
    // it is built. No change signal reaches it at that point.
    AppModelTestAccess(*lib.model).setSalesIntelligenceStage(running.isEmpty() ? QString() : QStringLiteral("Investigando fuentes públicas"));
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QPushButton* button = view.analysisSection()->analyzeButton();
    QCOMPARE(button->isEnabled(), enabled);
    QCOMPARE(button->text(), QStringLiteral("Analizar conversación"));
    QCOMPARE(view.analysisSection()->body()->objectName(), QStringLiteral("salesAnalysisEmpty"));
    if (!running.isEmpty()) {
        // The slot is freed while the view is alive, so the button has to follow the model's
        // change. Both rows with a running job have a transcript, which means the slot was the
        // only thing keeping it disabled.
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(std::nullopt);
        QVERIFY(button->isEnabled());
    }
}

void SalesAnalysisTest::analyzeStartsTheModel()
{
    const Meeting m = transcribed(QStringLiteral("Demo"), 0);
    ViewLibrary lib({m});
    lib.model->setAccessToken(QStringLiteral("token"));
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.resize(690, 900);
    view.show();
    ViewTest::click(view.analysisSection()->analyzeButton());
    // Checked right after the click without waiting: the model must have taken the slot by then,
    // so that a second press finds the button disabled.
    QCOMPARE(lib.model->salesIntelligenceMeetingID(), std::optional(m.id));
    QCOMPARE(lib.model->salesIntelligenceStage(), QStringLiteral("Analizando señales y evidencia"));
    QVERIFY(!view.analysisSection()->analyzeButton()->isEnabled());
    QVERIFY(!view.runningStrip()->isHidden());
    // The menu stays usable meanwhile.
    QVERIFY(view.analysisSection()->playbookButton()->isEnabled());
    // The cloud here refuses; the job ends and the button comes back.
    QTRY_VERIFY_WITH_TIMEOUT(!lib.model->salesIntelligenceMeetingID(), 20000);
    QVERIFY(view.analysisSection()->analyzeButton()->isEnabled());
}

void SalesAnalysisTest::resultRebuiltOnlyWhenTheAnalysisChanges()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesAnalysis = fixtureAnalysis();
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    followMeeting(lib, view, m.id);
    SalesAnalysisSection* section = view.analysisSection();
    // The count is read after construction and compared relatively, because building the view
    // already builds the body. Only what happens from here on matters.
    const int builds = section->bodyBuilds();
    // A new title and a new favourite mark both change the meeting, and followMeeting() passes
    // such values on to the view. The analysis inside them is equal, so the body with its widgets
    // has to stay as it is.
    lib.model->saveTitle(QStringLiteral("Otro título"), m.id);
    lib.model->toggleFavorite(m.id);
    QCOMPARE(section->bodyBuilds(), builds);

    Meeting changed = *lib.meeting(m.id);
    changed.salesAnalysis->momentum = DealMomentum::strong;
    lib.model->saveMeeting(changed);
    // Exactly one more build. A larger number would mean that one save rebuilds the body several
    // times.
    QCOMPARE(section->bodyBuilds(), builds + 1);
    QCOMPARE(labelTexts(shownBody(section), QStringLiteral("salesMomentum")), QStringList{"IMPULSO FUERTE"});
}

void SalesAnalysisTest::criterionQuoteSeeksTheSharedPlayer()
{
    Meeting m = transcribed(QStringLiteral("Demo"), 0);
    m.salesAnalysis = fixtureAnalysis();
    // Adds a third place with a quote, at 200 seconds. Criterion, field and signal now each have a
    // time of their own, so each click below has a distinct result.
    m.salesAnalysis->pains = {SalesSignal{QUuid::createUuid(), QStringLiteral("Pedidos perdidos"), QString(),
                                          {quote(QStringLiteral("Cada semana"), 200.0)}}};
    ViewLibrary lib({m});
    lib.model->selectMeeting(m.id, false);
    MeetingPlayback& player = lib.model->audioPlayer();
    // Selecting the meeting loaded the shared player. The length is checked first, since a seek to
    // 200 would be cut short in a player without a duration.
    QCOMPARE(player.duration(), 3600.0);
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.resize(690, 1600);
    view.show();
    QWidget* body = view.analysisSection()->body();

    // Takes the first time button found anywhere below root. Each root passed in holds one quote,
    // so there is no doubt about which one it is.
    auto timeIn = [](QWidget* root) { return root->findChild<QToolButton*>(QStringLiteral("salesEvidenceTime")); };
    ViewTest::click(timeIn(body->findChildren<QWidget*>(QStringLiteral("playbookCriterion"))[0]));
    QCOMPARE(player.currentTime(), 75.0);
    ViewTest::click(timeIn(body->findChildren<QWidget*>(QStringLiteral("playbookField"))[0]));
    QCOMPARE(player.currentTime(), 130.0);
    ViewTest::click(timeIn(body->findChild<SalesSignalSection*>()));
    QCOMPARE(player.currentTime(), 200.0);
    // Three seeks in a row have moved the position, and none of them has started playback.
    QVERIFY(!player.isPlaying());
}

void SalesAnalysisTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("withResult");
    QTest::newRow("result light") << false << true;
    QTest::newRow("result dark") << true << true;
    QTest::newRow("empty light") << false << false;
    QTest::newRow("empty dark") << true << false;
}

void SalesAnalysisTest::pictures()
{
    QFETCH(bool, dark);
    QFETCH(bool, withResult);
    UiTest::applyLook(dark);
    Meeting m = transcribed(QStringLiteral("Demo con Acme"), 0);
    m.salesPlaybookID = SalesPlaybook::builtIns()[0].id;
    if (withResult) {
        m.salesAnalysis = fixtureAnalysis(m.salesPlaybookID);
        m.salesAnalysis->objections = {SalesSignal{
            QUuid::createUuid(), QStringLiteral("Precio alto"), QStringLiteral("Compararon con la herramienta actual."),
            {quote(QStringLiteral("Es más caro que lo que usamos hoy"), 1310.0)}}};
        // This signal has neither detail nor quotes, so the picture shows a bare entry as well as
        // the full one above.
        m.salesAnalysis->commitments = {SalesSignal{QUuid::createUuid(), QStringLiteral("Enviar propuesta"), QString(), {}}};
    }
    ViewLibrary lib({m});
    QScrollArea frame;
    frame.setWidgetResizable(true);
    // The scroll area takes ownership of the section in setWidget(), hence the plain new. The
    // frame is declared after lib and so is destroyed first, while the model that the section uses
    // still exists.
    auto* section = new SalesAnalysisSection(*lib.model, *lib.meeting(m.id));
    section->setContentsMargins(22, 16, 22, 16);
    frame.setWidget(section);
    frame.resize(690, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The height is known only after the section was laid out at this width, so the frame is shown
    // first and resized afterwards. It then holds the section at its full preferred height.
    frame.resize(690, section->sizeHint().height() + 4);
    ViewTest::drainEvents();
    const QString name = QStringLiteral("sales-analysis-%1-%2").arg(withResult ? "result" : "empty", dark ? "dark" : "light");
    QVERIFY(UiTest::savePicture(*section, name));
    // The look applies to the whole application, so it is set back to light before the next row or
    // test runs.
    UiTest::applyLook(false);
}

QTEST_MAIN(SalesAnalysisTest)
#include "tst_sales_analysis.moc"
