// The derived views over a small library of six meetings.
#include "AppTestSupport.h"

#include <QTest>

namespace {
// Each call makes a new id, so two records of one person never share it. When people() merges
// them, it must go by e-mail or name.
Participant person(const QString& name, std::optional<QString> email, std::optional<QString> company)
{
    return {QUuid::createUuid(), name, std::move(email), std::move(company)};
}

ActionItem task(const QString& title, bool done)
{
    return {QUuid::createUuid(), title, std::nullopt, std::nullopt, done};
}

QStringList titles(const std::vector<Meeting>& meetings)
{
    QStringList out;
    for (const Meeting& m : meetings)
        out << m.title;
    return out;
}
} // namespace

// The tests share one model, built once in initTestCase, and Qt Test runs the slots in the order
// declared. searchFollowsChanges stays last because it renames, adds and removes meetings that the
// others compare against.
class AppDerivedViewsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { model.reset(); }
    void visibleMeetings_data();
    void visibleMeetings();
    void actionItems();
    void relatedMeetings();
    void peopleAndCompanies();
    void lookupsAndSearch();
    void searchFollowsChanges();

private:
    QTemporaryDir data;
    AppTestHandles handles;
    std::unique_ptr<AppModel> model;
    QUuid folderID = QUuid::createUuid();
    QUuid playbookID;
    Meeting m1, m2, m3, m4, m5, m6;
};

void AppDerivedViewsTest::initTestCase()
{
    // Set before the model is built, so results that depend on the locale do not vary with the
    // machine.
    QLocale::setDefault(QLocale(QStringLiteral("es_CL")));
    playbookID = SalesPlaybook::builtIns().front().id;
    // Newest first: m1 .. m6.
    m1 = testMeeting(QStringLiteral("Demo Acme"), Timestamp::fromReferenceSeconds(6000));
    // The address differs from m2's and m6's just in letter case, and beto has no e-mail and a
    // lower-case company. people() and companies() treat these differences in different ways.
    m1.participants = {person(QStringLiteral("Ana Pérez"), QStringLiteral("ANA@acme.cl"), QStringLiteral("Acme")),
                       person(QStringLiteral("beto"), std::nullopt, QStringLiteral("acme"))};
    m1.summary = MeetingSummary{};
    m1.summary->actionItems = {task(QStringLiteral("m1 hecha"), true), task(QStringLiteral("m1 abierta"), false)};
    m1.folderID = folderID;
    m1.salesPlaybookID = playbookID;

    m2 = testMeeting(QStringLiteral("Favorita archivada"), Timestamp::fromReferenceSeconds(5000));
    // Both favorite and archived: the archive wins, so m2 shows under the archive and not under
    // the favorites.
    m2.isFavorite = true;
    m2.isArchived = true;
    m2.participants = {person(QStringLiteral("Ana"), QStringLiteral("ana@acme.cl"), QStringLiteral("Acme"))};
    m2.summary = MeetingSummary{};
    m2.summary->actionItems = {task(QStringLiteral("m2 archivada"), false)};

    m3 = testMeeting(QStringLiteral("Favorita"), Timestamp::fromReferenceSeconds(4000));
    m3.isFavorite = true;
    // Beto's e-mail is present but empty, Carla's is blank. Neither is the same as no value, yet
    // neither may serve to identify a person.
    m3.participants = {person(QStringLiteral("Beto"), QString(), std::nullopt),
                       person(QStringLiteral("Carla"), QStringLiteral("   "), QStringLiteral("  "))};

    // Acme stands in the title but not among the participants, so a company search that read
    // titles would give itself away here.
    m4 = testMeeting(QStringLiteral("Habla de Acme en el título"), Timestamp::fromReferenceSeconds(3000));
    m4.folderID = folderID;
    m4.participants = {person(QStringLiteral("Dora"), QStringLiteral("dora@otra.cl"), QStringLiteral("Otra"))};
    m4.summary = MeetingSummary{};
    m4.summary->actionItems = {task(QStringLiteral("m4 abierta"), false)};

    m5 = testMeeting(QStringLiteral("Investigada"), Timestamp::fromReferenceSeconds(2000));
    MeetingResearchBrief brief;
    // m5 has no participants, so the brief is its one link to the company.
    brief.companyName = QStringLiteral("ACME Corp");
    m5.researchBrief = brief;

    m6 = testMeeting(QStringLiteral("Ana otra vez"), Timestamp::fromReferenceSeconds(1000));
    // One name with two addresses: these must stay two people. The first address also ties m6 to
    // Acme, though no company is given.
    m6.participants = {person(QStringLiteral("Ana P."), QStringLiteral("ana@ACME.cl"), std::nullopt),
                       person(QStringLiteral("Ana P."), QStringLiteral("ana@personal.cl"), std::nullopt)};

    // The meetings go to disk first and the model loads them from there, so the size check below
    // also covers reading them all back.
    for (const Meeting& m : {m1, m2, m3, m4, m5, m6})
        writeTestMeeting(data.path(), m);
    model = std::make_unique<AppModel>(makeTestServices(handles, data.path()), openTestLibrary(data.path()));
    QCOMPARE(model->meetings().size(), size_t(6));
}

void AppDerivedViewsTest::visibleMeetings_data()
{
    QTest::addColumn<std::optional<SidebarDestination>>("destination");
    QTest::addColumn<QStringList>("expected");
    // All but the archived m2, newest first. Destinations that do not filter meetings show this
    // same list.
    const QStringList open = {m1.title, m3.title, m4.title, m5.title, m6.title};
    QTest::newRow("none") << std::optional<SidebarDestination>() << open;
    QTest::newRow("meetings") << std::optional(SidebarDestination::meetings()) << open;
    QTest::newRow("people") << std::optional(SidebarDestination::people()) << open;
    QTest::newRow("favorites") << std::optional(SidebarDestination::favorites()) << QStringList{m3.title};
    QTest::newRow("archive") << std::optional(SidebarDestination::archive()) << QStringList{m2.title};
    QTest::newRow("folder") << std::optional(SidebarDestination::folder(folderID)) << QStringList{m1.title, m4.title};
    QTest::newRow("other folder") << std::optional(SidebarDestination::folder(QUuid::createUuid())) << QStringList{};
}

void AppDerivedViewsTest::visibleMeetings()
{
    QFETCH(std::optional<SidebarDestination>, destination);
    QFETCH(QStringList, expected);
    model->setSelectedDestination(destination);
    QCOMPARE(titles(model->visibleMeetings()), expected);
}

void AppDerivedViewsTest::actionItems()
{
    QStringList got;
    for (const MeetingActionItem& e : model->allActionItems())
        got << e.item.title;
    // Open ones first (newest meeting first), archived meetings left out.
    QCOMPARE(got, (QStringList{QStringLiteral("m1 abierta"), QStringLiteral("m4 abierta"), QStringLiteral("m1 hecha")}));
    // Each entry carries its meeting along with the task, so a view can lead back to it.
    QCOMPARE(model->allActionItems().front().meeting.id, m1.id);
}

void AppDerivedViewsTest::relatedMeetings()
{
    // With neither a person nor a company to go by, the answer is empty and not the whole library.
    QCOMPARE(titles(model->relatedSalesMeetings(m1, QStringLiteral("  "), QString(), 5)), QStringList{});
    // By company: participants and research briefs count, titles do not; the
    // meeting itself and archived ones never come back.
    QCOMPARE(titles(model->relatedSalesMeetings(m4, QString(), QStringLiteral(" acme "), 5)),
             (QStringList{m1.title, m5.title, m6.title}));
    // A limit of 0 still gives one meeting, the newest match.
    QCOMPARE(titles(model->relatedSalesMeetings(m4, QString(), QStringLiteral("acme"), 0)), QStringList{m1.title});
    QCOMPARE(titles(model->relatedSalesMeetings(m1, QStringLiteral("beto"), QString(), 5)), QStringList{m3.title});
}

void AppDerivedViewsTest::peopleAndCompanies()
{
    QStringList names;
    for (const Participant& p : model->people())
        names << p.name + QLatin1Char('|') + p.email.value_or(QStringLiteral("-"));
    // ana@acme.cl in any case is one person (the oldest record wins); a blank
    // e-mail counts as none, so Beto and beto are one and Carla stays apart.
    QCOMPARE(names, (QStringList{QStringLiteral("Ana P.|ana@ACME.cl"), QStringLiteral("Ana P.|ana@personal.cl"),
                                 QStringLiteral("Beto|"), QStringLiteral("Carla|   "), QStringLiteral("Dora|dora@otra.cl")}));
    // Unlike people, companies are kept exactly as written: Acme and acme are two entries and the
    // blank one stays. "ACME Corp" is absent because a research brief does not add to this list.
    QCOMPARE(model->companies(), (QStringList{QStringLiteral("  "), QStringLiteral("Acme"), QStringLiteral("acme"),
                                              QStringLiteral("Otra")}));
}

void AppDerivedViewsTest::lookupsAndSearch()
{
    model->setSelectedMeetingID(m2.id);
    QCOMPARE(model->selectedMeeting()->id, m2.id);
    // An id that is not in the library selects nothing, so neither a meeting nor a chat thread
    // comes back.
    model->setSelectedMeetingID(QUuid::createUuid());
    QVERIFY(!model->selectedMeeting());
    QVERIFY(!model->selectedChatThread());
    QCOMPARE(model->salesPlaybook(m1)->id, playbookID);
    QVERIFY(!model->salesPlaybook(m3));
    // A changed copy that is not in the library. The playbook is looked up by the id in the
    // meeting passed in, and an unknown id gives none.
    Meeting unknownPlaybook = m3;
    unknownPlaybook.salesPlaybookID = QUuid::createUuid();
    QVERIFY(!model->salesPlaybook(unknownPlaybook));

    model->setSearchQuery(QStringLiteral("   "));
    QVERIFY(model->searchResults().empty());
    model->setSearchQuery(QStringLiteral("archivada"));
    const auto hits = model->searchResults();
    QVERIFY(!hits.empty());
    // The hit is the archived meeting: search covers the archive, unlike the usual list.
    QCOMPARE(hits.front().meetingID, std::optional(m2.id));
}

// The palette's results after each way the model changes its meetings: an edit in
// place, a meeting added, the list replaced. Each is what a search of the model's
// meetings as they now stand gives.
void AppDerivedViewsTest::searchFollowsChanges()
{
    // The expected value comes from a new engine with an empty index, so nothing remembered from
    // an earlier step can leak into it. Results the model failed to renew would differ. The second
    // check stops two empty lists from passing as equal.
    const auto check = [&](const char* step) {
        const auto now = LocalSearchEngine(std::make_shared<MeetingIndex>()).search(model->searchQuery(), model->meetings(), model->folders(),
                                                    model->templates(), AppModel::searchResultLimit);
        QVERIFY2(model->searchResults() == now, step);
        QVERIFY2(!now.empty(), step);
    };
    model->setSearchQuery(QStringLiteral("acme"));
    check("first");
    // Same query and same meetings, so a remembered answer is allowed here but must equal a new
    // search.
    check("again");
    // Before this, m3 has no mention of Acme, so it can enter the results through the new title
    // alone.
    model->mutateMeeting(m3.id, [](Meeting& m) { m.title = QStringLiteral("Acme renombrada"); });
    check("edited");
    const auto edited = model->searchResults();
    QVERIFY(std::any_of(edited.begin(), edited.end(), [&](const LocalSearchResult& r) { return r.meetingID == m3.id; }));
    Meeting added = testMeeting(QStringLiteral("Otra con ACME"), Timestamp::fromReferenceSeconds(500));
    added.participants = {person(QStringLiteral("Eva"), QStringLiteral("eva@acme.cl"), QStringLiteral("Acme"))};
    model->upsert(added);
    check("added");
    std::vector<Meeting> fewer = model->meetings();
    fewer.erase(fewer.begin());
    // Swaps the whole list at once, one meeting shorter, without going through the calls for
    // single meetings used above. A result for the dropped meeting would now be stale.
    AppModelTestAccess(*model).setMeetings(fewer);
    check("replaced");
    model->setSearchQuery(QString());
}

QTEST_GUILESS_MAIN(AppDerivedViewsTest)
#include "tst_app_derived_views.moc"
