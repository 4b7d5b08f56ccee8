// One look everywhere: on every destination, every tab of a meeting's detail,
// every settings section and every dialog, each drop-down (a combo or a menu),
// date field (and its calendar), search field and push button is the kit's, and
// every sheet is the kit's sheet form. A plain control of those kinds, drawn by
// Fusion alone, or a second form of one, fails. Every page's title starts at one
// place. `pictures` saves each screen, light and dark, at 1920x1080 and 900x600.
#include "DesktopScreens.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "guides/PlaybooksView.h"
#include "guides/TemplatesView.h"
#include "kit/Icons.h"
#include "kit/PageHeader.h"
#include "kit/SheetFrame.h"
#include "kit/Spinner.h"
#include "kit/Style.h"
#include "kit/ToggleSwitch.h"
#include "kit/ViewKit.h"
#include "meeting/ActionItemEditorSheet.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailBanners.h"
#include "meeting/MeetingDetailView.h"
#include "meeting/MeetingTasksView.h"
#include "meeting/NewFolderSheet.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/RecordingIndicator.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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

#include <optional>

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

// The kit's search field: the text of a SearchField, or the palette's own bare field.
bool isKitSearch(const QLineEdit* edit)
{
    if (edit->property("merivaneSearchForm").toString() == QStringLiteral("palette"))
        return control(edit) == QStringLiteral("searchField");
    return qobject_cast<const SearchField*>(edit->parentWidget()) && control(edit) == QStringLiteral("searchField");
}

bool insideCalendar(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QCalendarWidget*>(p))
            return true;
    return false;
}

// The height the kit draws a drop-down at, in the look applied now.
int kitDropDownHeight()
{
    QWidget page;
    QComboBox* box = Kit::dropDown(&page);
    box->addItem(QStringLiteral("Oscuro"));
    box->ensurePolished();
    return box->sizeHint().height();
}

// The controls under `root` (itself included) that the kit does not draw.
QStringList plainControls(QWidget* root)
{
    QStringList plain;
    const int dropDownHeight = kitDropDownHeight();
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (const auto* combo = qobject_cast<QComboBox*>(w)) {
            if (control(combo) != QStringLiteral("dropDown"))
                plain << describe(w);
            else if (combo->isVisible() && combo->height() != dropDownHeight)
                plain << describe(w) + QStringLiteral(" %1 px high, not %2").arg(combo->height()).arg(dropDownHeight);
        } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
            // A button that shows a choice and opens its menu is a drop-down.
            if (!tool->menu() || tool->text().isEmpty() || insideCalendar(tool)
                || (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()))
                continue;
            if (control(tool) != QStringLiteral("dropDown"))
                plain << describe(w);
            else if (tool->isVisible() && tool->height() != dropDownHeight)
                plain << describe(w) + QStringLiteral(" %1 px high, not %2").arg(tool->height()).arg(dropDownHeight);
        } else if (auto* date = qobject_cast<QDateTimeEdit*>(w)) {
            if (control(date) != QStringLiteral("dateField")
                || (date->calendarPopup() && control(date->calendarWidget()) != QStringLiteral("calendar")))
                plain << describe(w);
        } else if (qobject_cast<QCalendarWidget*>(w)) {
            if (control(w) != QStringLiteral("calendar"))
                plain << describe(w);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (isSearch(edit) && !isKitSearch(edit))
                plain << describe(w);
        } else if (auto* box = qobject_cast<SearchField*>(w)) {
            // One search field: across the column it stands in.
            QWidget* parent = box->parentWidget();
            QLayout* layout = parent ? parent->layout() : nullptr;
            if (!box->isVisible() || !layout)
                continue;
            const QMargins margins = layout->contentsMargins();
            const int column = parent->contentsRect().width() - margins.left() - margins.right();
            if (box->width() != column)
                plain << describe(w) + QStringLiteral(" %1 px wide in a column of %2").arg(box->width()).arg(column);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            // A button with a style of its own draws itself on purpose (a link, a row).
            if (button->property("merivaneButton").toString().isEmpty() && !insideStandardButtons(button)
                && button->styleSheet().isEmpty())
                plain << describe(w);
        }
    }
    return plain;
}

// What of a sheet is not the kit's sheet form: the form itself, its heading at the
// top left corner and its footer's buttons at the bottom right, each the form's
// padding in from the sheet's edges (inside its title strip).
QStringList sheetFaults(QWidget* dialog)
{
    QStringList faults;
    if (dialog->property("merivaneSheet").toString() != QStringLiteral("frame"))
        return {QStringLiteral("not the kit's sheet form")};
    const QRect inside = dialog->contentsRect();
    QWidget* header = dialog->findChild<QWidget*>(QStringLiteral("SheetHeader"));
    QLabel* heading = header ? header->findChild<QLabel*>() : nullptr;
    if (!heading || !heading->isVisible() || heading->property("merivaneRole").toString() != QStringLiteral("sheetHeading"))
        return {QStringLiteral("no kit heading")};
    const QPoint at = heading->mapTo(dialog, QPoint());
    if (at != inside.topLeft() + QPoint(Kit::SheetFrame::padding, Kit::SheetFrame::padding))
        faults << QStringLiteral("heading at %1,%2").arg(at.x() - inside.left()).arg(at.y() - inside.top());
    QWidget* footer = dialog->findChild<QWidget*>(QStringLiteral("SheetFooter"));
    if (!footer || !footer->isVisible())
        return faults << QStringLiteral("no footer");
    const QRect band(footer->mapTo(dialog, QPoint()), footer->size());
    if (band.bottom() != inside.bottom() || band.left() != inside.left() || band.right() != inside.right())
        faults << QStringLiteral("footer not along the foot");
    int right = -1;
    for (const QPushButton* b : footer->findChildren<QPushButton*>())
        if (b->isVisible())
            right = qMax(right, b->geometry().right());
    if (right != footer->width() - 1 - Kit::SheetFrame::padding)
        faults << QStringLiteral("footer's last button ends %1 px from the edge").arg(footer->width() - 1 - right);
    return faults;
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
bool placeWindow(QWidget& window, QSize size)
{
    if (size == DesktopScreens::smallScreen) {
        QScreen* small = DesktopScreens::findSmallScreen();
        if (!small)
            return false;
        window.winId();
        window.windowHandle()->setScreen(small);
        window.move(small->availableGeometry().topLeft());
    }
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

bool LookWalk::place(QWidget& window) { return placeWindow(window, m_size); }

void LookWalk::look(QWidget* widget, const QString& name, bool sheet)
{
    ViewTest::drainEvents();
    if (!m_shots.isEmpty())
        widget->grab().save(m_shots + QStringLiteral("/look-") + name + m_suffix + QStringLiteral(".png"));
    for (const QString& plain : plainControls(widget))
        m_faults << name + QStringLiteral(": ") + plain;
    if (sheet)
        for (const QString& fault : sheetFaults(widget))
            m_faults << name + QStringLiteral(": ") + fault;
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
    void sheetFormsAreFound();
    void pageTitlesStartAtOnePlace_data();
    void pageTitlesStartAtOnePlace();
    void spinnerTurnsOnlyWhileShown();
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
    QTest::newRow("1920x1080") << QSize(1920, 1080);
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
    UiTest::applyLook(false);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    new QComboBox(&page);
    new QDateEdit(&page);
    auto* search = new QLineEdit(&page);
    search->setPlaceholderText(QStringLiteral("Buscar"));
    new QPushButton(QStringLiteral("Solicitar"), &page);
    auto* menu = new QToolButton(&page);
    menu->setText(QStringLiteral("Sin carpeta"));
    menu->setMenu(new QMenu(menu));
    // A search field of the kit made narrower than its column: a second form.
    auto* narrow = new SearchField(QStringLiteral("Buscar"), &page);
    column->addWidget(narrow, 0, Qt::AlignRight);
    narrow->setFixedWidth(150);
    page.resize(600, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(plainControls(&page).size(), 6);

    QWidget kit;
    auto* kitColumn = new QVBoxLayout(&kit);
    Kit::dropDown(&kit)->addItem(QStringLiteral("Oscuro"));
    QToolButton* choice = Kit::menuDropDown(&kit);
    choice->setText(QStringLiteral("Sin carpeta"));
    kitColumn->addWidget(choice, 0, Qt::AlignLeft);
    Kit::dateField(&kit);
    kitColumn->addWidget(new SearchField(QStringLiteral("Buscar"), &kit));
    Style::setButtonLook(new QPushButton(QStringLiteral("Solicitar"), &kit), Style::ButtonLook::capsule);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, &kit);
    QVERIFY(box->button(QDialogButtonBox::Ok));
    kit.resize(600, 400);
    kit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit));
    // Both drop-downs, the combo and the menu, at one height.
    QCOMPARE(choice->height(), kitDropDownHeight());
    QVERIFY2(plainControls(&kit).isEmpty(), qPrintable(plainControls(&kit).join(QStringLiteral(", "))));

    // A date field whose calendar was swapped for a plain one: the field and the calendar.
    QDateEdit* date = Kit::dateField(&kit);
    date->setCalendarWidget(new QCalendarWidget);
    QCOMPARE(plainControls(&kit).size(), 2);
}

// A sheet laid out by hand is found, whatever heading it borrows; the kit's form passes.
void KitLookTest::sheetFormsAreFound()
{
    UiTest::applyLook(false);
    QWidget window;
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QDialog own(&window);
    makeSheet(&own);
    auto* layout = new QVBoxLayout(&own);
    layout->addWidget(Kit::sheetHeading(QStringLiteral("Nueva carpeta"), &own));
    layout->addWidget(new QLineEdit(&own));
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    QCOMPARE(sheetFaults(&own), QStringList{QStringLiteral("not the kit's sheet form")});

    QDialog kit(&window);
    Kit::SheetFrame frame(&kit, QStringLiteral("Nueva carpeta"), QStringLiteral("Agrupa reuniones."));
    frame.body()->addWidget(new QLineEdit(&kit));
    frame.addButton(QStringLiteral("Cancelar"), Style::ButtonLook::capsule);
    frame.addButton(QStringLiteral("Crear"), Style::ButtonLook::capsuleProminent);
    kit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&kit));
    QVERIFY2(sheetFaults(&kit).isEmpty(), qPrintable(sheetFaults(&kit).join(QStringLiteral(", "))));
    // Its footer's buttons moved in from the edge: found.
    frame.footer()->layout()->setContentsMargins(24, 18, 40, 18);
    ViewTest::drainEvents();
    QCOMPARE(sheetFaults(&kit).size(), 1);
}

// Where the ink of a title starts in `window`: its leftmost column and topmost row
// of pixels unlike the ground at the title's far end.
static std::optional<QPoint> inkStart(QWidget* window, QWidget* title)
{
    const QImage shot = window->grab().toImage();
    const QRect box = QRect(title->mapTo(window, QPoint()), title->size()).intersected(shot.rect());
    if (box.isEmpty())
        return std::nullopt;
    const QColor ground = shot.pixelColor(box.right() - 2, box.center().y());
    auto inked = [&](int x, int y) {
        const QColor c = shot.pixelColor(x, y);
        return qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue()) > 240;
    };
    int left = -1, top = -1;
    for (int x = box.left(); x <= box.right() && left < 0; ++x)
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (inked(x, y)) {
                left = x;
                break;
            }
    for (int y = box.top(); y <= box.bottom() && top < 0; ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (inked(x, y)) {
                top = y;
                break;
            }
    if (left < 0)
        return std::nullopt;
    return QPoint(left, top);
}

void KitLookTest::pageTitlesStartAtOnePlace_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    QTest::newRow("1280x800 dark") << QSize(1280, 800) << true;
    QTest::newRow("900x600") << DesktopScreens::smallScreen << false;
}

// Each page's title, as drawn in the window, starts at the same x and, under the
// window's top bar, at the same height; the meeting's own title, under the detail's
// navigation row, at the same x.
void KitLookTest::pageTitlesStartAtOnePlace()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    if (size == DesktopScreens::smallScreen && !DesktopScreens::findSmallScreen())
        QSKIP("no small screen on this display");
    static ThemeController theme(*qApp);
    theme.setTheme(dark ? AppSettings::Theme::dark : AppSettings::Theme::light);
    const Meeting meeting = ViewTest::fullMeeting(now);
    ViewLibrary lib({meeting});
    AppSettings stored = lib.model->settings();
    stored.theme = theme.theme();
    lib.model->setSettings(stored);
    lib.model->createFolder(QStringLiteral("Clientes"));
    QTRY_VERIFY(!lib.model->folders().empty());
    LibraryWindow window(*lib.model, theme);
    QVERIFY(placeWindow(window, size));
    lib.model->setSelectedMeetingID(std::nullopt);

    using D = SidebarDestination;
    const std::pair<const char*, SidebarDestination> pages[] = {
        {"Próximamente", D::home()},   {"Hoy", D::today()},          {"Mis notas", D::meetings()},
        {"Clientes", D::folder(lib.model->folders().front().id)},  {"Favoritas", D::favorites()},
        {"Archivadas", D::archive()}, {"Tareas", D::tasks()},       {"Personas", D::people()},
        {"Empresas", D::companies()},
    };
    QStringList seen;
    std::optional<QPoint> first;
    bool apart = false;
    for (const auto& [name, destination] : pages) {
        lib.model->setSelectedDestination(destination);
        ViewTest::drainEvents();
        QLabel* title = nullptr;
        for (QLabel* label : window.destinationView()->findChildren<QLabel*>(QStringLiteral("PageTitle")))
            if (label->isVisible())
                title = label;
        QVERIFY2(title, name);
        QCOMPARE(title->text(), QString::fromUtf8(name));
        const std::optional<QPoint> ink = inkStart(&window, title);
        QVERIFY2(ink, name);
        seen << QStringLiteral("%1 at %2,%3").arg(QString::fromUtf8(name)).arg(ink->x()).arg(ink->y());
        if (!first)
            first = ink;
        // A serif capital's own side bearing: a pixel or two.
        apart |= qAbs(ink->x() - first->x()) > 2 || qAbs(ink->y() - first->y()) > 2;
    }

    lib.model->setSelectedDestination(D::meetings());
    lib.model->setSelectedMeetingID(meeting.id);
    ViewTest::drainEvents();
    auto* browser = qobject_cast<MeetingBrowserView*>(window.destinationView());
    QVERIFY(browser);
    QTRY_VERIFY(browser->detailView() && browser->detailView()->isVisible());
    QWidget* editor = browser->detailView()->findChild<QWidget*>(QStringLiteral("TitleEditor"));
    QVERIFY(editor);
    ViewTest::drainEvents();
    const std::optional<QPoint> ink = inkStart(&window, editor);
    QVERIFY(ink);
    seen << QStringLiteral("meeting title at %1,%2").arg(ink->x()).arg(ink->y());
    apart |= qAbs(ink->x() - first->x()) > 2;
    QVERIFY2(!apart, qPrintable(seen.join(QStringLiteral("; "))));
}

// The kit's spinner turns while it shows and stops when hidden.
void KitLookTest::spinnerTurnsOnlyWhileShown()
{
    UiTest::applyLook(false);
    QWidget window;
    auto* spinner = new Spinner(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage before = spinner->grab().toImage();
    QTRY_VERIFY(spinner->grab().toImage() != before);
    QVERIFY(spinner->isTurning());
    spinner->hide();
    QVERIFY(!spinner->isTurning());
    const int step = spinner->step();
    spinner->show();
    QTRY_VERIFY(spinner->step() != step);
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
    for (const QSize size : {QSize(1920, 1080), DesktopScreens::smallScreen})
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
