// The calendar and integrations sections of the settings window over a real
// model: the calendar store in memory, Citavo's keychain in the memory secret store.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsWindow.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

// The badges table passes the provider as a typed column, and addColumn and QFETCH identify column
// types through Qt's metatype system. The macro has to stand at global scope, so it comes before
// the unnamed namespace.
Q_DECLARE_METATYPE(CalendarOption::Provider)

namespace {

ThemeController& theme()
{
    // Built on the first call rather than at program start, because it needs the application
    // object that QTEST_MAIN creates. One controller serves every window in this program, so a
    // theme set by one test outlives that test.
    static ThemeController controller(*qApp);
    return controller;
}

// One settings window over its own library and model. Tests change the model or the fakes behind
// it, then look widgets up by object name and compare what the window shows with what the model
// holds or the store has saved.
struct Settings {
    ViewLibrary library;
    std::unique_ptr<SettingsWindow> window;

    // The before step runs while window is still null, so it may seed the model and the fakes but
    // must not use find or shown. Whatever it sets is already in place when the window is built;
    // changes made after construction test how an open window updates instead.
    explicit Settings(const std::function<void(Settings&)>& before = {}, SettingsSection section = SettingsSection::calendar)
    {
        if (before)
            before(*this);
        window = std::make_unique<SettingsWindow>(*library.model, theme());
        window->selectSection(section);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The order matters: the window was built on a reference to the model, so it goes first, and
    // the model goes before the rest of the library. The shared theme returns to light last, so a
    // test that ended in dark does not affect the next one.
    ~Settings()
    {
        window.reset();
        library.model.reset();
        theme().setTheme(AppSettings::Theme::light);
    }
    AppModel& model() { return *library.model; }
    std::optional<AppSettings> stored() const
    {
        // Opens the same data folder a second time, so the result is what was really saved and not
        // the model's copy in memory. A failed load gives nullopt.
        auto loaded = openTestLibrary(library.data.path()).store.loadSettings();
        if (!loaded)
            return std::nullopt;
        return *loaded;
    }
    void setSettings(const std::function<void(AppSettings&)>& change)
    {
        // The model takes a whole settings value, so the change is applied to a copy of the
        // current one and the fields it leaves alone keep their values.
        AppSettings s = model().settings();
        change(s);
        model().setSettings(s);
    }
    template <typename T>
    T* find(const QString& name) const
    {
        return ViewTest::findNamed<T>(window.get(), name);
    }
    // Asks whether the widget would be visible if the window were, so only hiding between the
    // widget and the window counts. A null widget gives false, which lets a missing widget and a
    // hidden one pass the same check.
    bool shown(QWidget* w) const { return w && w->isVisibleTo(window.get()); }
    // Seeds the desktop calendars with full access and reads them.
    void seedCalendars(const std::vector<CalendarStoreCalendar>& calendars)
    {
        library.handles.calendar->status = CalendarAuthorizationStatus::fullAccess;
        library.handles.calendar->calendars = calendars;
        // Status and list are set before the refresh, and the wait lets it finish, so calendars
        // seeded in a before step are known to the model when the window is built.
        awaitTask(model().refreshCalendar());
    }
};

CalendarStoreCalendar calendar(const QString& id, const QString& title, const QString& account, CalendarSourceType type)
{
    // The source id is derived from the account name: "Casa" gives "Casa-id". Two calendars with
    // the same account name therefore belong to the same source.
    return {id, title, std::nullopt, {account, account + QStringLiteral("-id"), type}};
}

// Makes an option to be put straight into the model, bypassing the calendar store. The title
// follows from the id, so "a" becomes "Calendario a", and all options share one source title.
CalendarOption option(const QString& id, CalendarOption::Provider provider)
{
    CalendarOption o;
    o.id = id;
    o.title = QStringLiteral("Calendario ") + id;
    o.sourceTitle = QStringLiteral("Cuenta");
    o.provider = provider;
    return o;
}

void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    // Qt emits activated only when a user picks an entry, not when code sets the index, so it is
    // sent by hand to make this count as a user's choice.
    emit combo->activated(index);
}

} // namespace

// Qt Test runs the private slots as tests and calls the slot with the _data suffix first to get
// the rows. Each test, and each row of a table, builds its own Settings.
class SettingsConnectionsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the look is set before any window exists.
    void initTestCase() { UiTest::applyLook(false); }
    void calendarSwitchesFollowTheSelection_data();
    void calendarSwitchesFollowTheSelection();
    void switchingACalendarMakesOneSelectionChange();
    void badges_data();
    void badges();
    void googleButtons_data();
    void googleButtons();
    void desktopCalendarAccess_data();
    void desktopCalendarAccess();
    void recommendationRows();
    void eventsWithoutParticipantsSavesAndRefreshes();
    void citavoConnectFollowsTheKey();
    void citavoStoredCredentialsShowChecks();
    void citavoDisconnectEmptiesTheKey();
    void citavoLinkAndSharing();
    void pictures();
};

void SettingsConnectionsTest::calendarSwitchesFollowTheSelection_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QList<bool>>("on");
    // The stored selection names only b, yet all three are on: without the custom flag the list is
    // ignored.
    QTest::newRow("no selection made: all on") << false << QStringList{"b"} << QList<bool>{true, true, true};
    QTest::newRow("custom: only the selected") << true << QStringList{"a", "c"} << QList<bool>{true, false, true};
    // An empty custom selection means none, unlike having made no selection, which means all.
    QTest::newRow("custom, none selected") << true << QStringList{} << QList<bool>{false, false, false};
}

void SettingsConnectionsTest::calendarSwitchesFollowTheSelection()
{
    QFETCH(bool, custom);
    QFETCH(QStringList, selected);
    QFETCH(QList<bool>, on);
    // The lambda's own s is the object under construction; it hides the outer variable, which is
    // not ready yet.
    Settings s([&](Settings& s) {
        AppModelTestAccess(s.model()).setCalendarOptions({option("a", CalendarOption::Provider::local), option("b", CalendarOption::Provider::calDAV),
                                      option("c", CalendarOption::Provider::exchange)});
        s.setSettings([&](AppSettings& a) {
            a.hasCustomCalendarSelection = custom;
            a.selectedCalendarIDs = QSet<QString>(selected.begin(), selected.end());
        });
    });
    QVERIFY(s.shown(s.find<QWidget>(QStringLiteral("visibleCalendarsGroup"))));
    const QStringList ids = {"a", "b", "c"};
    // Switches are matched to expectations by position: in the second row a and c are selected, so
    // index 1, calendar b, must be off.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(s.find<QCheckBox>(QStringLiteral("calendar-") + ids[i])->isChecked(), on[i]);

    // No calendars: the section is left out.
    AppModelTestAccess(s.model()).setCalendarOptions({});
    // The options are emptied while the window is open, so the group has to react to the model's
    // change.
    QVERIFY(!s.shown(s.find<QWidget>(QStringLiteral("visibleCalendarsGroup"))));
}

void SettingsConnectionsTest::switchingACalendarMakesOneSelectionChange()
{
    Settings s([](Settings& s) {
        // These calendars go through the store instead of being set as options, because the test
        // later adds one to the store and refreshes again.
        s.seedCalendars({calendar("p", "Personal", "Casa", CalendarSourceType::local),
                         calendar("o", "Oficina", "Trabajo", CalendarSourceType::exchange)});
    });
    QCOMPARE(s.model().calendarOptions().size(), size_t(2));
    auto* office = s.find<QCheckBox>(QStringLiteral("calendar-o"));
    QVERIFY(office->isChecked());
    // The spy starts after the window is built, so changes made during setup are not counted.
    QSignalSpy settingsChanges(&s.model(), &AppModel::settingsChanged);
    ViewTest::click(office);
    // The custom flag and the list of ids must arrive in one change; saving them separately would
    // count 2.
    QCOMPARE(settingsChanges.size(), 1);
    QVERIFY(s.model().settings().hasCustomCalendarSelection);
    // Everything was on without a list, so switching o off has to write out what remains of p and
    // o, which is p alone.
    QCOMPARE(s.model().settings().selectedCalendarIDs, QSet<QString>{QStringLiteral("p")});
    QCOMPARE(s.stored()->selectedCalendarIDs, QSet<QString>{QStringLiteral("p")});

    // A calendar offered later starts off under a custom selection.
    s.library.handles.calendar->calendars.push_back(calendar("n", "Nuevo", "Otra", CalendarSourceType::calDAV));
    awaitTask(s.model().refreshCalendar());
    // The wait covers a row that appears only after the refresh has finished. Switches are looked
    // up again by name from here on, so the test does not depend on the old widgets surviving the
    // refresh.
    QTRY_VERIFY(s.find<QCheckBox>(QStringLiteral("calendar-n")));
    QVERIFY(!s.find<QCheckBox>(QStringLiteral("calendar-n"))->isChecked());
    QVERIFY(!s.find<QCheckBox>(QStringLiteral("calendar-o"))->isChecked());
    QVERIFY(s.find<QCheckBox>(QStringLiteral("calendar-p"))->isChecked());
    // Titles come as plain text.
    auto* title = ViewTest::findNamed<QLabel>(s.find<QWidget>(QStringLiteral("calendarRow-n")), QStringLiteral("calendarTitle"));
    QCOMPARE(title->text(), QStringLiteral("Nuevo"));
    // Calendar names come from outside the application; as plain text, any markup in them is
    // displayed literally.
    QCOMPARE(title->textFormat(), Qt::PlainText);
}

void SettingsConnectionsTest::badges_data()
{
    using P = CalendarOption::Provider;
    QTest::addColumn<CalendarOption::Provider>("provider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blue");
    QTest::newRow("calDAV") << P::calDAV << QStringLiteral("Google / CalDAV") << true;
    QTest::newRow("google") << P::google << QStringLiteral("Google") << true;
    QTest::newRow("googleOAuth") << P::googleOAuth << QStringLiteral("Google OAuth") << true;
    QTest::newRow("exchange") << P::exchange << QStringLiteral("Exchange") << false;
    QTest::newRow("iCloud") << P::iCloud << QStringLiteral("iCloud") << false;
    QTest::newRow("local") << P::local << QStringLiteral("En mi equipo") << false;
    QTest::newRow("subscribed") << P::subscribed << QStringLiteral("Suscripción") << false;
    QTest::newRow("birthdays") << P::birthdays << QStringLiteral("Cumpleaños") << false;
    QTest::newRow("other") << P::other << QStringLiteral("Otro") << false;
}

void SettingsConnectionsTest::badges()
{
    QFETCH(CalendarOption::Provider, provider);
    QFETCH(QString, text);
    QFETCH(bool, blue);
    Settings s([&](Settings& s) { AppModelTestAccess(s.model()).setCalendarOptions({option("x", provider)}); });
    // The badge is searched for inside its own row, because the row's name carries the calendar id
    // and the badge's does not.
    auto* badge = ViewTest::findNamed<QLabel>(s.find<QWidget>(QStringLiteral("calendarRow-x")), QStringLiteral("providerBadge"));
    QVERIFY(badge);
    QCOMPARE(badge->text(), text);
    QCOMPARE(CalendarSettingsForm::badgeIsBlue(option("x", provider)), blue);
    // The same expectation is checked twice, once on the rule and once on the colour actually
    // applied. The colour is compared as text, so a new shade or another notation must be changed
    // here as well.
    QCOMPARE(badge->styleSheet().contains(QStringLiteral("rgba(22, 116, 201, 255)")), blue);
}

void SettingsConnectionsTest::googleButtons_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("connecting");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("connectText"); // empty: the disconnect button instead
    QTest::addColumn<bool>("connectEnabled");
    QTest::newRow("unconfigured") << false << false << false << "Falta configurar OAuth" << "Conectar con Google…" << false;
    QTest::newRow("ready") << true << false << false << "Listo para conectar" << "Conectar con Google…" << true;
    // Connecting changes only the button; the status text stays the same as in the ready row.
    QTest::newRow("connecting") << true << false << true << "Listo para conectar" << "Esperando a Google…" << false;
    // The count is 0 because this test seeds no calendars. The last column is not checked in this
    // row, since the connect button is hidden.
    QTest::newRow("connected") << true << true << false << "Conectado · 0 calendarios" << "" << false;
}

void SettingsConnectionsTest::googleButtons()
{
    QFETCH(bool, configured);
    QFETCH(bool, connected);
    QFETCH(bool, connecting);
    QFETCH(QString, status);
    QFETCH(QString, connectText);
    QFETCH(bool, connectEnabled);
    Settings s;
    // The three flags are set after the window has opened, so each has to reach the form through
    // the model.
    AppModelTestAccess(s.model()).setGoogleOAuthConfigured(configured);
    AppModelTestAccess(s.model()).setGoogleOAuthConnected(connected);
    AppModelTestAccess(s.model()).setIsGoogleOAuthConnecting(connecting);
    QCOMPARE(s.find<QLabel>(QStringLiteral("googleStatus"))->text(), status);
    auto* connect = s.find<QPushButton>(QStringLiteral("googleConnect"));
    auto* disconnect = s.find<QPushButton>(QStringLiteral("googleDisconnect"));
    // One of the two buttons is shown and the other hidden in each row, with an empty connectText
    // standing for the connected state.
    QCOMPARE(s.shown(disconnect), connectText.isEmpty());
    QCOMPARE(s.shown(connect), !connectText.isEmpty());
    if (!connectText.isEmpty()) {
        QCOMPARE(connect->text(), connectText);
        QCOMPARE(connect->isEnabled(), connectEnabled);
    }
    auto* refresh = s.find<QPushButton>(QStringLiteral("refreshCalendars"));
    // Refreshing stays available in all four states, whether or not Google is configured or
    // connected.
    QVERIFY(s.shown(refresh) && refresh->isEnabled());
}

void SettingsConnectionsTest::desktopCalendarAccess_data()
{
    // The numbers are cast to CalendarAuthorizationStatus in the test, so the rows depend on the
    // numeric values of that enum.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("not determined") << 0 << QStringLiteral("Sin solicitar");
    QTest::newRow("restricted") << 1 << QStringLiteral("Restringido");
    QTest::newRow("denied") << 2 << QStringLiteral("Denegado");
    QTest::newRow("full") << 3 << QStringLiteral("Permitido");
    QTest::newRow("write only") << 4 << QStringLiteral("Solo escritura");
}

void SettingsConnectionsTest::desktopCalendarAccess()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    Settings s([&](Settings& s) { s.library.handles.calendar->status = CalendarAuthorizationStatus(status); });
    PermissionRow* row = s.window->calendarForm()->accessRow();
    QCOMPARE(row->detail(), text);
    // Only full access hides the button; write-only access still offers it, just like a denied or
    // never requested one.
    QCOMPARE(row->actionButton()->isVisibleTo(row), text != QStringLiteral("Permitido"));
    QCOMPARE(row->actionButton()->text(), QStringLiteral("Dar acceso"));
    // 7 lies outside the five states in the table and must still give a readable text.
    QCOMPARE(CalendarSettingsForm::authorizationText(7), QStringLiteral("Desconocido"));
    // The state is read again whenever the section shows.
    s.library.handles.calendar->status = CalendarAuthorizationStatus::fullAccess;
    // Leaving for another section first makes the calendar section show anew; the fake's status
    // changed without any notice to the window.
    s.window->selectSection(SettingsSection::general);
    s.window->selectSection(SettingsSection::calendar);
    QCOMPARE(row->detail(), QStringLiteral("Permitido"));
}

void SettingsConnectionsTest::recommendationRows()
{
    Settings s([](Settings& s) { s.setSettings([](AppSettings& a) { a.meetingRecommendationLeadMinutes = 3; }); });
    auto* lead = s.find<QComboBox>(QStringLiteral("leadTimePicker"));
    auto* notify = s.find<QCheckBox>(QStringLiteral("notifySwitch"));
    auto* caption = s.find<QLabel>(QStringLiteral("recommendationCaption"));
    QVERIFY(s.shown(lead) && s.shown(notify) && s.shown(caption));
    // A stored value of 3 minutes matches no entry in the picker, so nothing is selected, rather
    // than a neighbouring choice being displayed as if it were the setting.
    QCOMPARE(lead->currentIndex(), -1);
    choose(lead, QStringLiteral("5 minutos antes"));
    QCOMPARE(s.stored()->meetingRecommendationLeadMinutes, 5);

    ViewTest::click(s.find<QCheckBox>(QStringLiteral("recommendationsSwitch")));
    QVERIFY(!s.model().settings().meetingRecommendationsEnabled);
    // The main switch hides its dependent rows, and switching it back on shows them again.
    QVERIFY(!s.shown(lead) && !s.shown(notify) && !s.shown(caption));
    ViewTest::click(s.find<QCheckBox>(QStringLiteral("recommendationsSwitch")));
    QVERIFY(s.shown(lead) && s.shown(notify) && s.shown(caption));
    // Turning recommendations off and on must not switch notifications on as a side effect.
    QVERIFY(!notify->isChecked());
}

void SettingsConnectionsTest::eventsWithoutParticipantsSavesAndRefreshes()
{
    Settings s([](Settings& s) { s.seedCalendars({calendar("p", "Personal", "Casa", CalendarSourceType::local)}); });
    // The count is taken once the window is open, so reads made during setup are left out. Only
    // growth is checked, so one click may cause more than one read.
    const int reads = s.library.handles.calendar->eventReads;
    auto* events = s.find<QCheckBox>(QStringLiteral("eventsWithoutParticipantsSwitch"));
    QVERIFY(events->isChecked());
    ViewTest::click(events);
    // The setting must be saved by the time the click returns, while the new read of events may
    // come later and is waited for.
    QCOMPARE(s.stored()->showEventsWithoutParticipants, false);
    QTRY_VERIFY(s.library.handles.calendar->eventReads > reads);
    // A fresh baseline, so the second click has to cause a read of its own.
    const int again = s.library.handles.calendar->eventReads;
    ViewTest::click(events);
    QCOMPARE(s.stored()->showEventsWithoutParticipants, true);
    QTRY_VERIFY(s.library.handles.calendar->eventReads > again);
}

void SettingsConnectionsTest::citavoConnectFollowsTheKey()
{
    Settings s({}, SettingsSection::integrations);
    IntegrationsSettingsForm* form = s.window->integrationsForm();
    QLineEdit* key = form->keyField();
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QCOMPARE(key->placeholderText(), QStringLiteral("API key ct_live_…"));
    auto* connect = s.find<QPushButton>(QStringLiteral("citavoConnect"));
    QCOMPARE(connect->text(), QStringLiteral("Conectar Citavo"));
    QVERIFY(!connect->isEnabled());
    // Spaces and line breaks alone count as no key, while one other character, as in " k", is
    // enough to enable the button.
    key->setText(QStringLiteral("  \n "));
    QVERIFY(!connect->isEnabled());
    key->setText(QStringLiteral(" k"));
    QVERIFY(connect->isEnabled());

    // The texts go to the model as typed; its own check refuses the short key.
    ViewTest::click(connect);
    QTRY_VERIFY(s.model().errorMessage());
    // After a refused key the field keeps its text, so the user can correct it instead of typing
    // it again.
    QCOMPARE(key->text(), QStringLiteral(" k"));
    QVERIFY(!s.model().citavoCredentialsConfigured());

    AppModelTestAccess(s.model()).setIsCitavoConnecting(true);
    QCOMPARE(connect->text(), QStringLiteral("Conectando…"));
    QVERIFY(!connect->isEnabled());
    AppModelTestAccess(s.model()).setIsCitavoConnecting(false);
    // The button comes back enabled because the field still holds " k"; the end of connecting
    // alone is not what enables it.
    QVERIFY(connect->isEnabled());
}

void SettingsConnectionsTest::citavoStoredCredentialsShowChecks()
{
    Settings s({}, SettingsSection::integrations);
    IntegrationsSettingsForm* form = s.window->integrationsForm();
    // Sets only the flag and contacts no server, which is why the status reads as configured but
    // not verified.
    AppModelTestAccess(s.model()).setCitavoCredentialsConfigured(true);
    QCOMPARE(s.find<QLabel>(QStringLiteral("citavoStatus"))->text(), QStringLiteral("Configurado · sin verificar"));
    QVERIFY(!s.shown(form->keyField()));
    QVERIFY(!s.shown(form->baseField()));
    QVERIFY(!s.shown(s.find<QPushButton>(QStringLiteral("citavoConnect"))));
    auto* check = s.find<QPushButton>(QStringLiteral("citavoCheck"));
    QVERIFY(s.shown(check) && s.shown(s.find<QPushButton>(QStringLiteral("citavoDisconnect"))));
    QCOMPARE(check->text(), QStringLiteral("Comprobar conexión"));
    // Compared with the model's own description, so the test does not depend on which server is
    // the default.
    QCOMPARE(s.find<QLabel>(QStringLiteral("citavoServer"))->text(), s.model().citavoBaseURLDescription());
    AppModelTestAccess(s.model()).setIsCitavoConnecting(true);
    QCOMPARE(check->text(), QStringLiteral("Comprobando…"));
    QVERIFY(!check->isEnabled());
}

void SettingsConnectionsTest::citavoDisconnectEmptiesTheKey()
{
    Settings s({}, SettingsSection::integrations);
    IntegrationsSettingsForm* form = s.window->integrationsForm();
    // Both fields are filled before the credentials count as stored. That hides them but keeps
    // their text, so the later checks show what disconnecting itself clears.
    form->keyField()->setText(QStringLiteral("ct_live_secreto"));
    form->baseField()->setText(QStringLiteral("https://citas.example/api/v1"));
    AppModelTestAccess(s.model()).setCitavoCredentialsConfigured(true);
    ViewTest::click(s.find<QPushButton>(QStringLiteral("citavoDisconnect")));
    QVERIFY(!s.model().citavoCredentialsConfigured());
    QCOMPARE(s.model().noticeMessage(), std::optional(QStringLiteral("Citavo quedó desconectado.")));
    QVERIFY(s.shown(form->keyField()));
    // The key is a secret and must be gone when the field returns, while the server address is
    // kept for the next connection.
    QCOMPARE(form->keyField()->text(), QString());
    QCOMPARE(form->baseField()->text(), QStringLiteral("https://citas.example/api/v1"));
}

void SettingsConnectionsTest::citavoLinkAndSharing()
{
    Settings s({}, SettingsSection::integrations);
    for (const bool stored : {false, true}) {
        AppModelTestAccess(s.model()).setCitavoCredentialsConfigured(stored);
        const auto rows = s.window->integrationsForm()->findChildren<PrivacyStateRow*>();
        // findChildren also returns hidden widgets, so the count alone is not enough and
        // visibility is checked separately.
        QCOMPARE(rows.size(), 2);
        QVERIFY(s.shown(rows[0]) && s.shown(rows[1]));
        ViewTest::click(s.find<QPushButton>(QStringLiteral("citavoDevelopersLink")));
    }
    const QUrl page = IntegrationsSettingsForm::developersPage();
    QCOMPARE(page.path(), QStringLiteral("/app/settings/developers"));
    QCOMPARE(page.scheme(), QStringLiteral("https"));
    // The link is clicked once without and once with stored credentials, so the fake desktop must
    // have recorded the same page twice.
    QCOMPARE(s.library.handles.desktop->openedUrls, (QList<QUrl>{page, page}));
}

void SettingsConnectionsTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    for (const SettingsSection section : {SettingsSection::calendar, SettingsSection::integrations}) {
        Settings s(
            [](Settings& s) {
                AppModelTestAccess(s.model()).setGoogleOAuthConfigured(true);
                AppModelTestAccess(s.model()).setCalendarOptions({option("a", CalendarOption::Provider::calDAV),
                                              option("b", CalendarOption::Provider::exchange)});
            },
            section);
        for (const bool dark : {false, true}) {
            s.setSettings([dark](AppSettings& a) { a.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light; });
            // Lightness runs from 0 to 255, so 128 splits dark from light. The wait gives the
            // theme time to reach the window's palette before the picture is taken.
            QTRY_COMPARE(s.window->palette().color(QPalette::Window).lightness() < 128, dark);
            // Lets pending events run first, so the picture does not catch a half-updated window.
            ViewTest::drainEvents();
            // The name joins section and theme, so the two sections in two themes give four
            // separate pictures.
            QVERIFY(UiTest::savePicture(*s.window, QStringLiteral("settings_%1_%2")
                                                       .arg(SettingsSections::rawValue(section), dark ? "dark" : "light")));
        }
    }
}

// Creates the application object before any test runs, which theme() relies on. The moc include
// below it is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(SettingsConnectionsTest)
#include "tst_settings_connections.moc"
