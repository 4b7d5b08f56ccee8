// The settings window over a real model and library folder: the section column,
// the binding of controls to the settings file, the theme, the login item in a
// private config folder, and the call-application switches.
#include "ShellTestSupport.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsWindow.h"
#include "shell/ApplicationShell.h"
#include "shell/MenuBarPanel.h"

#include <QDir>
#include <QWheelEvent>
#include <QScrollBar>
#include <QScrollArea>
#include <QFileInfo>
#include <QAbstractSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

namespace {

// Built at first use, when the application already exists, and shared by the tests that follow.
ThemeController& theme()
{
    static ThemeController controller(*qApp);
    return controller;
}

// A library, its model and one settings window. Tests reach the settings in three ways: through
// the controls, through the model, and through the file on disk.
struct Settings {
    ViewLibrary library;
    std::unique_ptr<SettingsWindow> window;

    // The function gets the model before the window exists, so what it sets is what the controls
    // read when they are built.
    explicit Settings(const std::function<void(AppModel&)>& before = {})
    {
        if (before)
            before(*library.model);
        window = std::make_unique<SettingsWindow>(*library.model, theme());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    ~Settings()
    {
        // Window before model, since the window was built on it; the theme changes when both are
        // gone.
        window.reset();
        library.model.reset();
        // Later tests start light.
        theme().setTheme(AppSettings::Theme::light);
    }
    AppModel& model() { return *library.model; }
    QString libraryPath() const { return library.data.path() + QStringLiteral("/Merivane"); }
    // The real path of the file, for tests that remove it, put a folder in its place or read its
    // time and bytes. They find out from this whether a save took place.
    QString settingsPath() const { return libraryPath() + QStringLiteral("/settings.json"); }
    // Loads through a separate store on the same folder, past the model's copy in memory. It gives
    // nullopt when the file cannot be loaded.
    std::optional<AppSettings> stored() const
    {
        auto loaded = openTestLibrary(library.data.path()).store.loadSettings();
        if (!loaded)
            return std::nullopt;
        return *loaded;
    }
    template <typename T>
    T* find(const QString& name) const
    {
        T* found = ViewTest::findNamed<T>(window.get(), name);
        // Callers use the result directly, so the warning puts the missing type and name in the
        // log before a null pointer can stop the test.
        if (!found)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return found;
    }
};

// What a user's choice in a picker does: the entry becomes current and is activated.
void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // Qt emits activated for user action only, so both steps are needed: the first changes what is
    // shown, the second tells the handlers that a user chose it.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Judges by the window's own palette, not by the theme controller, so it tells whether the colours
// have arrived at the widget.
bool windowIsDark(QWidget* w)
{
    return w->palette().color(QPalette::Window).lightness() < 128;
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UiTest::applyLook(false); }
    void opensOnGeneral();
    void sectionsSwitchTheHeaderAndForm();
    void sectionReachedWithTabWearsTheRing();
    void tabShowsTheKeyboardOnEveryControl_data();
    void tabShowsTheKeyboardOnEveryControl();
    void boundSwitchSavesEveryChange();
    void failedSaveKeepsTheValue();
    void themeRecoloursAtOnce();
    void systemThemeFollowsTheDesktop();
    void loginItemFollowsTheAutostartEntry();
    void unwritableAutostartFolderTurnsTheSwitchBack();
    void callApplicationsKeepTheirMutes();
    void appearanceReloadsTheEditableTexts();
    void permissionRowShowsStateAndButton_data();
    void permissionRowShowsStateAndButton();
    void shellOpensOneWindow();
    void wheelScrollsPastTheControls();
    void pictures();
};

void SettingsWindowTest::opensOnGeneral()
{
    Settings s;
    // The size is checked on a window just opened, before any section change could affect it.
    QCOMPARE(s.window->size(), QSize(790, 610));
    QCOMPARE(s.window->selectedSection(), SettingsSection::general);
    QCOMPARE(s.window->headerTitle(), QStringLiteral("General"));
    QCOMPARE(s.window->headerSubtitle(), QStringLiteral("Apariencia, inicio y detección de llamadas."));
    // The cast gives both sides the same pointer type, which QCOMPARE requires.
    QCOMPARE(s.window->currentForm(), static_cast<SettingsForm*>(s.window->generalForm()));
    QVERIFY(s.window->generalForm()->isVisible());

    // Six entries, in order, only the chosen one checked.
    const auto buttons = s.window->findChildren<SettingsSectionButton*>();
    QCOMPARE(buttons.size(), 6);
    const QStringList titles = {QStringLiteral("General"),       QStringLiteral("Grabación"),
                                QStringLiteral("Inteligencia"),  QStringLiteral("Calendario"),
                                QStringLiteral("Integraciones"), QStringLiteral("Privacidad")};
    // Starts at -1 so that even a first entry at height 0 counts as lower. Each top edge must then
    // lie strictly below the one before, which checks the order on screen and not just the order
    // in the list.
    int y = -1;
    for (int i = 0; i < 6; ++i) {
        SettingsSectionButton* b = s.window->sectionButton(SettingsSections::all[size_t(i)]);
        QCOMPARE(b->text(), titles[i]);
        QCOMPARE(b->isChecked(), i == 0);
        QVERIFY(b->mapTo(s.window.get(), QPoint()).y() > y);
        y = b->mapTo(s.window.get(), QPoint()).y();
    }
    // An unknown name gives no section at all, not a fallback to General.
    QVERIFY(!SettingsSections::fromRawValue(QStringLiteral("advanced")));
    QCOMPARE(SettingsSections::fromRawValue(QStringLiteral("privacy")), std::optional(SettingsSection::privacy));
}

void SettingsWindowTest::sectionsSwitchTheHeaderAndForm()
{
    Settings s;
    // A press on the entry that is already chosen must leave it checked; a plain checkable button
    // would turn itself off here.
    ViewTest::click(s.window->sectionButton(SettingsSection::general));
    QCOMPARE(s.window->selectedSection(), SettingsSection::general);
    QVERIFY(s.window->sectionButton(SettingsSection::general)->isChecked());

    ViewTest::click(s.window->sectionButton(SettingsSection::recording));
    QCOMPARE(s.window->headerTitle(), QStringLiteral("Grabación"));
    QCOMPARE(s.window->headerSubtitle(), QStringLiteral("Permisos, audio e idioma de transcripción."));
    QVERIFY(s.window->recordingForm()->isVisible());
    // The form shown before must be hidden again, as the header and the form have to change
    // together.
    QVERIFY(!s.window->generalForm()->isVisible());
    QVERIFY(!s.window->sectionButton(SettingsSection::general)->isChecked());
    QVERIFY(s.window->sectionButton(SettingsSection::recording)->isChecked());

    ViewTest::click(s.window->sectionButton(SettingsSection::privacy));
    QCOMPARE(s.window->headerTitle(), QStringLiteral("Privacidad"));
    QCOMPARE(s.window->headerSubtitle(), QStringLiteral("Datos locales, exportación y límites de acceso."));
}

// A section entry reached with the keyboard shows it, as the library's sidebar does.
void SettingsWindowTest::sectionReachedWithTabWearsTheRing()
{
    Settings s;
    // Keyboard focus is held only in an active window, so the window is activated and waited for
    // before focus is given.
    QApplication::setActiveWindow(s.window.get());
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    SettingsSectionButton* recording = s.window->sectionButton(SettingsSection::recording);
    const QColor ring = Style::focusRingColor(Style::palette(false));
    // Runs pending events so that a focus change has been painted, then looks one pixel in from
    // the left edge at half height, where the ring passes and the text does not reach. For an
    // entry 30 pixels tall that is the point (1, 15).
    auto ringed = [&] {
        QApplication::processEvents();
        return UiTest::showsRingAt(recording, QPoint(1, recording->height() / 2), ring);
    };
    QVERIFY(!ringed());
    UiTest::keyboardFocus(recording);
    QTRY_VERIFY(recording->hasFocus());
    QVERIFY(ringed());
    // Moving the focus on must take the ring from the first entry, so the ring follows the focus
    // and does not stay on entries once visited.
    UiTest::keyboardFocus(s.window->sectionButton(SettingsSection::general));
    QVERIFY(!ringed());
}

// One row for each section, so a failure names the section and the others still run. The value
// travels as an int, a type the test tables know without any registration.
void SettingsWindowTest::tabShowsTheKeyboardOnEveryControl_data()
{
    QTest::addColumn<int>("section");
    for (SettingsSection section : SettingsSections::all)
        QTest::addRow("%d", int(section)) << int(section);
}

void SettingsWindowTest::tabShowsTheKeyboardOnEveryControl()
{
    // Tab from the section's entry goes round the window and back, through the
    // form's controls, each stop showing that it has the keyboard.
    QFETCH(int, section);
    Settings s;
    QApplication::setActiveWindow(s.window.get());
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QWidget* start = s.window->sectionButton(SettingsSection(section));
    // The click opens the section and so decides which controls the round will meet. The focus is
    // set afterwards by keyboard, as focus from a mouse press need not show a ring.
    ViewTest::click(s.window->sectionButton(SettingsSection(section)));
    UiTest::keyboardFocus(start);
    QTRY_VERIFY(start->hasFocus());
    QList<QWidget*> stops;
    UiTest::tabRound(s.window.get(), start, &stops);
    // A failed check inside tabRound leaves only that helper, so the test has to stop itself here
    // and not go on with an incomplete list of stops.
    if (QTest::currentTestFailed())
        return;
    SettingsForm* form = s.window->currentForm();
    // A round through the section column alone would also come back to its start. At least one
    // stop has to lie inside the form for the test to mean anything.
    QVERIFY(std::any_of(stops.cbegin(), stops.cend(), [form](QWidget* stop) { return form->isAncestorOf(stop); }));
}

void SettingsWindowTest::boundSwitchSavesEveryChange()
{
    Settings s;
    auto* indicator = s.find<QCheckBox>(QStringLiteral("liveIndicatorSwitch"));
    QVERIFY(indicator && indicator->isChecked());
    // Created after the window is open, so signals from the set-up are not counted and each toggle
    // must add exactly one.
    QSignalSpy changes(&s.model(), &AppModel::settingsChanged);

    ViewTest::click(indicator);
    QVERIFY(!s.model().settings().showLiveIndicator);
    QVERIFY(!indicator->isChecked());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(s.stored()->showLiveIndicator, false);

    // The second toggle writes the file again: it comes back after being removed.
    QVERIFY(QFile::remove(s.settingsPath()));
    ViewTest::click(indicator);
    QCOMPARE(changes.size(), 2);
    QVERIFY(QFile::exists(s.settingsPath()));
    QCOMPARE(s.stored()->showLiveIndicator, true);
    QVERIFY(!s.model().errorMessage());

    // A change made elsewhere shows, without being written back.
    QFile::remove(s.settingsPath());
    AppSettings other = s.model().settings();
    other.showUpcomingInMenuBar = false;
    s.model().setSettings(other);
    QVERIFY(!s.find<QCheckBox>(QStringLiteral("upcomingSwitch"))->isChecked());
    QVERIFY(!QFile::exists(s.settingsPath()));
}

// When the disk refuses, the user's choice still holds for the running program: model and switch
// keep the new value, and an error message tells that it was not stored.
void SettingsWindowTest::failedSaveKeepsTheValue()
{
    Settings s;
    // The file has to go first, because a folder cannot be made where a file of that name exists.
    QFile::remove(s.settingsPath());
    QVERIFY(QDir().mkpath(s.settingsPath())); // a folder where the file goes: every write fails
    auto* upcoming = s.find<QCheckBox>(QStringLiteral("upcomingSwitch"));
    ViewTest::click(upcoming);
    QVERIFY(s.model().errorMessage());
    QVERIFY(s.model().errorMessage()->startsWith(QStringLiteral("No se pudieron guardar los ajustes: ")));
    QVERIFY(!s.model().settings().showUpcomingInMenuBar);
    QVERIFY(!upcoming->isChecked());
}

void SettingsWindowTest::themeRecoloursAtOnce()
{
    Settings s;
    // On such a desktop "Sistema" is itself dark, so the light window expected at the start and
    // after the change back could not be seen.
    if (theme().desktopPrefersDark())
        QSKIP("the desktop of this session prefers dark");
    auto* picker = s.find<QComboBox>(QStringLiteral("themePicker"));
    QCOMPARE(picker->currentText(), QStringLiteral("Sistema"));
    QVERIFY(!windowIsDark(s.window.get()));

    choose(picker, QStringLiteral("Oscuro"));
    QCOMPARE(s.model().settings().theme, AppSettings::Theme::dark);
    QCOMPARE(s.stored()->theme, AppSettings::Theme::dark);
    QVERIFY(theme().isDark());
    QTRY_VERIFY(windowIsDark(s.window.get()));
    // Compared as rgb values, so that only the colour itself counts and not the alpha or the form
    // in which a QColor holds it.
    QCOMPARE(s.window->palette().color(QPalette::Window).rgb(), Style::palette(true).canvas.rgb());

    choose(picker, QStringLiteral("Sistema"));
    QVERIFY(!theme().isDark());
    QTRY_VERIFY(!windowIsDark(s.window.get()));

    // A theme stored in the file shows when the window opens again.
    choose(picker, QStringLiteral("Claro"));
    // The new window is built before the assignment deletes the old one. From here picker points
    // into a deleted window, which is why the control is looked up again below.
    s.window = std::make_unique<SettingsWindow>(s.model(), theme());
    QCOMPARE(s.find<QComboBox>(QStringLiteral("themePicker"))->currentText(), QStringLiteral("Claro"));
}

void SettingsWindowTest::systemThemeFollowsTheDesktop()
{
    // "Sistema" takes the desktop's preference as the theme controller last read it.
    Settings s;
    auto* picker = s.find<QComboBox>(QStringLiteral("themePicker"));
    // Dark is chosen first so that the move to "Sistema" starts from a known state. The result is
    // then compared with the desktop's own preference, so the test holds on a light and on a dark
    // desktop.
    choose(picker, QStringLiteral("Oscuro"));
    QTRY_VERIFY(windowIsDark(s.window.get()));
    choose(picker, QStringLiteral("Sistema"));
    QCOMPARE(theme().theme(), AppSettings::Theme::system);
    QTRY_COMPARE(windowIsDark(s.window.get()), theme().desktopPrefersDark());
    choose(picker, QStringLiteral("Claro"));
    QTRY_VERIFY(!windowIsDark(s.window.get()));
}

void SettingsWindowTest::loginItemFollowsTheAutostartEntry()
{
    Settings s;
    // The config folder belongs to this fixture, so the test never touches the login entries of
    // the person running it.
    const QString folder = s.library.handles.configFolder->path() + QStringLiteral("/autostart");
    const QString entry = folder + QStringLiteral("/merivane.desktop");
    auto* login = s.find<QCheckBox>(QStringLiteral("launchAtLoginSwitch"));
    QVERIFY(!login->isChecked());

    ViewTest::click(login);
    QVERIFY(QFile::exists(entry));
    QVERIFY(login->isChecked());
    QVERIFY(s.model().settings().launchAtLogin);
    QCOMPARE(s.stored()->launchAtLogin, true);

    // Asking again for what holds writes nothing.
    QFile f(entry);
    QVERIFY(f.open(QIODevice::Append));
    f.write("# mark\n");
    f.close();
    s.model().setLaunchAtLogin(true);
    // Counts the files too, so a second entry under another name or a leftover temporary file
    // would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith("# mark\n"));
    f.close();
    QVERIFY(login->isChecked());

    // Switching off has to remove the entry itself, not just store the setting, as the desktop
    // reads the entry.
    ViewTest::click(login);
    QVERIFY(!QFile::exists(entry));
    QVERIFY(!login->isChecked());
    QCOMPARE(s.stored()->launchAtLogin, false);
    QVERIFY(!s.model().errorMessage());
}

// Unlike a settings file that cannot be saved, a login entry that cannot be written turns the
// switch back: it stands for something outside the program that did not happen.
void SettingsWindowTest::unwritableAutostartFolderTurnsTheSwitchBack()
{
    Settings s;
    // A file where the autostart folder belongs: the entry cannot be written.
    QFile blocker(s.library.handles.configFolder->path() + QStringLiteral("/autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto* login = s.find<QCheckBox>(QStringLiteral("launchAtLoginSwitch"));
    ViewTest::click(login);
    QVERIFY(s.model().errorMessage());
    QVERIFY(s.model().errorMessage()->startsWith(QStringLiteral("No se pudo cambiar el inicio de sesión: ")));
    QVERIFY(!s.model().settings().launchAtLogin);
    QVERIFY(!login->isChecked());
}

// Starts with a muted identifier that has no switch. It must survive each change made through the
// switches, so a handler may add or take out its own identifier but not rebuild the set from what
// is on screen.
void SettingsWindowTest::callApplicationsKeepTheirMutes()
{
    const QString unknown = QStringLiteral("org.example.Other");
    const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
    Settings s([&](AppModel& m) {
        AppSettings a = m.settings();
        a.mutedCallAppBundleIDs = {unknown};
        m.setSettings(a);
    });
    auto* detection = s.find<QCheckBox>(QStringLiteral("callDetectionSwitch"));
    // Counts the application switches that would show with the window, found by the identifier in
    // their object names. It gives 0 while detection is off and 4 while it is on.
    auto rowsShown = [&] {
        int shown = 0;
        for (const auto& app : GeneralSettingsForm::callApps())
            shown += s.find<QCheckBox>(QStringLiteral("callApp-") + app.second)->isVisibleTo(s.window.get());
        return shown;
    };
    QCOMPARE(rowsShown(), 0);

    ViewTest::click(detection);
    QVERIFY(s.model().settings().automaticCallDetection);
    QCOMPARE(rowsShown(), 4);
    for (const auto& app : GeneralSettingsForm::callApps())
        QVERIFY(s.find<QCheckBox>(QStringLiteral("callApp-") + app.second)->isChecked());

    auto* slackSwitch = s.find<QCheckBox>(QStringLiteral("callApp-") + slack);
    QCOMPARE(slackSwitch->text(), QStringLiteral("Slack"));
    // A switch that is on means the application is reported, so turning it off is what adds the
    // identifier to the muted set.
    ViewTest::click(slackSwitch);
    QCOMPARE(s.model().settings().mutedCallAppBundleIDs, (QSet<QString>{unknown, slack}));
    QCOMPARE(s.stored()->mutedCallAppBundleIDs, (QSet<QString>{unknown, slack}));

    // Off and on again hides and shows the rows. The mutes must come through unchanged, and the
    // Slack switch must return in its off position.
    ViewTest::click(detection);
    QCOMPARE(rowsShown(), 0);
    ViewTest::click(detection);
    QTRY_COMPARE(rowsShown(), 4);
    QVERIFY(!slackSwitch->isChecked());
    QCOMPARE(s.model().settings().mutedCallAppBundleIDs, (QSet<QString>{unknown, slack}));

    ViewTest::click(slackSwitch);
    // Taking Slack out leaves the identifier without a switch in place, which is exactly the set
    // the test began with.
    QCOMPARE(s.model().settings().mutedCallAppBundleIDs, QSet<QString>{unknown});
}

void SettingsWindowTest::appearanceReloadsTheEditableTexts()
{
    Settings s([](AppModel& m) {
        AppSettings a = m.settings();
        a.internalJargon = {QStringLiteral("CRM"), QStringLiteral("ARR")};
        m.setSettings(a);
    });
    QLineEdit* jargon = s.window->intelligenceForm()->jargonField();
    // The stored list is shown joined with a comma and a space, the form in which a user would
    // type it.
    QCOMPARE(jargon->text(), QStringLiteral("CRM, ARR"));
    QLineEdit* base = s.window->integrationsForm()->baseField();
    QCOMPARE(base->text(), s.model().citavoBaseURLDescription());

    // Unsaved text in a section not shown gives way to the stored value at the next opening.
    base->setText(QStringLiteral("https://otro.example/api/v1"));
    AppSettings a = s.model().settings();
    a.internalJargon = {};
    s.model().setSettings(a);
    // Hiding and showing stands for closing and opening the window. The fields are reloaded on
    // showing, so the empty jargon list and the stored base both replace what the fields held.
    s.window->hide();
    s.window->show();
    QCOMPARE(jargon->text(), QString());
    QCOMPARE(base->text(), s.model().citavoBaseURLDescription());
}

// "Permitido" decides alone: the button is hidden and the detail green, even during a request.
// With any other detail in the table the button shows, is disabled while a request runs, and the
// detail is not green.
void SettingsWindowTest::permissionRowShowsStateAndButton_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("requesting");
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<bool>("green");
    QTest::newRow("granted") << QStringLiteral("Permitido") << false << false << false << true;
    QTest::newRow("granted while requesting") << QStringLiteral("Permitido") << true << false << false << true;
    QTest::newRow("not asked") << QStringLiteral("Sin solicitar") << false << true << true << false;
    QTest::newRow("requesting") << QStringLiteral("Denegado") << true << true << false << false;
    QTest::newRow("write only") << QStringLiteral("Solo escritura") << false << true << true << false;
}

void SettingsWindowTest::permissionRowShowsStateAndButton()
{
    QFETCH(QString, detail);
    QFETCH(bool, requesting);
    QFETCH(bool, buttonShown);
    QFETCH(bool, buttonEnabled);
    QFETCH(bool, green);
    QWidget host;
    int runs = 0;
    // The host owns the row and deletes it. The action only counts its runs, so the row is tested
    // without a model or a real permission request.
    auto* row = new PermissionRow(QStringLiteral("Micrófono"), QStringLiteral("mic"), [&runs] { ++runs; }, &host);
    row->setState(detail, QStringLiteral("Solicitar"), requesting);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(row->detail(), detail);
    QCOMPARE(row->actionButton()->isVisible(), buttonShown);
    // The text is checked even where the button is hidden, since setState sets it in both cases.
    QCOMPARE(row->actionButton()->text(), QStringLiteral("Solicitar"));
    if (buttonShown) {
        QCOMPARE(row->actionButton()->isEnabled(), buttonEnabled);
        // Clicked whether enabled or not: a disabled button must swallow the click, so the count
        // stays at 0 during a request and reaches 1 otherwise.
        ViewTest::click(row->actionButton());
        QCOMPARE(runs, buttonEnabled ? 1 : 0);
    }
    const QColor shown = row->detailLabel()->palette().color(QPalette::WindowText);
    QCOMPARE(shown == ShellLook::green(), green);
}

// The shell makes the window on the first request and keeps it. Closing only hides it, so a later
// request by another way must bring back the same window with the same section.
void SettingsWindowTest::shellOpensOneWindow()
{
    ShellFixture f;
    QVERIFY(!f.shell->settingsWindow());
    f.shell->showSettings();
    SettingsWindow* first = f.shell->settingsWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    ViewTest::click(first->sectionButton(SettingsSection::privacy));
    first->close();
    QVERIFY(!first->isVisible());
    // Plays the request from the menu bar panel, the second way in after the direct call to
    // showSettings.
    emit f.shell->panel()->settingsRequested();
    QCOMPARE(f.shell->settingsWindow(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(first->selectedSection(), SettingsSection::privacy);
    first->close();
}

void SettingsWindowTest::wheelScrollsPastTheControls()
{
    // The pointer passes over every picker of every section while the wheel turns:
    // the page may scroll, but no setting changes and the settings file stays as it was.
    Settings s;
    // A known start: recommendations are on and the lead time is 5, the value that the last part
    // expects the wheel to change.
    s.model().updateSettings([](AppSettings& settings) {
        settings.meetingRecommendationsEnabled = true;
        settings.meetingRecommendationLeadMinutes = 5;
    });
    // Taken before any section is shown, so a save caused by merely opening a page would count as
    // a change as well.
    const QDateTime written = QFileInfo(s.settingsPath()).lastModified();
    // A short window, so that the pages scroll; every section shown once already.
    s.window->setFixedSize(SettingsWindow::contentWidth, 330);
    for (SettingsSection section : SettingsSections::all)
        s.window->selectSection(section);
    ViewTest::drainEvents();
    const AppSettings before = s.model().settings();
    QFile file(s.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    // Sends the control one wheel step at its centre; 120 is one notch of a common wheel, and a
    // negative value turns it down. A control that ignores the event lets Qt pass it on to its
    // parents, which is how the page comes to scroll.
    auto turn = [](QWidget* control, int delta) {
        const QPointF at = QRectF(control->rect()).center();
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(control, &wheel);
    };
    int controls = 0;
    bool scrolled = false;
    for (SettingsSection section : SettingsSections::all) {
        s.window->selectSection(section);
        ViewTest::drainEvents();
        // Neither showing a section nor the wheel stores the settings again.
        QCOMPARE(QFileInfo(s.settingsPath()).lastModified(), written);
        QWidget* form = s.window->currentForm();
        QList<QWidget*> wheeled;
        for (QWidget* w : form->findChildren<QWidget*>())
            if ((qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSlider*>(w))
                && !qobject_cast<QScrollBar*>(w) && w->isVisibleTo(form))
                wheeled << w;
        // Each section's form is the page that scrolls.
        auto* scroll = qobject_cast<QScrollArea*>(form);
        for (QWidget* control : wheeled) {
            ++controls;
            const int top = scroll ? scroll->verticalScrollBar()->value() : 0;
            // Both directions are tried, because a picker at its first entry cannot go up and one
            // at its last cannot go down. A picker of three entries standing on the last would go
            // 2, 2, 1, 2 and end where it began, so equal settings are not enough and the file's
            // time is compared as well.
            for (int delta : {-120, -120, 120, -120})
                turn(control, delta);
            // The wheel went to the page: it scrolled down when it could.
            if (scroll && scroll->verticalScrollBar()->value() != top)
                scrolled = true;
            QVERIFY2(s.model().settings() == before, qPrintable(control->objectName()));
            QVERIFY2(QFileInfo(s.settingsPath()).lastModified() == written, qPrintable(control->objectName()));
        }
    }
    // Keep the test from passing when no control was found or no page was tall enough to scroll.
    QVERIFY(controls >= 5);
    QVERIFY(scrolled);
    QVERIFY(s.model().settings() == before);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);

    // A picker the user has focused takes the wheel.
    s.window->selectSection(SettingsSection::calendar);
    auto* lead = s.find<QComboBox>(QStringLiteral("leadTimePicker"));
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    // The focus is given as by a click. This is the state that separates a picker in use from one
    // the pointer merely passes.
    lead->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(lead->hasFocus());
    // One notch down moves to the next entry, so the stored lead time can no longer be 5.
    turn(lead, -120);
    QVERIFY(s.model().settings().meetingRecommendationLeadMinutes != 5);
}

void SettingsWindowTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    for (const bool dark : {false, true}) {
        // Each theme gets a fixture of its own with the settings in place before the window is
        // built. Detection is on and Discord muted, so the picture shows the application rows with
        // switches in both positions.
        Settings s([dark](AppModel& m) {
            AppSettings a = m.settings();
            a.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
            a.automaticCallDetection = true;
            a.mutedCallAppBundleIDs = {QStringLiteral("com.hnc.Discord")};
            m.setSettings(a);
        });
        // Waits until the window has taken the theme's colours; a picture taken sooner could mix
        // the two themes.
        QTRY_COMPARE(windowIsDark(s.window.get()), dark);
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(*s.window, dark ? QStringLiteral("settings_general_dark")
                                                    : QStringLiteral("settings_general_light")));
    }
}

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
