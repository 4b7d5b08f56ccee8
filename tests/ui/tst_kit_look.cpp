// One look everywhere: on every destination, every tab of a meeting's detail,
// every settings section and every dialog, each drop-down, date field (and its
// calendar), search field and push button is the kit's, and every sheet has the
// kit's heading. A plain control of those kinds, drawn by Fusion alone, fails.
// `pictures` saves each screen, light and dark, at 1260x800 and 900x600.
#include "ActionItemEditorSheet.h"
#include "DesktopScreens.h"
#include "Icons.h"
#include "LibraryWindow.h"
#include "MeetingBrowserView.h"
#include "MeetingDetailBanners.h"
#include "MeetingDetailView.h"
#include "MeetingTasksView.h"
#include "NewFolderSheet.h"
#include "PlaybooksView.h"
#include "RecordingIndicator.h"
#include "SettingsWindow.h"
#include "Style.h"
#include "TemplatesView.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "ToggleSwitch.h"
#include "ViewKit.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

const Timestamp now = Timestamp::fromReferenceSeconds(760000000);

QString control(const QWidget* w) { return w->property("merivaneControl").toString(); }

QString describe(const QWidget* w)
{
    QString text = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        text += QLatin1Char('#') + w->objectName();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text += QStringLiteral(" \"%1\"").arg(b->text());
    return text;
}

bool insideStandardButtons(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QDialogButtonBox*>(p) || qobject_cast<const QMessageBox*>(p))
            return true;
    return false;
}

// A text field that searches: by its hint or its name.
bool isSearch(const QLineEdit* edit)
{
    const QString hint = edit->placeholderText();
    return hint.startsWith(QStringLiteral("Busca"), Qt::CaseInsensitive)
        || hint.startsWith(QStringLiteral("Filtrar"), Qt::CaseInsensitive)
        || edit->objectName().contains(QStringLiteral("search"), Qt::CaseInsensitive);
}

// The controls under `root` (itself included) that the kit does not draw.
QStringList plainControls(QWidget* root)
{
    QStringList plain;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (const auto* combo = qobject_cast<QComboBox*>(w)) {
            if (control(combo) != QStringLiteral("dropDown"))
                plain << describe(w);
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
            if (control(date) != QStringLiteral("dateField")
                || (date->calendarPopup() && control(date->calendarWidget()) != QStringLiteral("calendar")))
                plain << describe(w);
        } else if (qobject_cast<QCalendarWidget*>(w)) {
            if (control(w) != QStringLiteral("calendar"))
                plain << describe(w);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (isSearch(edit) && control(edit) != QStringLiteral("searchField"))
                plain << describe(w);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // A button with a style of its own draws itself on purpose (a link, a row).
            if (button->property("merivaneButton").toString().isEmpty() && !insideStandardButtons(button)
                && button->styleSheet().isEmpty())
                plain << describe(w);
        }
    }
    return plain;
}

bool hasKitHeading(const QWidget* dialog)
{
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (label->property("merivaneRole").toString() == QStringLiteral("sheetHeading") && label->isVisible())
            return true;
    return false;
}


// Walks every screen and dialog of the application at one size and appearance;
// saves each when `shots` names a folder; returns what is not the kit's.
class LookWalk {
public:
    LookWalk(QSize size, bool dark, QString shots)
        : m_size(size)
        , m_dark(dark)
        , m_shots(std::move(shots))
        , m_suffix(QStringLiteral("-%1x%2-%3").arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light"))
    {
    }

    QStringList run();

private:
    bool place(QWidget& window);
    void look(QWidget* widget, const QString& name, bool sheet = false);
    void dialogs(LibraryWindow& window, AppModel& model, const Meeting& meeting);
    void settings(AppModel& model, ThemeController& theme);

    QSize m_size;
    bool m_dark;
    QString m_shots;
    QString m_suffix;
    QStringList m_faults;
};

// On the small screen for the small size: the windows fit themselves to it.
bool LookWalk::place(QWidget& window)
{
    if (m_size == DesktopScreens::smallScreen) {
        QScreen* small = DesktopScreens::findSmallScreen();
        if (!small)
            return false;
        window.winId();
        window.windowHandle()->setScreen(small);
        window.move(small->availableGeometry().topLeft());
    }
    window.resize(m_size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

void LookWalk::look(QWidget* widget, const QString& name, bool sheet)
{
    ViewTest::drainEvents();
    if (!m_shots.isEmpty())
        widget->grab().save(m_shots + QStringLiteral("/look-") + name + m_suffix + QStringLiteral(".png"));
    for (const QString& plain : plainControls(widget))
        m_faults << name + QStringLiteral(": ") + plain;
    if (sheet && !hasKitHeading(widget))
        m_faults << name + QStringLiteral(": no kit heading");
}

QStringList LookWalk::run()
{
    static ThemeController theme(*qApp);
    theme.setTheme(m_dark ? AppSettings::Theme::dark : AppSettings::Theme::light);
    const Meeting meeting = ViewTest::fullMeeting(now);
    ViewLibrary lib({meeting});
    AppSettings stored = lib.model->settings();
    stored.theme = theme.theme();
    lib.model->setSettings(stored);

    {
        LibraryWindow window(*lib.model, theme);
        if (!place(window))
            return {QStringLiteral("the library window was not shown")};
        if (!QTest::qWaitFor([&] { return window.width() <= m_size.width() && window.height() <= m_size.height(); }))
            m_faults << QStringLiteral("the library window is larger than %1x%2").arg(m_size.width()).arg(m_size.height());

        // The meetings destination shows its list, not a meeting chosen at start.
        lib.model->setSelectedMeetingID(std::nullopt);
        const auto destinations = ViewTest::everyDestination();
        for (const auto& [name, destination] : destinations) {
            lib.model->setSelectedDestination(destination);
            look(&window, name);
        }
        dialogs(window, *lib.model, meeting);
    }
    settings(*lib.model, theme);
    return m_faults;
}

void LookWalk::dialogs(LibraryWindow& window, AppModel& model, const Meeting& meeting)
{
    // The detail's tabs, and from the tasks tab the task sheet with its calendar.
    model.setSelectedDestination(SidebarDestination::meetings());
    ViewTest::drainEvents();
    auto* browser = qobject_cast<MeetingBrowserView*>(window.destinationView());
    if (!browser) {
        m_faults << QStringLiteral("no meeting browser");
        return;
    }
    model.setSelectedMeetingID(meeting.id);
    QTRY_VERIFY(browser->detailView());
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        browser->detailView()->selectTab(tab);
        look(&window, QStringLiteral("detail-") + MeetingDetailTabs::rawValue(tab));
    }
    browser->detailView()->selectTab(MeetingDetailTab::tasks);
    ViewTest::drainEvents();
    if (auto* tasks = browser->detailView()->findChild<MeetingTasksView*>()) {
        tasks->openEditor(ActionEditorMode::edit(meeting.summary->actionItems.front()));
        QPointer<ActionItemEditorSheet> sheet = tasks->editor();
        QTRY_VERIFY(sheet && sheet->isVisible());
        look(sheet, QStringLiteral("task-sheet"), true);
        QDateEdit* date = sheet->datePicker();
        // A click on the chevron opens the calendar.
        QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 12, date->height() / 2));
        QTRY_VERIFY(date->calendarWidget()->isVisible());
        look(date->calendarWidget()->window(), QStringLiteral("task-calendar"));
        date->calendarWidget()->window()->hide();
        sheet->reject();
        QTRY_VERIFY(!sheet);
    } else {
        m_faults << QStringLiteral("no tasks tab");
    }

    // The Citavo booking question.
    CitavoBooking booking;
    booking.uid = QStringLiteral("reserva-1");
    booking.title = QStringLiteral("Demo Acme");
    booking.startsAt = now;
    booking.endsAt = now.addingSeconds(1800);
    {
        BookingChooser chooser(model, meeting.id, {booking}, &window);
        chooser.show();
        if (QTest::qWaitForWindowExposed(&chooser))
            look(&chooser, QStringLiteral("booking-chooser"), true);
    }

    window.setCreatingFolder(true);
    ViewTest::drainEvents();
    if (NewFolderSheet* folder = window.newFolderSheet()) {
        QTRY_VERIFY(folder->isVisible());
        look(folder, QStringLiteral("new-folder"), true);
    } else {
        m_faults << QStringLiteral("no new-folder sheet");
    }
    window.setCreatingFolder(false);
    ViewTest::drainEvents();

    model.setIsSearchPresented(true);
    QTRY_VERIFY(window.searchSheet() && window.searchSheet()->isVisible());
    look(window.searchSheet(), QStringLiteral("search"));
    model.setIsSearchPresented(false);
    QTRY_VERIFY(!window.searchSheet() || !window.searchSheet()->isVisible());

    model.setErrorMessage(QStringLiteral("No se pudo guardar la reunión."));
    QTRY_VERIFY(window.errorAlert() && window.errorAlert()->isVisible());
    look(window.errorAlert(), QStringLiteral("error-alert"));
    model.setErrorMessage(std::nullopt);
    QTRY_VERIFY(!window.errorAlert() || !window.errorAlert()->isVisible());

    // The guide editors.
    for (bool playbook : {false, true}) {
        model.setSelectedDestination(playbook ? SidebarDestination::playbooks() : SidebarDestination::templates());
        ViewTest::drainEvents();
        QPointer<QDialog> editor;
        if (auto* view = qobject_cast<PlaybooksView*>(window.destinationView()); view && playbook) {
            view->editShown();
            editor = view->editor();
        } else if (auto* view = qobject_cast<TemplatesView*>(window.destinationView()); view && !playbook) {
            view->editShown();
            editor = view->editor();
        }
        const QString name = playbook ? QStringLiteral("playbook-editor") : QStringLiteral("template-editor");
        if (!editor) {
            m_faults << QStringLiteral("no ") + name;
            continue;
        }
        QTRY_VERIFY(editor->isVisible());
        look(editor, name, true);
        // The end of the form: the playbook's fields with their type drop-downs.
        if (auto* scroll = editor->findChild<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            look(editor, name + QStringLiteral("-end"), true);
        }
        editor->reject();
        QTRY_VERIFY(!editor);
    }
}

void LookWalk::settings(AppModel& model, ThemeController& theme)
{
    SettingsWindow window(model, theme);
    if (!place(window)) {
        m_faults << QStringLiteral("the settings window was not shown");
        return;
    }
    for (SettingsSection section : SettingsSections::all) {
        window.selectSection(section);
        look(&window, QStringLiteral("settings-") + SettingsSections::rawValue(section));
    }
    // A drop-down's list, open.
    window.selectSection(SettingsSection::general);
    auto* picker = window.findChild<QComboBox*>(QStringLiteral("themePicker"));
    picker->showPopup();
    QTRY_VERIFY(picker->view()->isVisible());
    look(picker->view()->window(), QStringLiteral("settings-theme-list"));
    picker->hidePopup();
}

} // namespace

class KitLookTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QTRY_VERIFY(!RecordingIndicator::current()); }
    void everyScreenUsesTheKitControls_data();
    void everyScreenUsesTheKitControls();
    void plainControlsAreFound();
    void focusRingTakesNoRoomFromTheTitle_data();
    void focusRingTakesNoRoomFromTheTitle();
    void tickedBoxShowsTheKeyboard_data();
    void tickedBoxShowsTheKeyboard();
    void clickShowsNoRingTheNextKeyDoes_data();
    void clickShowsNoRingTheNextKeyDoes();
    void pictures();
};

void KitLookTest::everyScreenUsesTheKitControls_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1260x800") << QSize(1260, 800);
    QTest::newRow("900x600") << DesktopScreens::smallScreen;
}

void KitLookTest::everyScreenUsesTheKitControls()
{
    QFETCH(QSize, size);
    if (size == DesktopScreens::smallScreen && !DesktopScreens::findSmallScreen())
        QSKIP("no small screen on this display");
    const QStringList faults = LookWalk(size, false, QString()).run();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

// The walk's check finds each kind of plain control, and passes the kit's.
void KitLookTest::plainControlsAreFound()
{
    QWidget page;
    new QComboBox(&page);
    new QDateEdit(&page);
    auto* search = new QLineEdit(&page);
    search->setPlaceholderText(QStringLiteral("Buscar"));
    new QPushButton(QStringLiteral("Solicitar"), &page);
    QCOMPARE(plainControls(&page).size(), 4);

    QWidget kit;
    Kit::dropDown(&kit);
    Kit::dateField(&kit);
    new SearchField(QStringLiteral("Buscar"), &kit);
    Style::setButtonLook(new QPushButton(QStringLiteral("Solicitar"), &kit), Style::ButtonLook::capsule);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &kit);
    QVERIFY(box->button(QDialogButtonBox::Ok));
    QVERIFY2(plainControls(&kit).isEmpty(), qPrintable(plainControls(&kit).join(QStringLiteral(", "))));

    // A date field whose calendar was swapped for a plain one: the field and the calendar.
    QDateEdit* date = Kit::dateField(&kit);
    date->setCalendarWidget(new QCalendarWidget);
    QCOMPARE(plainControls(&kit).size(), 2);
}

// The keyboard focus colours a button's border and moves nothing inside it: the
// title of each kind of button, tight in its width, is drawn the same with the
// ring as without, and the ring shows.
void KitLookTest::focusRingTakesNoRoomFromTheTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    for (bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        for (const char* kind : {"capsule", "capsuleProminent", "circle", "dialog", "toolButton", "dropDown"})
            QTest::addRow("%s %s", kind, look) << QString::fromLatin1(kind) << dark;
    }
}

void KitLookTest::focusRingTakesNoRoomFromTheTitle()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* sink = new QLineEdit(&window);
    column->addWidget(sink);
    QWidget* button = nullptr;
    if (kind == QLatin1String("dropDown")) {
        QComboBox* box = Kit::dropDown(&window);
        box->addItem(QStringLiteral("Oscuro"));
        column->addWidget(box, 0, Qt::AlignLeft);
        button = box;
    } else if (kind == QLatin1String("dialog")) {
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &window);
        box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Procesar ahora"));
        column->addWidget(box, 0, Qt::AlignLeft);
        button = box->button(QDialogButtonBox::Ok);
    } else if (kind == QLatin1String("toolButton")) {
        auto* tool = new QToolButton(&window);
        tool->setText(QStringLiteral("Mis notas"));
        tool->setIcon(Icons::icon(QStringLiteral("chevron.left")));
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tool->setAutoRaise(true);
        column->addWidget(tool, 0, Qt::AlignLeft);
        button = tool;
    } else {
        auto* push = new QPushButton(&window);
        if (kind == QLatin1String("circle")) {
            push->setIcon(Icons::icon(QStringLiteral("star")));
            push->setIconSize(QSize(13, 13));
            Style::setButtonLook(push, Style::ButtonLook::circle);
        } else {
            push->setText(QStringLiteral("Procesar ahora"));
            Style::setButtonLook(push, kind == QLatin1String("capsule") ? Style::ButtonLook::capsule
                                                                        : Style::ButtonLook::capsuleProminent);
        }
        column->addWidget(push, 0, Qt::AlignLeft);
        button = push;
    }
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    sink->setFocus();
    QTRY_VERIFY(sink->hasFocus());
    QCOMPARE(button->width(), button->sizeHint().width());

    // The middle rows inside the ring's reach, drawn over the window's ground.
    auto inside = [button] {
        QImage image(button->size(), QImage::Format_RGB32);
        image.fill(button->window()->palette().color(QPalette::Window));
        button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image.copy(4, image.height() / 2 - 5, image.width() - 8, 11);
    };
    // The room the style leaves the title, asked of it with the button's state.
    auto room = [button] {
        if (auto* box = qobject_cast<QComboBox*>(button)) {
            QStyleOptionComboBox option;
            option.initFrom(box);
            return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        }
        QStyleOptionButton option;
        option.initFrom(button);
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    };
    const QImage plain = inside();
    const QRect plainRoom = room();
    UiTest::keyboardFocus(button);
    QTRY_VERIFY(button->hasFocus());
    const QImage ringed = inside();
    QCOMPARE(room(), plainRoom);
    if (ringed != plain) {
        const QString out = QStringLiteral(MERIVANE_BINARY_DIR "/test-output");
        QDir().mkpath(out);
        plain.save(out + QStringLiteral("/focus-%1-plain.png").arg(kind));
        ringed.save(out + QStringLiteral("/focus-%1-ringed.png").arg(kind));
    }
    QVERIFY2(ringed == plain, "the title moved or was cut when the button took the focus");
    // (A drop-down's chevron keeps to the trailing edge: only a button's title is centred.)
    if (!qobject_cast<QComboBox*>(button))
        QVERIFY(UiTest::inkShowsWhole(button));

    const QColor ring = Style::focusRingColor(Style::palette(dark));
    if (kind == QLatin1String("capsuleProminent")) {
        // Filled with the ring's own blue: the ring lies outside the fill, a gap of
        // the ground between them.
        const int middle = button->height() / 2;
        const QPoint onRing = button->mapTo(&window, QPoint(-Style::filledRingOutset + 1, middle));
        QVERIFY(UiTest::showsRingAt(&window, onRing, ring));
        QVERIFY(!UiTest::showsRingAt(&window, button->mapTo(&window, QPoint(-1, middle)), ring));
        sink->setFocus();
        QTRY_VERIFY(sink->hasFocus());
        QVERIFY(!UiTest::showsRingAt(&window, onRing, ring));
        return;
    }
    // The ring itself, one pixel in from the left edge, halfway down.
    QVERIFY(UiTest::showsRingAt(button, QPoint(1, button->height() / 2), ring));
}

void KitLookTest::tickedBoxShowsTheKeyboard_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void KitLookTest::tickedBoxShowsTheKeyboard()
{
    // A ticked box is filled blue: its ring must still stand out from the fill.
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* sink = new QLineEdit(&window);
    auto* box = new QCheckBox(QStringLiteral("Requerido"), &window);
    box->setChecked(true);
    column->addWidget(sink);
    column->addWidget(box);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    sink->setFocus();
    QTRY_VERIFY(sink->hasFocus());
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QPoint edge(indicator.left() + 1, indicator.center().y());
    const QColor fill = box->grab().toImage().pixelColor(indicator.center() + QPoint(-3, 3));
    UiTest::keyboardFocus(box);
    QTRY_VERIFY(box->hasFocus());
    const QColor ringed = box->grab().toImage().pixelColor(edge);
    const int contrast = qAbs(ringed.red() - fill.red()) + qAbs(ringed.green() - fill.green()) + qAbs(ringed.blue() - fill.blue());
    QVERIFY2(contrast >= 90, qPrintable(QStringLiteral("%1 against %2").arg(ringed.name(), fill.name())));
}

void KitLookTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    const QString shots = UiTest::pictureFolder();
    QDir().mkpath(shots);
    QStringList faults;
    for (const QSize size : {QSize(1260, 800), DesktopScreens::smallScreen})
        for (bool dark : {false, true})
            faults << LookWalk(size, dark, shots).run();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n"))));
}

// A control the mouse clicks takes the keyboard without the ring, whatever draws
// it (the style sheet, a ring laid outside a filled button or around a bare
// field, the control itself); Tab away and back shows it.
void KitLookTest::clickShowsNoRingTheNextKeyDoes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("dark");
    for (bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        for (const char* kind : {"capsule", "capsuleProminent", "textField", "searchField", "toggle", "checkBox"})
            QTest::addRow("%s %s", kind, look) << QString::fromLatin1(kind) << dark;
    }
}

void KitLookTest::clickShowsNoRingTheNextKeyDoes()
{
    QFETCH(QString, kind);
    QFETCH(bool, dark);
    UiTest::applyLook(dark);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setSpacing(30);
    auto* sink = new QLineEdit(&window);
    column->addWidget(sink);
    QWidget* control = nullptr;
    QWidget* clicked = nullptr;
    if (kind == QLatin1String("capsule") || kind == QLatin1String("capsuleProminent")) {
        auto* push = new QPushButton(QStringLiteral("Procesar ahora"), &window);
        Style::setButtonLook(push, kind == QLatin1String("capsule") ? Style::ButtonLook::capsule
                                                                   : Style::ButtonLook::capsuleProminent);
        control = push;
    } else if (kind == QLatin1String("textField")) {
        control = new QLineEdit(QStringLiteral("Acme"), &window);
    } else if (kind == QLatin1String("searchField")) {
        auto* field = new SearchField(QStringLiteral("Filtrar reuniones"), &window);
        control = field;
        clicked = field->lineEdit();
    } else if (kind == QLatin1String("toggle")) {
        control = new ToggleSwitch(QStringLiteral("Mostrar completadas"), &window);
    } else {
        // Ticked: the click leaves it clear, where its ring is the common one.
        auto* box = new QCheckBox(QStringLiteral("Requerido"), &window);
        box->setChecked(true);
        control = box;
    }
    if (!clicked)
        clicked = control;
    column->addWidget(control, 0, Qt::AlignLeft);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QColor ring = Style::focusRingColor(Style::palette(dark));
    const QRect area = QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-8, -8, 8, 8);
    auto look = [&window] {
        QCoreApplication::processEvents();
        return window.grab().toImage();
    };
    UiTest::useTheKeyboard();
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(8, clicked->height() / 2));
    QTRY_COMPARE(QApplication::focusWidget(), clicked);
    const QImage afterClick = look();
    QTest::keyClick(clicked, Qt::Key_Backtab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sink));
    const QImage away = look();
    QTest::keyClick(sink, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), clicked);
    const QImage keyed = look();
    // The ring is what the control shows with the keyboard and not without it.
    QVERIFY2(UiTest::ringPixelsGone(keyed, away, area, ring) >= 12, "no ring after Tab");
    QVERIFY2(UiTest::ringPixelsGone(afterClick, away, area, ring) < 12, "a ring after the click");
}

MERIVANE_DESKTOP_TEST_MAIN(KitLookTest)
#include "tst_kit_look.moc"
