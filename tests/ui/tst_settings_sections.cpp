// The recording, intelligence and privacy sections of the settings window over a
// real model and library folder, with the permission checks scripted.
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "clock/Clock.h"
#include "kit/ShellLook.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The archive test sets its clock to this instant and dates its meetings back from it, so their
// ages come out the same on whatever day the test runs.
const Timestamp now = Timestamp::fromReferenceSeconds(760000000);
// In seconds and as a double, to multiply whole days for addingSeconds: -41 * day is -3542400.
constexpr double day = 86400;

// The controller is built on the first call, once the application exists; an object at namespace
// scope would be built before main, while qApp is still null. The tests share this one controller,
// so a theme set by one test is still there in the next unless it is put back.
ThemeController& theme()
{
    static ThemeController controller(*qApp);
    return controller;
}

// One window over one library, made anew by each test or data row that needs it. The window is
// built on the library's model, so the model has to outlive it.
struct Settings {
    ViewLibrary library;
    std::unique_ptr<SettingsWindow> window;

    // The function in before runs when the model exists but the window does not. Scripted answers
    // and settings given there are in place for what the window reads while it is built and shown;
    // given later, they would miss the checks made on showing.
    explicit Settings(const std::vector<Meeting>& meetings = {}, const std::function<void(Settings&)>& before = {})
        : library(meetings)
    {
        if (before)
            before(*this);
        window = std::make_unique<SettingsWindow>(*library.model, theme());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    ~Settings()
    {
        // The window goes first because it was built on the model. The theme is put back last,
        // when neither is left to react, since the controller outlives this fixture.
        window.reset();
        library.model.reset();
        theme().setTheme(AppSettings::Theme::light);
    }
    AppModel& model() { return *library.model; }
    ScriptedPermissionChecks::State& checks() { return *library.handles.permissions; }
    // Reads the settings through a second store opened on the same data folder, so a test sees
    // what reached the disk and not what the model holds in memory. A failed load gives nullopt.
    std::optional<AppSettings> stored() const
    {
        auto loaded = openTestLibrary(library.data.path()).store.loadSettings();
        if (!loaded)
            return std::nullopt;
        return *loaded;
    }
    // Changes a copy of the current settings and hands it back whole, so fields that the function
    // leaves alone keep their values. This goes to the model and does not write the settings file;
    // a test that needs a save works the controls instead.
    void setSettings(const std::function<void(AppSettings&)>& change)
    {
        AppSettings s = model().settings();
        change(s);
        model().setSettings(s);
    }
    template <typename T>
    T* find(const QString& name) const
    {
        return ViewTest::findNamed<T>(window.get(), name);
    }
};

// Plays a user's choice. setCurrentIndex alone does not emit activated, which Qt keeps for user
// action, so the signal is emitted by hand for the handlers that listen to it. A text not in the
// list gives index -1 and fails here, before any handler could receive it.
void choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// What a permission row shows at one moment, copied out so that a test can compare the parts with
// plain values.
struct RowState {
    QString detail;
    std::optional<QString> button; // none: no button shown
    bool enabled = true;
};

// Visibility is asked relative to the row, so a hidden section or window does not make a button
// count as absent. The enabled flag is read even when the button is hidden, so it means something
// only when button holds a text.
RowState stateOf(PermissionRow* row)
{
    RowState s{row->detail(), std::nullopt, row->actionButton()->isEnabled()};
    if (row->actionButton()->isVisibleTo(row))
        s.button = row->actionButton()->text();
    return s;
}

// Saves the section twice, light and then dark: the name "recording" gives
// settings_recording_light and settings_recording_dark. It leaves the dark theme set in the model,
// while the other settings stay as the test made them.
void shot(Settings& s, SettingsSection section, const QString& name)
{
    for (const bool dark : {false, true}) {
        s.setSettings([dark](AppSettings& a) { a.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light; });
        s.window->selectSection(section);
        // A lightness under 128, the middle of the 0 to 255 scale, counts as dark. The window's
        // own palette is polled, so the picture is not taken before the new colours have reached
        // it.
        QTRY_COMPARE(s.window->palette().color(QPalette::Window).lightness() < 128, dark);
        // Layout and painting queued by the theme and section changes must be finished before the
        // window is drawn into the picture.
        ViewTest::drainEvents();
        QVERIFY(UiTest::savePicture(*s.window, QStringLiteral("settings_%1_%2").arg(name, dark ? "dark" : "light")));
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class SettingsSectionsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so the light look is in place before any window is built.
    void initTestCase() { UiTest::applyLook(false); }
    void permissionRowsFollowTheChecks();
    void watchdogFreesTheRow();
    void speechRowFollowsTheLanguage();
    void recordingControls();
    void callAppSwitchesSilenceEveryBuild_data();
    void callAppSwitchesSilenceEveryBuild();
    void jargonEntries_data();
    void jargonEntries();
    void jargonSavedOnReturnAndOnLeaving();
    void summaryLanguageAndStatus();
    void archivePickerArchivesOldMeetings();
    void archivePickerShowsNoChoiceForOtherValues();
    void libraryLocation();
    void labelsCentredOnTheirFields();
    void pictures();
};

// Follows three rows with different scripted answers: a microphone check that stays open until the
// test answers it, a system audio check that is denied, and a speech check that ends at a missing
// model. Showing the section must report states without opening the message; a press on a button
// must open it.
void SettingsSectionsTest::permissionRowsFollowTheChecks()
{
    // The answers have to be scripted before the window is built, because showing it already
    // starts the quiet checks.
    Settings s({}, [](Settings& s) {
        s.checks().microphone = ScriptedPermissionChecks::State::Answer::never;
        s.checks().systemAudio = ScriptedPermissionChecks::State::Answer::denied;
        s.checks().speech = ScriptedPermissionChecks::State::Answer::denied;
    });
    s.window->selectSection(SettingsSection::recording);
    RecordingSettingsForm* form = s.window->recordingForm();
    auto* message = s.find<QWidget>(QStringLiteral("permissionMessage"));
    QVERIFY(!message->isVisibleTo(s.window.get()));
    // The quiet checks made on showing answer: nothing asked of the microphone yet.
    // Nothing denies speech here: the language's model is missing.
    QTRY_COMPARE(stateOf(form->speechRow()).detail, QStringLiteral("No instalado"));
    QCOMPARE(stateOf(form->microphoneRow()).detail, QStringLiteral("Sin solicitar"));
    QCOMPARE(stateOf(form->systemAudioRow()).detail, QStringLiteral("Sin permiso"));
    QVERIFY(!message->isVisibleTo(s.window.get()));
    // Quiet checks may themselves be waiting in held. Their number is kept so that the request
    // made by the click can be told from them: it must add exactly one.
    const int quietHeld = int(s.checks().held.size());

    ViewTest::click(form->microphoneRow()->actionButton());
    QCOMPARE(stateOf(form->microphoneRow()).button, std::optional(QStringLiteral("Esperando…")));
    QVERIFY(!stateOf(form->microphoneRow()).enabled);
    // A waiting request blocks its own row and leaves the other two open to a press.
    for (PermissionRow* other : {form->systemAudioRow(), form->speechRow()}) {
        QCOMPARE(stateOf(other).button, std::optional(QStringLiteral("Solicitar")));
        QVERIFY(stateOf(other).enabled);
    }
    QVERIFY(message->isVisibleTo(s.window.get()));
    auto* text = s.find<QLabel>(QStringLiteral("permissionMessageText"));
    QCOMPARE(text->text(), QStringLiteral("Esperando la confirmación del escritorio…"));

    // The microphone opens: green, no button, and the caption says so.
    QCOMPARE(int(s.checks().held.size()), quietHeld + 1);
    // The last entry is the one the click added, so answering it with true plays the user's
    // consent. Earlier entries stay unanswered, and the row must turn to granted without them.
    s.checks().held.last()(true);
    // Polled because the answer may come to the row through the event loop. Once the detail has
    // changed, the button, the colour and the caption are compared without waiting, so they have
    // to change along with it.
    QTRY_COMPARE(stateOf(form->microphoneRow()).detail, QStringLiteral("Permitido"));
    QVERIFY(!stateOf(form->microphoneRow()).button);
    QCOMPARE(form->microphoneRow()->detailLabel()->palette().color(QPalette::WindowText), ShellLook::green());
    QCOMPARE(text->text(), QStringLiteral("Permiso concedido."));

    // A missing model: the caption says where one goes (no other language is installed either).
    ViewTest::click(form->speechRow()->actionButton());
    QTRY_COMPARE(text->text(), QStringLiteral("No hay un modelo de voz de Español (Chile) en este equipo: las grabaciones "
                                              "se guardan, pero no se transcriben. Instala el modelo en "
                                              "/modelos/Español (Chile)."));
    QCOMPARE(stateOf(form->speechRow()).button, std::optional(QStringLiteral("Solicitar")));
    QVERIFY(stateOf(form->speechRow()).enabled);
    QVERIFY(message->isVisibleTo(s.window.get()));
}

// The speech check never answers here, so nothing but the watchdog can end the request. Without it
// the row would keep its disabled waiting button for good.
void SettingsSectionsTest::watchdogFreesTheRow()
{
    Settings s({}, [](Settings& s) {
        s.checks().speech = ScriptedPermissionChecks::State::Answer::never;
        // A short interval makes the watchdog fire well within the five seconds that QTRY_COMPARE
        // polls by default.
        s.model().setPermissionWatchdogInterval(100);
    });
    s.window->selectSection(SettingsSection::recording);
    RecordingSettingsForm* form = s.window->recordingForm();
    ViewTest::click(form->speechRow()->actionButton());
    QCOMPARE(stateOf(form->speechRow()).button, std::optional(QStringLiteral("Esperando…")));
    QVERIFY(!stateOf(form->speechRow()).enabled);
    auto* text = s.find<QLabel>(QStringLiteral("permissionMessageText"));
    QTRY_COMPARE(text->text(), QStringLiteral("El escritorio retuvo el aviso. Cierra cualquier ventana de contraseña "
                                              "pendiente y vuelve a pulsar Solicitar."));
    // Compared at once after the polled caption: the row has to be free by the time the caption
    // tells the user to press its button again.
    QCOMPARE(stateOf(form->speechRow()).button, std::optional(QStringLiteral("Solicitar")));
    QVERIFY(stateOf(form->speechRow()).enabled);
}

// Only Spanish (Chile) lacks a model, so the same row must give two results depending on the
// chosen language. Going to English and back shows that the state is worked out anew at each
// change and not kept from the first check.
void SettingsSectionsTest::speechRowFollowsTheLanguage()
{
    Settings s({}, [](Settings& s) { s.checks().withoutModel = {TranscriptionLanguage::spanishChile}; });
    s.window->selectSection(SettingsSection::recording);
    RecordingSettingsForm* form = s.window->recordingForm();
    auto* note = s.find<QLabel>(QStringLiteral("speechModelNote"));
    auto* message = s.find<QWidget>(QStringLiteral("permissionMessage"));
    QTRY_COMPARE(stateOf(form->speechRow()).detail, QStringLiteral("No instalado"));
    QVERIFY(note->isVisibleTo(s.window.get()));
    QCOMPARE(note->text(), QStringLiteral("No hay un modelo de voz de Español (Chile) en este equipo: las grabaciones se "
                                          "guardan, pero no se transcriben. Instala el modelo en /modelos/Español (Chile) "
                                          "o elige English (US), que sí está instalado."));
    // The press brings up the message for the Spanish result, which gives the language change
    // below an old outcome to clear away.
    ViewTest::click(form->speechRow()->actionButton());
    QTRY_VERIFY(message->isVisibleTo(s.window.get()));

    // English has its model: the row turns green, and neither the note nor the old outcome stays.
    choose(s.find<QComboBox>(QStringLiteral("transcriptionPicker")), QStringLiteral("English (US)"));
    // No polling after the choice: the row has to be right by the time the picker's handlers
    // return, or it would show the previous language's state for a moment.
    QCOMPARE(stateOf(form->speechRow()).detail, QStringLiteral("Permitido"));
    QVERIFY(!stateOf(form->speechRow()).button);
    QVERIFY(!note->isVisibleTo(s.window.get()));
    QVERIFY(!message->isVisibleTo(s.window.get()));
    // Changing the theme for the picture goes through a copy of the current settings, so the
    // language just chosen stays in force.
    shot(s, SettingsSection::recording, QStringLiteral("recording_english"));

    choose(s.find<QComboBox>(QStringLiteral("transcriptionPicker")), QStringLiteral("Español (Chile)"));
    QCOMPARE(stateOf(form->speechRow()).detail, QStringLiteral("No instalado"));
    QVERIFY(note->isVisibleTo(s.window.get()));
    shot(s, SettingsSection::recording, QStringLiteral("recording_no_model"));
}

// The scripted checks are left at their defaults, which grant all three permissions. What remains
// is the privacy button and the controls that save a setting.
void SettingsSectionsTest::recordingControls()
{
    Settings s;
    s.window->selectSection(SettingsSection::recording);
    // Everything granted: no request buttons, the privacy button stays.
    RecordingSettingsForm* form = s.window->recordingForm();
    QTRY_COMPARE(stateOf(form->microphoneRow()).detail, QStringLiteral("Permitido"));
    QTRY_COMPARE(stateOf(form->systemAudioRow()).detail, QStringLiteral("Permitido"));
    QTRY_COMPARE(stateOf(form->speechRow()).detail, QStringLiteral("Permitido"));
    for (PermissionRow* row : {form->microphoneRow(), form->systemAudioRow(), form->speechRow()})
        QVERIFY(!stateOf(row).button);
    auto* privacy = s.find<QPushButton>(QStringLiteral("openPrivacySettings"));
    QVERIFY(privacy->isVisibleTo(s.window.get()));
    QVERIFY(!s.find<QLabel>(QStringLiteral("speechModelNote"))->isVisibleTo(s.window.get()));
    ViewTest::click(privacy);
    // The scripted desktop keeps a list of the panes it was asked to open. Comparing the whole
    // list also shows that one press opens one pane, not two.
    QCOMPARE(s.library.handles.desktop->openedPanes, QList{DesktopIntegration::SettingsPane::privacy});
    QVERIFY(!s.model().noticeMessage());
    // No settings program on this desktop: a notice says so.
    s.library.handles.desktop->canOpen = false;
    ViewTest::click(privacy);
    QVERIFY(s.model().noticeMessage());

    choose(s.find<QComboBox>(QStringLiteral("transcriptionPicker")), QStringLiteral("English (US)"));
    // Read from disk straight after the choice, with no other action between, so the picker itself
    // must have saved.
    QCOMPARE(s.stored()->transcriptionLanguage, TranscriptionLanguage::englishUS);
    auto* pause = s.find<QCheckBox>(QStringLiteral("pauseMusicSwitch"));
    ViewTest::click(pause);
    QCOMPARE(s.stored()->pauseMusicWhenRecording, true);
}

// Rows set an application's stream against a switch. With its own switch off the application must
// stay silent; with another's off it must still be reported, so a switch that silenced too much
// would fail as surely as one that silenced too little.
void SettingsSectionsTest::callAppSwitchesSilenceEveryBuild_data()
{
    QTest::addColumn<QStringList>("stream"); // the names a record stream of the application carries
    QTest::addColumn<QString>("switchedOff");
    QTest::addColumn<QString>("reported"); // empty: silenced
    // These identifiers have two uses: they end the object names of the switches, after
    // "callApp-", and they are what the settings store as muted. The stream names in the rows are
    // mostly different, so the model has to match one to the other.
    const QString teams = QStringLiteral("com.microsoft.teams2");
    const QString zoom = QStringLiteral("us.zoom.xos");
    const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
    const QString discord = QStringLiteral("com.hnc.Discord");
    QTest::newRow("teams-for-linux, Teams off") << QStringList{"teams-for-linux"} << teams << QString();
    QTest::newRow("Teams Preview, Teams off") << QStringList{"Microsoft Teams - Preview"} << teams << QString();
    QTest::newRow("Teams Flatpak, Teams off") << QStringList{"com.microsoft.Teams"} << teams << QString();
    // The reported name is the application's common one, not the stream's: "Microsoft Teams -
    // Preview" comes out as "Microsoft Teams".
    QTest::newRow("Teams Preview, Zoom off") << QStringList{"Microsoft Teams - Preview"} << zoom << "Microsoft Teams";
    QTest::newRow("teams-for-linux, Slack off") << QStringList{"teams-for-linux"} << slack << "Microsoft Teams";
    QTest::newRow("Zoom, Zoom off") << QStringList{"ZOOM VoiceEngine"} << zoom << QString();
    QTest::newRow("Zoom, Teams off") << QStringList{"ZOOM VoiceEngine"} << teams << "Zoom";
    QTest::newRow("Slack, Slack off") << QStringList{"slack"} << slack << QString();
    QTest::newRow("Discord, Discord off") << QStringList{"Discord"} << discord << QString();
    QTest::newRow("Discord, Slack off") << QStringList{"Discord"} << slack << "Discord";
    // The test body needs some switch to turn off, so Teams stands in; it must have no effect on
    // an application without a switch.
    QTest::newRow("Webex has no switch") << QStringList{"CiscoCollabHost"} << teams << "Webex";
}

void SettingsSectionsTest::callAppSwitchesSilenceEveryBuild()
{
    QFETCH(QStringList, stream);
    QFETCH(QString, switchedOff);
    QFETCH(QString, reported);
    Settings s;
    s.window->selectSection(SettingsSection::general);
    // Detection comes first because the switches of the single applications are shown only while
    // it is on, and a click needs a visible one.
    ViewTest::click(s.find<QCheckBox>(QStringLiteral("callDetectionSwitch")));
    QTRY_VERIFY(s.model().settings().automaticCallDetection);
    auto* appSwitch = s.find<QCheckBox>(QStringLiteral("callApp-") + switchedOff);
    QTRY_VERIFY(appSwitch->isVisibleTo(s.window.get()));
    QVERIFY(appSwitch->isChecked());
    ViewTest::click(appSwitch);
    QVERIFY(!appSwitch->isChecked());
    QVERIFY(s.stored()->mutedCallAppBundleIDs.contains(switchedOff));

    // Plays an application starting to record under these stream names, after the mute is stored,
    // so that the report is judged by the new setting.
    s.library.handles.activity->activate(stream);
    if (reported.isEmpty()) {
        // An absent notice cannot be polled for. Pending events are run first, so that a notice
        // already on its way would have shown by the check.
        ViewTest::drainEvents();
        QVERIFY(!s.model().noticeMessage());
    } else {
        QTRY_VERIFY(s.model().noticeMessage());
        // The full stop belongs to the comparison: "Detectamos Zoom." does not match a longer name
        // that merely begins with Zoom.
        QVERIFY2(s.model().noticeMessage()->startsWith(QStringLiteral("Detectamos ") + reported + QLatin1Char('.')),
                 qPrintable(*s.model().noticeMessage()));
    }
    // Back on, the application is reported again, whichever build is in use.
    ViewTest::click(appSwitch);
    QVERIFY(appSwitch->isChecked());
    QVERIFY(s.stored()->mutedCallAppBundleIDs.isEmpty());
}

// The text is split at commas, each piece is trimmed and empty pieces are dropped; order, case and
// duplicates stay. " CRM, ARR ,, NPS" splits into " CRM", " ARR ", "" and " NPS", which leaves
// CRM, ARR and NPS.
void SettingsSectionsTest::jargonEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("spaces and an empty piece") << QStringLiteral(" CRM, ARR ,, NPS")
                                               << QStringList{"CRM", "ARR", "NPS"};
    QTest::newRow("semicolon does not split") << QStringLiteral("a;b") << QStringList{"a;b"};
    QTest::newRow("duplicates kept") << QStringLiteral("x, x") << QStringList{"x", "x"};
    QTest::newRow("case kept") << QStringLiteral("crm, CRM") << QStringList{"crm", "CRM"};
    QTest::newRow("blank") << QStringLiteral("   ") << QStringList{};
    QTest::newRow("only commas") << QStringLiteral(" , ,, ") << QStringList{};
    // The pieces are "a\nb" and "\n c \n" plus nothing after them. Trimming takes line breaks from
    // the ends of a piece but not from its middle.
    QTest::newRow("inner line break kept") << QStringLiteral("a\nb,\n c \n") << QStringList{"a\nb", "c"};
}

// The function is static and works on text alone, so these rows need neither window nor model.
void SettingsSectionsTest::jargonEntries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QCOMPARE(IntelligenceSettingsForm::jargonEntries(text), entries);
}

// Takes one field through its three ways of saving: Return, leaving the section, and closing the
// window. A different text is typed each time, so a value left by the step before cannot pass for
// a new save.
void SettingsSectionsTest::jargonSavedOnReturnAndOnLeaving()
{
    Settings s;
    ViewTest::click(s.window->sectionButton(SettingsSection::intelligence));
    QLineEdit* field = s.window->intelligenceForm()->jargonField();
    QCOMPARE(field->placeholderText(), QStringLiteral("Nombres, siglas y términos separados por coma"));

    field->setText(QStringLiteral(" CRM, ARR ,, NPS"));
    QVERIFY(s.model().settings().internalJargon.isEmpty()); // typing alone saves nothing
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(s.model().settings().internalJargon, (QStringList{"CRM", "ARR", "NPS"}));
    QCOMPARE(s.stored()->internalJargon, (QStringList{"CRM", "ARR", "NPS"}));
    QCOMPARE(field->text(), QStringLiteral(" CRM, ARR ,, NPS")); // left as typed

    // Leaving the section saves without Return.
    field->setText(QStringLiteral("x, x"));
    ViewTest::click(s.window->sectionButton(SettingsSection::privacy));
    QCOMPARE(s.stored()->internalJargon, (QStringList{"x", "x"}));

    // So does closing the window; the next opening shows the normalised text.
    ViewTest::click(s.window->sectionButton(SettingsSection::intelligence));
    field->setText(QStringLiteral("  Acme ,"));
    // Closing hides the window without deleting it, so the field pointer stays valid for the
    // second showing. "  Acme ," is saved as the single entry Acme, and showing the window writes
    // that back into the field.
    s.window->close();
    QCOMPARE(s.stored()->internalJargon, QStringList{"Acme"});
    s.window->show();
    QCOMPARE(field->text(), QStringLiteral("Acme"));

    // An empty field must store an empty list, not a list holding one empty entry.
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(s.stored()->internalJargon, QStringList{});
}

// The stored language is one the picker does not offer. The picker must then show no choice, index
// -1, and leave the stored value alone until the user picks another.
void SettingsSectionsTest::summaryLanguageAndStatus()
{
    Settings s({}, [](Settings& s) { s.setSettings([](AppSettings& a) { a.summaryLanguage = QStringLiteral("Português"); }); });
    s.window->selectSection(SettingsSection::intelligence);
    auto* picker = s.find<QComboBox>(QStringLiteral("summaryLanguagePicker"));
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(s.model().settings().summaryLanguage, QStringLiteral("Português"));
    choose(picker, QStringLiteral("English"));
    QCOMPARE(s.stored()->summaryLanguage, QStringLiteral("English"));

    auto* status = s.find<QLabel>(QStringLiteral("intelligenceStatus"));
    QCOMPARE(status->text(), QStringLiteral("OpenAI administrado por Merivane"));
    CloudAIService::UsageSnapshot usage;
    usage.minutesUsed = 12;
    usage.minutesLimit = 600;
    // The usage is put straight into the model while the section is open, so the label has to
    // follow the model's change and not just read it on opening.
    AppModelTestAccess(s.model()).setAiUsage(usage);
    QCOMPARE(status->text(), QStringLiteral("IA Merivane · 12 de 600 min"));
}

void SettingsSectionsTest::archivePickerArchivesOldMeetings()
{
    // Set before the fixture is built and destroyed after it, so the model works with the fixed
    // time for its whole life.
    ScopedClock clock(now);
    Meeting ended = testMeeting(QStringLiteral("Terminó hace 40 días"), now.addingSeconds(-41 * day));
    ended.endedAt = now.addingSeconds(-40 * day);
    Meeting noEnd = testMeeting(QStringLiteral("Sin fin, empezó hace 31 días"), now.addingSeconds(-31 * day));
    // Cleared expressly, so that the start, 31 days back, is the only date left to measure its age
    // by.
    noEnd.endedAt = std::nullopt;
    // Started 35 days ago but ended 29 days ago: past the limit by its start, within it by its
    // end. It must stay, which shows that the end counts where there is one.
    Meeting recent = testMeeting(QStringLiteral("Terminó hace 29 días"), now.addingSeconds(-35 * day));
    recent.endedAt = now.addingSeconds(-29 * day);
    Settings s({ended, noEnd, recent});
    s.window->selectSection(SettingsSection::privacy);
    auto* picker = s.find<QComboBox>(QStringLiteral("archivePicker"));
    QCOMPARE(picker->currentText(), QStringLiteral("Nunca"));

    choose(picker, QStringLiteral("Después de 30 días"));
    // The choice both stores the limit and archives at once; the meetings are checked with no
    // further step between.
    QCOMPARE(s.stored()->autoDeleteTranscriptDays, std::optional<qint64>(30));
    QVERIFY(s.library.meeting(ended.id)->isArchived);
    QVERIFY(s.library.meeting(noEnd.id)->isArchived);
    QVERIFY(!s.library.meeting(recent.id)->isArchived);

    choose(picker, QStringLiteral("Nunca"));
    // "Nunca" is stored as no value at all, not as a limit of zero days.
    QCOMPARE(s.stored()->autoDeleteTranscriptDays, std::nullopt);
    QVERIFY(s.library.meeting(ended.id)->isArchived); // nothing is un-archived
    QVERIFY(!s.library.meeting(recent.id)->isArchived);
}

// A limit of 7 days is valid in the settings but not among the picker's entries. Showing it must
// neither round it to a listed value nor add an entry for it, hence the check of the full list of
// labels.
void SettingsSectionsTest::archivePickerShowsNoChoiceForOtherValues()
{
    Settings s({}, [](Settings& s) { s.setSettings([](AppSettings& a) { a.autoDeleteTranscriptDays = 7; }); });
    auto* picker = s.find<QComboBox>(QStringLiteral("archivePicker"));
    QCOMPARE(picker->currentIndex(), -1);
    QCOMPARE(s.model().settings().autoDeleteTranscriptDays, std::optional<qint64>(7));
    QStringList labels;
    for (int i = 0; i < picker->count(); ++i)
        labels << picker->itemText(i);
    QCOMPARE(labels, (QStringList{"Nunca", "Después de 30 días", "Después de 90 días", "Después de 1 año"}));
}

void SettingsSectionsTest::libraryLocation()
{
    {
        // The block ends this window and its model before the second half builds a model of its
        // own.
        Settings s;
        s.window->selectSection(SettingsSection::privacy);
        auto* path = s.find<QLabel>(QStringLiteral("libraryPath"));
        QCOMPARE(path->text(), s.model().libraryStore()->rootPath());
        QVERIFY(path->textInteractionFlags() & Qt::TextSelectableByMouse);
        // As plain text, a folder name with characters such as < or & is shown as it is and not
        // read as markup.
        QCOMPARE(path->textFormat(), Qt::PlainText);
        ViewTest::click(s.find<QPushButton>(QStringLiteral("revealLibrary")));
        QCOMPARE(s.library.handles.desktop->revealed, QStringList{s.model().libraryStore()->rootPath()});
        // The facts, in order.
        QStringList facts;
        // Title and value are joined into one string for each row, so a single comparison covers
        // texts, pairing, order and number.
        for (PrivacyStateRow* row : s.window->privacyForm()->findChildren<PrivacyStateRow*>())
            facts << row->title() + QLatin1Char('=') + row->value();
        QCOMPARE(facts, (QStringList{"Audio y biblioteca=Solo en este dispositivo",
                                     "Texto para IA=Solo al solicitar una acción", "Telemetría=Ninguna",
                                     "Enlaces públicos=Desactivados"}));
    }
    // Without a library: "No disponible", and the button does nothing.
    AppTestHandles handles;
    QTemporaryDir dir;
    // Built by hand because the fixture brings a library with it. The handles and the folder are
    // declared first, so they outlive the model that uses them.
    AppModel model(makeTestServices(handles, dir.path()), std::nullopt, nullptr, AppModel::DefaultLibrary::none);
    PrivacySettingsForm form(model);
    QCOMPARE(ViewTest::findNamed<QLabel>(&form, QStringLiteral("libraryPath"))->text(), QStringLiteral("No disponible"));
    // The form is never shown, so the button's own click() is called; it works on a hidden widget,
    // where a mouse click needs one on screen.
    ViewTest::findNamed<QPushButton>(&form, QStringLiteral("revealLibrary"))->click();
    QVERIFY(handles.desktop->revealed.isEmpty());
}

void SettingsSectionsTest::labelsCentredOnTheirFields()
{
    // A row's label sits on the middle of its drop-down or value, not above it.
    Settings s;
    int rows = 0;
    for (SettingsSection section : SettingsSections::all) {
        s.window->selectSection(section);
        ViewTest::drainEvents();
        for (QGroupBox* group : s.window->findChildren<QGroupBox*>()) {
            // Groups laid out some other way have no label and field columns to compare, and
            // hidden groups belong to sections not selected now.
            auto* form = qobject_cast<QFormLayout*>(group->layout());
            if (!form || !group->isVisible())
                continue;
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole);
                QLayoutItem* field = form->itemAt(row, QFormLayout::FieldRole);
                // Skips rows that span both columns, where an item is null, cells that hold a
                // layout and not a widget, and fields hidden at present.
                if (!label || !field || !label->widget() || !field->widget() || !field->widget()->isVisible())
                    continue;
                // Both centres are turned into window coordinates, so the two heights can be
                // compared whatever the parents of the widgets are.
                const int labelMiddle = label->widget()->mapTo(s.window.get(), label->widget()->rect().center()).y();
                const int fieldMiddle = field->widget()->mapTo(s.window.get(), field->widget()->rect().center()).y();
                // One pixel is allowed for rounding: the centre of a widget 20 pixels tall is at
                // 9, that of one 21 tall at 10.
                QVERIFY2(qAbs(labelMiddle - fieldMiddle) <= 1,
                         qPrintable(QStringLiteral("%1: %2 against %3")
                                        .arg(qobject_cast<QLabel*>(label->widget())->text())
                                        .arg(labelMiddle)
                                        .arg(fieldMiddle)));
                ++rows;
            }
        }
    }
    // Guards against a pass with nothing measured, should the filters above come to skip every
    // row.
    QVERIFY(rows >= 5);
}

void SettingsSectionsTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    // Sets up states worth seeing: with a microphone that never answers, the press below leaves
    // its row waiting while the picture is taken, and the jargon field has entries to show.
    Settings s({}, [](Settings& s) {
        s.checks().microphone = ScriptedPermissionChecks::State::Answer::never;
        s.checks().speech = ScriptedPermissionChecks::State::Answer::denied;
        s.setSettings([](AppSettings& a) { a.internalJargon = {QStringLiteral("CRM"), QStringLiteral("ARR")}; });
    });
    s.window->selectSection(SettingsSection::recording);
    ViewTest::click(s.window->recordingForm()->microphoneRow()->actionButton());
    shot(s, SettingsSection::recording, QStringLiteral("recording"));
    shot(s, SettingsSection::intelligence, QStringLiteral("intelligence"));
    shot(s, SettingsSection::privacy, QStringLiteral("privacy"));
}

QTEST_MAIN(SettingsSectionsTest)
#include "tst_settings_sections.moc"
