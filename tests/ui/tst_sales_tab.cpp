// The sales tab over a real library: how the research form is seeded, the local
// memory, the running strip, the research button and the brief's card with its
// links, and the shared lists of quotes and texts.
#include "AppTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "app/MeetingPlayback.h"
#include "kit/ListPage.h"
#include "kit/ShellLook.h"
#include "meeting/SalesIntelligenceView.h"
#include "sales/SalesAnalysisSection.h"
#include "sales/SalesLists.h"
#include "sales/SalesResearchSection.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {
// Offsets may be negative: at(-100) is earlier than at(0). The memory tests use the offsets to fix
// which meeting is newer.
Timestamp at(double seconds) { return Timestamp::fromReferenceSeconds(800000000.0 + seconds); }

Participant participant(const QString& name, std::optional<QString> company = std::nullopt,
                   std::optional<QString> email = std::nullopt)
{
    // The order changes here: this helper takes the company before the e-mail, while Participant
    // stores the e-mail first. Swapping the two moves would compile without an error, as both are
    // optional strings.
    return Participant{QUuid::createUuid(), name, std::move(email), std::move(company)};
}

// Sets only the three texts the form is seeded from, plus fixed values for the rest. Facts,
// questions and sources stay empty; fullBrief() adds them.
MeetingResearchBrief brief(const QString& personName, const QString& companyName, const QString& website)
{
    MeetingResearchBrief b;
    b.personName = personName;
    b.companyName = companyName;
    b.website = website;
    b.summary = QStringLiteral("Resumen del contexto.");
    b.researchedAt = at(0);
    b.generator = QStringLiteral("merivane-research");
    return b;
}

Meeting meetingAt(const QString& title, double start, std::vector<Participant> participants = {})
{
    Meeting m = testMeeting(title, at(start));
    m.participants = std::move(participants);
    return m;
}

// Unlike allTexts(), this one also returns hidden labels, so a match proves that a text was set
// and not that it is shown. Visibility is checked separately where it matters.
QStringList labelTexts(QWidget* root, const QString& objectName)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>(objectName))
        out << label->text();
    return out;
}

// The texts of the labels under `root`, in creation order, for looking a text up.
QStringList allTexts(QWidget* root)
{
    // Hidden labels are left out, so an exact comparison tells what a reader would see.
    // briefCard() uses this to prove that a fact shows its claim and nothing more.
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (!label->isHidden())
            out << label->text();
    return out;
}

// The title is read from the text of the row button itself, while the date, the counts and the
// next step are separate labels inside it.
QStringList memoryTitles(const SalesIntelligenceView& view)
{
    QStringList out;
    // Rows being replaced are hidden until they are deleted.
    for (QAbstractButton* row : view.localMemorySection()->findChildren<QAbstractButton*>(QStringLiteral("salesMemoryRow")))
        if (!row->isHidden())
            out << row->text();
    return out;
}

int shownDividers(const SalesIntelligenceView& view)
{
    // The same rule as in memoryTitles(): dividers hidden while they wait to be deleted do not
    // count. Otherwise a rebuilt list would report the old and the new ones together.
    int n = 0;
    for (SalesDivider* d : view.localMemorySection()->findChildren<SalesDivider*>())
        n += d->isHidden() ? 0 : 1;
    return n;
}

// A meeting of two hours whose player is loaded, so that times can be sought.
struct PlayerLibrary {
    // The order of the members matters: the library is initialised from this meeting, so the
    // meeting must be declared first. Its length of 7200 seconds is long enough for the clock row
    // at 3600.
    Meeting meeting = [] {
        Meeting m = testMeeting(QStringLiteral("Grabada"), at(0));
        m.endedAt = m.startedAt.addingSeconds(7200);
        return m;
    }();
    ViewLibrary lib{{meeting}};
    // Selecting the meeting is what loads the player. It happens in the constructor, so each test
    // gets a player that can already seek.
    PlayerLibrary() { lib.model->selectMeeting(meeting.id, false); }
    // The player belongs to the library's model, so the reference is valid only as long as the
    // fixture. Widgets built on it are declared after the fixture and are destroyed before it.
    MeetingPlayback& player() { return lib.model->audioPlayer(); }
};
} // namespace

// Tests that only read state build the view without showing it. Those that click on it, apart from
// the tests of the small lists, give it a size first so the target has a place in the layout.
class SalesTabTest : public QObject {
    Q_OBJECT
private slots:
    // Fixes the default locale before the first test, so that dates do not take the format of the
    // machine's own settings.
    void initTestCase() { QLocale::setDefault(QLocale(QStringLiteral("es_CL"))); }
    void seeding_data();
    void seeding();
    void blankPersonIsIgnoredByTheMemory();
    void memoryListsTheLatestFive();
    void memoryRowTexts();
    void memoryFollowsTypingAndTheLibrary();
    void memoryRowSelectsTheMeeting();
    void runningStrip();
    void researchButton_data();
    void researchButton();
    void researchStartsFromTheButtonOnly();
    void briefCard();
    void briefLinksOpenOnlyWebAddresses();
    void briefWithOnlyASummary();
    void sourceNames_data();
    void sourceNames();
    void clock_data();
    void clock();
    void tapSeeksWithoutPlaying();
    void listsShowWhatTheyHold();
    void tabFromTheDetailScreen();
    void pictures_data();
    void pictures();
};

void SalesTabTest::seeding_data()
{
    QTest::addColumn<bool>("hasBrief");
    QTest::addColumn<QString>("briefPerson");
    QTest::addColumn<QString>("briefCompany");
    QTest::addColumn<QString>("briefSite");
    // "name" or "name|company"
    QTest::addColumn<QStringList>("participants");
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("website");

    // Brief and participant disagree in this row, so the result shows which one is preferred: the
    // brief, for each of the fields.
    QTest::newRow("brief wins") << true << "Ana" << "Acme" << "acme.cl" << QStringList{"Beto|Beta"} << "Ana" << "Acme"
                                << "acme.cl";
    // Only an empty text makes the form fall back to the participant. Three spaces are not empty
    // and are kept, even though the search later treats them as blank.
    QTest::newRow("brief person of spaces is kept") << true << "   " << "Acme" << "" << QStringList{"Beto|Beta"} << "   "
                                                    << "Acme" << "";
    // The fallback works field by field. Person and company come from the participant, while the
    // site still comes from the brief.
    QTest::newRow("empty brief texts fall back to the first participant")
        << true << "" << "" << "acme.cl" << QStringList{"Beto|Beta"} << "Beto" << "Beta" << "acme.cl";
    // Only the first participant is looked at. Beto has no company, so the field stays empty even
    // though Carla, who comes later, has "Gamma".
    QTest::newRow("first participant without company, later one with")
        << true << "" << "" << "" << QStringList{"Beto", "Carla|Gamma"} << "Beto" << "" << "";
    QTest::newRow("no brief: no site") << false << "" << "" << "" << QStringList{"Beto|Beta"} << "Beto" << "Beta" << "";
    QTest::newRow("nothing at all") << false << "" << "" << "" << QStringList{} << "" << "" << "";
}

void SalesTabTest::seeding()
{
    QFETCH(bool, hasBrief);
    QFETCH(QString, briefPerson);
    QFETCH(QString, briefCompany);
    QFETCH(QString, briefSite);
    QFETCH(QStringList, participants);
    QFETCH(QString, person);
    QFETCH(QString, company);
    QFETCH(QString, website);

    Meeting m = meetingAt(QStringLiteral("Demo"), 0);
    if (hasBrief)
        m.researchBrief = brief(briefPerson, briefCompany, briefSite);
    for (const QString& p : participants) {
        // "Beto|Beta" splits into a name and a company. "Beto" gives one part, and the company is
        // then unset and not an empty text.
        const QStringList parts = p.split(QLatin1Char('|'));
        m.participants.push_back(participant(parts[0], parts.size() > 1 ? std::optional(parts[1]) : std::nullopt));
    }
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QCOMPARE(view.personName(), person);
    QCOMPARE(view.companyName(), company);
    QCOMPARE(view.website(), website);
    // The fields are compared as well as the view's own values, so the test also fails if a text
    // is stored but not put on screen.
    QCOMPARE(view.researchSection()->personField()->text(), person);
    QCOMPARE(view.researchSection()->companyField()->text(), company);
    QCOMPARE(view.researchSection()->websiteField()->text(), website);

    // A new value of the meeting (a new brief) leaves the texts alone.
    Meeting changed = *lib.meeting(m.id);
    changed.researchBrief = brief(QStringLiteral("Otra"), QStringLiteral("Otra S.A."), QStringLiteral("otra.cl"));
    // setMeeting() must not seed the form again. The meeting is replaced whenever something in it
    // changes, and a second seeding would overwrite what the user is typing.
    view.setMeeting(changed);
    QCOMPARE(view.personName(), person);
    QCOMPARE(view.companyName(), company);
    QCOMPARE(view.website(), website);
}

void SalesTabTest::blankPersonIsIgnoredByTheMemory()
{
    // Every other meeting's participant has a space in the name: a person text of
    // spaces must not match them.
    Meeting m = meetingAt(QStringLiteral("Demo"), 0, {participant(QStringLiteral("Beto Díaz"))});
    // The company is empty here and the participant has none, so the person text is the only thing
    // the search could use.
    m.researchBrief = brief(QStringLiteral("   "), QString(), QString());
    const Meeting other = meetingAt(QStringLiteral("Otra"), -100, {participant(QStringLiteral("Ana Pérez"))});
    ViewLibrary lib({m, other});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    // Makes sure that the spaces really reached the form. If seeding had dropped them, the empty
    // history below would prove nothing about how blanks are treated.
    QCOMPARE(view.personName(), QStringLiteral("   "));
    QVERIFY(view.localHistory().empty());
    QVERIFY(view.localMemorySection()->isHidden());
    // The divider is not part of the memory section, so hiding the section does not hide it. It
    // has to be hidden on its own, or a stray line would be left in the tab.
    QVERIFY(ViewTest::findNamed<QWidget>(&view, QStringLiteral("salesLocalMemoryDivider"))->isHidden());
}

void SalesTabTest::memoryListsTheLatestFive()
{
    // The open meeting matches its own company and is the newest of all. It must still be missing
    // from its own history.
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 10000, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    std::vector<Meeting> all{m};
    // Seven matches at 100 to 700 seconds, two more than the list shows. The company is in
    // capitals, so the match has to ignore case. The people are named P1 to P7, so only the
    // company can connect them.
    for (int i = 1; i <= 7; ++i)
        all.push_back(meetingAt(QStringLiteral("Acme %1").arg(i), i * 100, {participant(QStringLiteral("P%1").arg(i), QStringLiteral("ACME"))}));
    // Matches in both person and company, and at 9000 seconds it would be first in the list. Only
    // the archive flag keeps it out.
    Meeting archived = meetingAt(QStringLiteral("Archivada"), 9000, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    archived.isArchived = true;
    all.push_back(archived);
    // Newer than the seven matches but related by neither name nor company. It would show up if
    // the search returned recent meetings without filtering.
    all.push_back(meetingAt(QStringLiteral("Sin relación"), 9500, {participant(QStringLiteral("Zoe"), QStringLiteral("Zeta"))}));
    ViewLibrary lib(all);

    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    // Newest first and cut off after five: 7 down to 3 remain, while 2 and 1 are dropped. The
    // order is the reverse of the order in which the meetings were added.
    QCOMPARE(memoryTitles(view), (QStringList{"Acme 7", "Acme 6", "Acme 5", "Acme 4", "Acme 3"}));
    QVERIFY(!view.localMemorySection()->isHidden());
    QVERIFY(!ViewTest::findNamed<QWidget>(&view, QStringLiteral("salesLocalMemoryDivider"))->isHidden());
    // A divider between rows, none after the last.
    QCOMPARE(shownDividers(view), 4);
    // The heading reads as on this desktop.
    QVERIFY(allTexts(&view).contains(QStringLiteral("Conversaciones anteriores relacionadas, sin enviar datos fuera de este equipo.")));
}

void SalesTabTest::memoryRowTexts()
{
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 10000, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    Meeting withAll = meetingAt(QStringLiteral("Con todo"), 500, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    withAll.summary = MeetingSummary{};
    withAll.summary->decisions = {QStringLiteral("Precio fijado")};
    // One open action item and one finished. The row must say "1 pendientes", which shows that
    // finished items are not counted.
    withAll.summary->actionItems = {ActionItem{QUuid::createUuid(), QStringLiteral("Enviar"), std::nullopt, std::nullopt, false},
                                    ActionItem{QUuid::createUuid(), QStringLiteral("Hecha"), std::nullopt, std::nullopt, true}};
    withAll.salesAnalysis = SalesAnalysis{};
    withAll.salesAnalysis->recommendedNextStep = QStringLiteral("Agendar demo técnica");
    // This meeting has no summary at all, so both counts must read 0 instead of being left out.
    Meeting bare = meetingAt(QStringLiteral("Sin notas"), 400, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    bare.salesAnalysis = SalesAnalysis{}; // an empty next step shows nothing
    ViewLibrary lib({m, withAll, bare});

    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QCOMPARE(memoryTitles(view), (QStringList{"Con todo", "Sin notas"}));
    const auto rows = view.localMemorySection()->findChildren<QAbstractButton*>(QStringLiteral("salesMemoryRow"));
    QVERIFY(!rows[0]->findChild<QWidget*>(QStringLiteral("salesMemoryNextStep"))->isHidden());
    QVERIFY(allTexts(rows[0]).contains(QStringLiteral("1 decisiones")));
    QVERIFY(allTexts(rows[0]).contains(QStringLiteral("1 pendientes")));
    QCOMPARE(labelTexts(rows[0], QStringLiteral("salesMemoryNextStepText")), QStringList{"Agendar demo técnica"});
    QVERIFY(allTexts(rows[1]).contains(QStringLiteral("0 decisiones")));
    QVERIFY(allTexts(rows[1]).contains(QStringLiteral("0 pendientes")));
    // The next step widget exists in both rows and is only hidden here, so findChild() finds it
    // and its state can be asked for.
    QVERIFY(rows[1]->findChild<QWidget*>(QStringLiteral("salesMemoryNextStep"))->isHidden());
    // The expected date comes from the same function the list pages use. The test thus requires
    // the same format in both places without spelling the format out.
    QCOMPARE(labelTexts(rows[0], QStringLiteral("salesMemoryDate")), QStringList{ListPage::abbreviatedDate(withAll.startedAt)});
    // One row less than two dividers: exactly one between them.
    QCOMPARE(shownDividers(view), 1);
}

void SalesTabTest::memoryFollowsTypingAndTheLibrary()
{
    // No participants and no brief, so the form starts empty and there is nothing to search for.
    // The section is hidden until something is typed.
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 10000);
    // The company is unset and the e-mail is in capitals, so only a match inside the e-mail that
    // ignores case can find this meeting.
    const Meeting earlier =
        meetingAt(QStringLiteral("Acme antes"), 100, {participant(QStringLiteral("Ana"), std::nullopt, QStringLiteral("ANA@ACME.CL"))});
    ViewLibrary lib({m, earlier});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QVERIFY(view.localMemorySection()->isHidden());
    // The count is read after construction, since building the view may already have searched.
    // Only the searches caused by typing are of interest.
    const int start = view.localHistoryQueries();

    // Typing a company, in lower case, shows the meeting whose e-mail holds it in capitals.
    QLineEdit* company = view.researchSection()->companyField();
    company->setFocus();
    QTest::keyClicks(company, QStringLiteral("acme"));
    QCOMPARE(memoryTitles(view), QStringList{"Acme antes"});
    QVERIFY(!view.localMemorySection()->isHidden());
    // Once per keystroke, not per row or drawing.
    QCOMPARE(view.localHistoryQueries(), start + 4);

    // A meeting the library gains shows without any typing.
    lib.model->saveMeeting(meetingAt(QStringLiteral("Acme nueva"), 200, {participant(QStringLiteral("Beto"), QStringLiteral("Acme"))}));
    // Nothing passes the meeting on to the view in this test, so the view itself has to listen to
    // the library. The new meeting at 200 seconds goes above the one at 100.
    QCOMPARE(memoryTitles(view), (QStringList{"Acme nueva", "Acme antes"}));

    // Blanking the field hides the section and its divider.
    company->setText(QStringLiteral("  \n"));
    // Spaces and a line break count as blank, so the section disappears. An untrimmed text would
    // still have been searched for.
    QVERIFY(view.localMemorySection()->isHidden());
    QVERIFY(ViewTest::findNamed<QWidget>(&view, QStringLiteral("salesLocalMemoryDivider"))->isHidden());
}

void SalesTabTest::memoryRowSelectsTheMeeting()
{
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 10000, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    const Meeting earlier = meetingAt(QStringLiteral("Antes"), 100, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    ViewLibrary lib({m, earlier});
    // The destination and the open search are set to the opposite of what is expected. Without
    // that, the checks at the end could pass even if the click changed neither.
    lib.model->setSelectedDestination(SidebarDestination::home());
    lib.model->setIsSearchPresented(true);
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.resize(690, 900);
    view.show();
    auto* row = view.localMemorySection()->findChild<QAbstractButton*>(QStringLiteral("salesMemoryRow"));
    QVERIFY(row);
    // A click on the empty space between the texts counts too.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() - 3));
    // Waits for the selection, as the click may be handled through the event loop. The two checks
    // after it need no wait of their own, because they belong to the same change.
    QTRY_COMPARE(lib.model->selectedMeetingID(), std::optional(earlier.id));
    QCOMPARE(lib.model->selectedDestination(), std::optional(SidebarDestination::meetings()));
    QVERIFY(!lib.model->isSearchPresented());
}

void SalesTabTest::runningStrip()
{
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 0);
    const Meeting other = meetingAt(QStringLiteral("Otra"), 100);
    ViewLibrary lib({m, other});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QVERIFY(view.runningStrip()->isHidden());

    // The stage is set before the id, so a text is already present when the strip has to decide. A
    // job for another meeting must not show it here.
    AppModelTestAccess(*lib.model).setSalesIntelligenceStage(QStringLiteral("Investigando fuentes públicas"));
    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(other.id);
    QVERIFY(view.runningStrip()->isHidden());

    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);
    QVERIFY(!view.runningStrip()->isHidden());
    QCOMPARE(labelTexts(view.runningStrip(), QStringLiteral("salesRunningStage")), QStringList{"Investigando fuentes públicas"});
    // Only the stage changes while the same meeting stays busy, so the label has to follow the
    // stage on its own.
    AppModelTestAccess(*lib.model).setSalesIntelligenceStage(QStringLiteral("Analizando señales y evidencia"));
    QCOMPARE(labelTexts(view.runningStrip(), QStringLiteral("salesRunningStage")), QStringList{"Analizando señales y evidencia"});

    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(std::nullopt);
    // The stage text is still set at this point. The strip is hidden because no meeting holds the
    // slot, and not because there is nothing to write.
    QVERIFY(view.runningStrip()->isHidden());
}

void SalesTabTest::researchButton_data()
{
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("running"); // "", "this" or "other"
    QTest::addColumn<bool>("enabled");

    QTest::newRow("all blank") << "" << "" << "" << "" << false;
    // Spaces, a tab and a line break in three fields. Each field is trimmed before it is judged,
    // so the form counts as empty.
    QTest::newRow("spaces and line breaks only") << " \n" << "\t " << "  " << "" << false;
    // One filled field is enough, whichever it is. This row and the next two each fill a different
    // one.
    QTest::newRow("only the site") << "" << "" << "acme.cl" << "" << true;
    QTest::newRow("only the company") << "" << "Acme" << "" << "" << true;
    QTest::newRow("spaces around a name") << "  Ana  " << "" << "" << "" << true;
    QTest::newRow("an action for this meeting runs") << "Ana" << "Acme" << "acme.cl" << "this" << false;
    // The slot is shared, so work on another meeting disables this button as well. The strip is
    // stricter and appears only for its own meeting.
    QTest::newRow("another meeting's action runs") << "Ana" << "Acme" << "acme.cl" << "other" << false;
}

void SalesTabTest::researchButton()
{
    QFETCH(QString, person);
    QFETCH(QString, company);
    QFETCH(QString, site);
    QFETCH(QString, running);
    QFETCH(bool, enabled);

    const Meeting m = meetingAt(QStringLiteral("Hoy"), 0);
    const Meeting other = meetingAt(QStringLiteral("Otra"), 100);
    ViewLibrary lib({m, other});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.resize(690, 900);
    view.show();
    SalesResearchSection* research = view.researchSection();
    // The texts are set after the view was built, so they replace the seeded values in the same
    // way as typing. The button has to follow each change.
    research->personField()->setText(person);
    research->companyField()->setText(company);
    research->websiteField()->setText(site);
    if (running == QLatin1String("this"))
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);
    else if (running == QLatin1String("other"))
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(other.id);
    QCOMPARE(research->researchButton()->isEnabled(), enabled);
    QCOMPARE(research->researchButton()->text(), QStringLiteral("Investigar con fuentes"));

    if (!running.isEmpty()) {
        // It comes back when the model frees the slot.
        AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(std::nullopt);
        // Both rows with a running job have filled fields, so the button can be enabled as soon as
        // the slot is free. These rows end here, as they are not about starting a job.
        QVERIFY(research->researchButton()->isEnabled());
        return;
    }
    if (!enabled)
        return;
    // The press reaches the model, which takes the job for this meeting.
    lib.model->setAccessToken(QStringLiteral("token"));
    ViewTest::click(research->researchButton());
    // Read directly after the click: the slot must already be taken. This is what stops a second
    // press from starting another job.
    QCOMPARE(lib.model->salesIntelligenceMeetingID(), std::optional(m.id));
    QCOMPARE(lib.model->salesIntelligenceStage(), QStringLiteral("Investigando fuentes públicas"));
    QVERIFY(!lib.model->noticeMessage());
    QVERIFY(!research->researchButton()->isEnabled());
    // The strip and the button follow the same slot in the model, so one appears at the moment the
    // other is disabled.
    QVERIFY(!view.runningStrip()->isHidden());
    // The form keeps its texts as typed.
    QCOMPARE(view.personName(), person);
    // The cloud here refuses; the job ends and the button comes back.
    QTRY_VERIFY_WITH_TIMEOUT(!lib.model->salesIntelligenceMeetingID(), 20000);
    // The fields still hold their texts after the failed job, so freeing the slot is enough to
    // allow another attempt.
    QVERIFY(research->researchButton()->isEnabled());
    QVERIFY(view.runningStrip()->isHidden());
}

void SalesTabTest::researchStartsFromTheButtonOnly()
{
    // The participant fills person and company, so the button is enabled. Return would therefore
    // have something to start if a field passed it on.
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 0, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.show();
    for (QLineEdit* field : {view.researchSection()->personField(), view.researchSection()->companyField(),
                             view.researchSection()->websiteField()}) {
        field->setFocus();
        // Return and Enter are two different keys in Qt, the second one on the number pad. A field
        // could react to one and not to the other, so both are sent to each field.
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter);
    }
    // Gives a start that was only queued the chance to happen. Without this, the checks below
    // could pass too early.
    ViewTest::drainEvents();
    QVERIFY(!lib.model->salesIntelligenceMeetingID());
    QVERIFY(!lib.model->noticeMessage());
    QVERIFY(!view.researchSection()->websiteField()->placeholderText().isEmpty());
    QCOMPARE(view.researchSection()->personField()->placeholderText(), QStringLiteral("Persona"));
    QCOMPARE(view.researchSection()->companyField()->placeholderText(), QStringLiteral("Empresa"));
}

namespace {
ResearchFact fact(const QString& claim, ResearchFact::Kind kind, QStringList urls = {})
{
    return ResearchFact{QUuid::createUuid(), claim, kind, std::move(urls)};
}

// Five facts cover the cases of the card: sourced with two links, inferred with one, inferred with
// none, sourced with none, and sourced with addresses that are not web pages. The sources cover
// title, host and plain address in the same way. The tests use fixed positions in both lists, so
// new entries belong at the end.
MeetingResearchBrief fullBrief()
{
    MeetingResearchBrief b = brief(QStringLiteral("Ana Pérez"), QStringLiteral("Acme"), QStringLiteral("acme.cl"));
    b.summary = QStringLiteral("Acme vende <b>repuestos</b> industriales en Chile.");
    b.facts = {
        fact(QStringLiteral("Acme abrió una sucursal en Antofagasta."), ResearchFact::Kind::sourced,
             {QStringLiteral("https://noticias.example.com/acme"), QStringLiteral("http://acme.example.cl/prensa")}),
        fact(QStringLiteral("Podrían necesitar integración con su ERP."), ResearchFact::Kind::inference,
             {QStringLiteral("https://blog.example.org/erp")}),
        fact(QStringLiteral("Ana lidera compras hace poco."), ResearchFact::Kind::inference),
        fact(QStringLiteral("Tiene 200 empleados."), ResearchFact::Kind::sourced),
        fact(QStringLiteral("Un enlace dudoso."), ResearchFact::Kind::sourced,
             {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)")}),
    };
    b.suggestedQuestions = {QStringLiteral("¿Quién aprueba el presupuesto?"), QStringLiteral("¿Qué ERP usan?")};
    b.sources = {
        ResearchSource{QUuid::createUuid(), QStringLiteral("Noticias Acme"), QStringLiteral("https://noticias.example.com/acme")},
        ResearchSource{QUuid::createUuid(), QString(), QStringLiteral("https://www.acme.example.cl/nosotros")},
        ResearchSource{QUuid::createUuid(), QString(), QStringLiteral("mailto:ventas@acme.cl")},
        ResearchSource{QUuid::createUuid(), QStringLiteral("Archivo local"), QStringLiteral("file:///home/ana/secreto.pdf")},
    };
    return b;
}
} // namespace

void SalesTabTest::briefCard()
{
    Meeting m = meetingAt(QStringLiteral("Hoy"), 0);
    m.researchBrief = fullBrief();
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    SalesResearchSection* research = view.researchSection();
    QCOMPARE(research->researchButton()->text(), QStringLiteral("Actualizar investigación"));
    QWidget* card = research->briefCard();
    QVERIFY(card);
    // Shown as stored: the markup is text.
    QCOMPARE(labelTexts(card, QStringLiteral("salesBriefSummary")), QStringList{m.researchBrief->summary});
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("salesBriefSummary"))->textFormat(), Qt::PlainText);

    const auto facts = card->findChildren<QWidget*>(QStringLiteral("salesFact"));
    QCOMPARE(facts.size(), 5);
    // The first symbol below the fact is the one that tells its kind.
    auto symbolOf = [](QWidget* f) { return f->findChild<SalesSymbol*>()->symbol(); };
    // Collects buttons only. An address that may not be opened is shown as a label, so it never
    // appears in this list.
    auto links = [](QWidget* f) {
        QStringList out;
        for (QAbstractButton* b : f->findChildren<QAbstractButton*>(QStringLiteral("salesLink")))
            out << b->text();
        return out;
    };
    QCOMPARE(symbolOf(facts[0]), QStringLiteral("checkmark.seal.fill"));
    QCOMPARE(facts[0]->findChild<SalesSymbol*>()->currentColor(), Style::teal());
    // Links are numbered by their place in the fact's own list, starting at 1. They do not show
    // the host, unlike the list of sources at the end of the card.
    QCOMPARE(links(facts[0]), (QStringList{"Fuente 1", "Fuente 2"}));
    QVERIFY(!facts[0]->findChild<QLabel*>(QStringLiteral("salesInferenceNote")));

    QCOMPARE(symbolOf(facts[1]), QStringLiteral("lightbulb"));
    QCOMPARE(facts[1]->findChild<SalesSymbol*>()->currentColor(), ShellLook::orange());
    QCOMPARE(links(facts[1]), QStringList{"Fuente 1"});
    // This is an inference too, but it has a link, so the note is missing. Only an inference
    // without any address, like the next one, asks for validation.
    QVERIFY(!facts[1]->findChild<QLabel*>(QStringLiteral("salesInferenceNote")));

    QCOMPARE(labelTexts(facts[2], QStringLiteral("salesInferenceNote")),
             QStringList{"Inferencia: conviene validarla en la reunión."});
    // A sourced fact without addresses: its claim alone.
    QCOMPARE(allTexts(facts[3]), QStringList{"Tiene 200 empleados."});

    QCOMPARE(labelTexts(card, QStringLiteral("salesTextListItem")),
             (QStringList{"¿Quién aprueba el presupuesto?", "¿Qué ERP usan?"}));
    const QStringList texts = allTexts(card);
    for (const QString& heading : {QStringLiteral("Contexto encontrado"), QStringLiteral("Preguntas sugeridas"),
                                   QStringLiteral("Fuentes consultadas")})
        QVERIFY2(texts.contains(heading), qPrintable(heading));

    // Sources by title, else host, else the whole address.
    QWidget* sources = card->findChild<QWidget*>(QStringLiteral("salesBriefSources"));
    QStringList sourceLinks;
    for (QAbstractButton* b : sources->findChildren<QAbstractButton*>(QStringLiteral("salesLink")))
        sourceLinks << b->text();
    // Only the two web addresses become links. The second source has no title and is named by its
    // host, without the path "/nosotros".
    QCOMPARE(sourceLinks, (QStringList{"Noticias Acme", "www.acme.example.cl"}));
    // The other two sources stay visible as text. The mail address has neither title nor host, so
    // the whole address is shown; the file keeps its title.
    QCOMPARE(labelTexts(sources, QStringLiteral("salesUnopenedLink")), (QStringList{"mailto:ventas@acme.cl", "Archivo local"}));
}

void SalesTabTest::briefLinksOpenOnlyWebAddresses()
{
    Meeting m = meetingAt(QStringLiteral("Hoy"), 0);
    m.researchBrief = fullBrief();
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    view.resize(690, 1400);
    view.show();
    QWidget* card = view.researchSection()->briefCard();
    const auto facts = card->findChildren<QWidget*>(QStringLiteral("salesFact"));

    ViewTest::click(facts[0]->findChildren<QAbstractButton*>(QStringLiteral("salesLink"))[1]);
    // The desktop of the test library keeps a list of the opened addresses, so the test can
    // compare them. The second link was clicked, which shows that each link opens its own address
    // and not the first one of the fact.
    QCOMPARE(lib.handles.desktop->openedUrls, QList<QUrl>{QUrl(QStringLiteral("http://acme.example.cl/prensa"))});

    // A file and a script address show as text; clicking them opens nothing.
    QWidget* dubious = facts[4];
    // No button of any kind is in this fact, so it offers nothing to press with the mouse or to
    // reach with the keyboard.
    QVERIFY(dubious->findChildren<QAbstractButton*>().isEmpty());
    // The labels keep the numbering that links would have, so the reader can still see that the
    // fact named two addresses.
    QCOMPARE(labelTexts(dubious, QStringLiteral("salesUnopenedLink")), (QStringList{"Fuente 1", "Fuente 2"}));
    for (QLabel* label : dubious->findChildren<QLabel*>(QStringLiteral("salesUnopenedLink")))
        QTest::mouseClick(label, Qt::LeftButton);
    QWidget* sources = card->findChild<QWidget*>(QStringLiteral("salesBriefSources"));
    for (QLabel* label : sources->findChildren<QLabel*>(QStringLiteral("salesUnopenedLink")))
        QTest::mouseClick(label, Qt::LeftButton);
    ViewTest::drainEvents();
    // The one address is from the link clicked at the start. The clicks on the labels have added
    // nothing, even after the pending events ran.
    QCOMPARE(lib.handles.desktop->openedUrls.size(), 1);

    // Index 1 counts links and not sources. Labels are not part of the list, so this is the source
    // without a title.
    ViewTest::click(sources->findChildren<QAbstractButton*>(QStringLiteral("salesLink"))[1]);
    QCOMPARE(lib.handles.desktop->openedUrls.last(), QUrl(QStringLiteral("https://www.acme.example.cl/nosotros")));
    // Checks the scheme over the whole list, so the rule holds for each address this test has
    // opened.
    for (const QUrl& url : lib.handles.desktop->openedUrls)
        QVERIFY(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

void SalesTabTest::briefWithOnlyASummary()
{
    Meeting m = meetingAt(QStringLiteral("Hoy"), 0);
    m.researchBrief = brief(QStringLiteral("Ana"), QString(), QString());
    // The brief exists but holds no text to show. It is the presence of the brief, and not its
    // content, that decides about the card.
    m.researchBrief->summary.clear();
    ViewLibrary lib({m});
    SalesIntelligenceView view(*lib.model, *lib.meeting(m.id));
    QWidget* card = view.researchSection()->briefCard();
    QVERIFY(card);
    // The empty summary is still placed, and nothing else.
    QCOMPARE(allTexts(card), QStringList{QString()});

    // No brief: no card, and the button invites a first research.
    Meeting without = *lib.meeting(m.id);
    without.researchBrief.reset();
    view.setMeeting(without);
    // Lets a removal that was put off to the event loop finish before the card is asked for.
    ViewTest::drainEvents();
    QVERIFY(!view.researchSection()->briefCard());
    QCOMPARE(view.researchSection()->researchButton()->text(), QStringLiteral("Investigar con fuentes"));
}

void SalesTabTest::sourceNames_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("title") << "Informe" << "https://a.example.com/x" << "Informe";
    // Only the host is used as a name; the path and the query are dropped.
    QTest::newRow("host") << "" << "https://a.example.com/x?y=1" << "a.example.com";
    // An address of this kind has no host, so nothing shorter is available and the full address
    // becomes the name.
    QTest::newRow("no host") << "" << "urn:isbn:0451450523" << "urn:isbn:0451450523";
}

void SalesTabTest::sourceNames()
{
    QFETCH(QString, title);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QCOMPARE(SalesResearchSection::sourceName(title, url), name);
}

void SalesTabTest::clock_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("sought");
    QTest::newRow("75") << 75.0 << "01:15" << 75.0;
    // The time is cut and not rounded: 3599.9 reads 59:59, where rounding would give an hour. The
    // seek still uses the exact value with its fraction.
    QTest::newRow("3599.9") << 3599.9 << "59:59" << 3599.9;
    // The hour part appears from 3600 seconds on. Below that the text has minutes and seconds
    // only.
    QTest::newRow("3600") << 3600.0 << "01:00:00" << 3600.0;
    // A negative time is shown as 00:00, and clicking it goes to the start, so text and position
    // agree.
    QTest::newRow("negative") << -1.0 << "00:00" << 0.0;
}

void SalesTabTest::clock()
{
    QFETCH(double, time);
    QFETCH(QString, text);
    QFETCH(double, sought);
    PlayerLibrary fixture;
    // Starts away from each expected position. Without it, the negative row would expect 0.0 from
    // a player that may already be there, and a click without effect would pass.
    fixture.player().seek(500);
    const SalesEvidence evidence{QUuid::createUuid(), std::nullopt, QStringLiteral("Nos interesa"), std::nullopt, time};
    SalesEvidenceList list({evidence}, fixture.player());
    list.show();
    auto* button = list.findChild<QToolButton*>(QStringLiteral("salesEvidenceTime"));
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    ViewTest::click(button);
    QCOMPARE(fixture.player().currentTime(), sought);
    QVERIFY(!fixture.player().isPlaying());
}

void SalesTabTest::tapSeeksWithoutPlaying()
{
    PlayerLibrary fixture;
    QCOMPARE(fixture.player().duration(), 7200.0);
    // The quote lies at 8000 seconds, 800 beyond the end of the recording. The signal has no
    // detail and the quote no text, and the time button must still be there.
    const SalesSignal signal{QUuid::createUuid(), QStringLiteral("Presupuesto"), QString(),
                             {SalesEvidence{QUuid::createUuid(), std::nullopt, QString(), QStringLiteral("Otros"), 8000.0}}};
    SalesSignalSection section(QStringLiteral("Dolores"), {signal}, fixture.player());
    section.show();
    // The spy is connected before the click, so it also catches playback that starts and stops
    // again at once. The check of isPlaying() alone would miss that.
    QSignalSpy playing(&fixture.player(), &MeetingPlayback::isPlayingChanged);
    ViewTest::click(section.findChild<QToolButton*>(QStringLiteral("salesEvidenceTime")));
    // Beyond the end: the player clamps.
    QCOMPARE(fixture.player().currentTime(), 7200.0);
    QVERIFY(!fixture.player().isPlaying());
    QCOMPARE(playing.size(), 0);
}

void SalesTabTest::listsShowWhatTheyHold()
{
    PlayerLibrary fixture;
    {
        SalesSignalSection empty(QStringLiteral("Dolores"), {}, fixture.player());
        QVERIFY(empty.isHidden());
        // An empty section does not even create its title. The owner can therefore add it without
        // a check of its own and no heading is left above nothing.
        QVERIFY(empty.findChildren<QLabel*>().isEmpty());
        SalesEvidenceList none({}, fixture.player());
        QVERIFY(none.isHidden());
        QVERIFY(none.findChildren<QWidget*>().isEmpty());
    }
    {
        SalesTextList list(QStringLiteral("Coaching"), {});
        // A text list behaves differently from a signal section: with no entries it still shows
        // its title. Whoever uses it has to leave it out when there is nothing to list.
        QCOMPARE(allTexts(&list), QStringList{"Coaching"});
        SalesTextList twice(QStringLiteral("Coaching"), {QStringLiteral("Escuchar"), QStringLiteral("Escuchar")});
        // Equal texts are both kept, so the list neither merges nor drops entries.
        QCOMPARE(labelTexts(&twice, QStringLiteral("salesTextListItem")), (QStringList{"Escuchar", "Escuchar"}));
    }
    {
        // No detail: the title sits right above the quotes; an empty quote keeps its symbol and time.
        const SalesSignal signal{QUuid::createUuid(), QStringLiteral("<i>Precio</i>"), QString(),
                                 {SalesEvidence{QUuid::createUuid(), std::nullopt, QString(), std::nullopt, 12.0},
                                  SalesEvidence{QUuid::createUuid(), std::nullopt, QStringLiteral("Sin hora"), std::nullopt,
                                                std::nullopt}}};
        SalesSignalSection section(QStringLiteral("Objeciones"), {signal}, fixture.player());
        QVERIFY(!section.isEmpty());
        // The empty detail creates no label at all, so no gap is left between the title and the
        // quotes.
        QVERIFY(!section.findChild<QLabel*>(QStringLiteral("salesSignalDetail")));
        QCOMPARE(labelTexts(&section, QStringLiteral("salesSignalTitle")), QStringList{"<i>Precio</i>"});
        QCOMPARE(section.findChild<QLabel*>(QStringLiteral("salesSignalTitle"))->textFormat(), Qt::PlainText);
        const auto rows = section.findChildren<QWidget*>(QStringLiteral("salesEvidence"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->findChild<SalesSymbol*>()->symbol(), QStringLiteral("quote.opening"));
        QCOMPARE(rows[0]->findChild<QToolButton*>()->text(), QStringLiteral("00:12"));
        // The second quote has no time and gets no button. A missing time is thus different from
        // 0, which would show 00:00 and seek to the start.
        QVERIFY(!rows[1]->findChild<QToolButton*>());
        QCOMPARE(labelTexts(&section, QStringLiteral("salesEvidenceQuote")), (QStringList{"", "Sin hora"}));
    }
}

void SalesTabTest::tabFromTheDetailScreen()
{
    const Meeting m = meetingAt(QStringLiteral("Hoy"), 0, {participant(QStringLiteral("Ana"), QStringLiteral("Acme"))});
    ViewLibrary lib({m});
    // The edit texts are handed to the tab by the factory, so they are declared before it and
    // outlive it.
    MeetingEditTexts texts(m);
    // No parent is given, so the pointer here is the sole owner and deletes the tab when the test
    // ends.
    std::unique_ptr<MeetingPartView> tab(makeMeetingTabView(MeetingDetailTab::sales, *lib.model, m, texts, nullptr));
    // The factory returns the common base type. The cast shows that the sales entry gives this
    // view, and the person's name after it shows that the form was seeded from the meeting.
    auto* view = qobject_cast<SalesIntelligenceView*>(tab.get());
    QVERIFY(view);
    QCOMPARE(view->personName(), QStringLiteral("Ana"));
}

void SalesTabTest::pictures_data()
{
    UI_TEST_PICTURES_ON_REQUEST();
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void SalesTabTest::pictures()
{
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    Meeting m = meetingAt(QStringLiteral("Demo con Acme"), 10000, {participant(QStringLiteral("Ana Pérez"), QStringLiteral("Acme"))});
    m.researchBrief = fullBrief();
    Meeting earlier = meetingAt(QStringLiteral("Descubrimiento con Acme"), 100, {participant(QStringLiteral("Ana Pérez"), QStringLiteral("Acme"))});
    earlier.summary = MeetingSummary{};
    earlier.summary->decisions = {QStringLiteral("Piloto en marzo"), QStringLiteral("Dos sedes")};
    earlier.summary->actionItems = {ActionItem{QUuid::createUuid(), QStringLiteral("Enviar"), std::nullopt, std::nullopt, false}};
    earlier.salesAnalysis = SalesAnalysis{};
    earlier.salesAnalysis->recommendedNextStep = QStringLiteral("Enviar la propuesta del piloto con precios por sede");
    // Shares only the company with the open meeting, while the one above shares the person too.
    // Both are in the memory, so the picture shows two rows, one full and one bare.
    const Meeting second = meetingAt(QStringLiteral("Llamada con compras"), 50, {participant(QStringLiteral("Beto"), QStringLiteral("Acme"))});
    ViewLibrary lib({m, earlier, second});
    // A running job is pretended so that the strip is part of the picture. No request is made for
    // it.
    AppModelTestAccess(*lib.model).setSalesIntelligenceStage(QStringLiteral("Investigando fuentes públicas"));
    AppModelTestAccess(*lib.model).setSalesIntelligenceMeetingID(m.id);

    QScrollArea frame;
    frame.setWidgetResizable(true);
    frame.setProperty("merivaneRole", QStringLiteral("canvas"));
    // Handed over to the scroll area below, which then deletes it. The frame is destroyed before
    // the library, so the view never outlives its model.
    auto* view = new SalesIntelligenceView(*lib.model, *lib.meeting(m.id));
    view->setContentsMargins(22, 16, 22, 16);
    frame.setWidget(view);
    frame.resize(690, 1500);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // A layout without wrapping text answers -1 to heightForWidth(), and the size hint is used in
    // that case. Otherwise the height fits the width of 690, where the texts wrap.
    frame.resize(690, view->heightForWidth(690) > 0 ? view->heightForWidth(690) : view->sizeHint().height());
    ViewTest::drainEvents();
    QVERIFY(UiTest::savePicture(*view, dark ? QStringLiteral("sales-tab-dark") : QStringLiteral("sales-tab-light")));
    // Returns the application to the light look, because it is shared by the tests that follow.
    UiTest::applyLook(false);
}

QTEST_MAIN(SalesTabTest)
#include "tst_sales_tab.moc"
