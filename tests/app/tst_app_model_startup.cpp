#include "AppTestSupport.h"

#include <QSignalSpy>
#include <QTest>

class AppModelStartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunWithAnEmptyLibrary();
};

void AppModelStartupTest::firstRunWithAnEmptyLibrary()
{
    QTemporaryDir data;
    AppTestHandles handles;
    AppModel model(makeTestServices(handles, data.path() + QStringLiteral("/Merivane")), openTestLibrary(data.path()));
    QVERIFY(model.meetings().empty());
    QVERIFY(model.folders().empty());
    QVERIFY(model.chatThreads().empty());
    QCOMPARE(model.templates(), NoteTemplate::builtIns());
    QCOMPARE(model.salesPlaybooks(), SalesPlaybook::builtIns());
    QCOMPARE(model.settings(), AppSettings::defaults());
    QVERIFY(!model.selectedMeetingID());
    QVERIFY(!model.selectedChatThreadID());
    QCOMPARE(model.selectedDestination(), std::optional(SidebarDestination::home()));
    QVERIFY(!model.errorMessage());
    QVERIFY(!model.noticeMessage());
}

QTEST_GUILESS_MAIN(AppModelStartupTest)
#include "tst_app_model_startup.moc"
