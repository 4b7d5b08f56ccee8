// Every control a person sees in the library window can be clicked: at the default
// and the minimum size, on every destination and every tab of a meeting's detail,
// the widget under each visible, enabled control's centre is that control (or a
// part of it), never a bar or toast laid over it. Set MERIVANE_SCREENSHOT_DIR to
// also save each screen, light and dark.
#include "AppTestSupport.h"
#include "DesktopScreens.h"
#include "UiTestSupport.h"
#include "ViewFixture.h"
#include "guides/PlaybooksView.h"
#include "guides/TemplatesView.h"
#include "kit/Style.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailView.h"
#include "settings/SettingsRows.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/LinuxDesktop.h"
#include "shell/RecordingIndicator.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QLayout>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

namespace {

const Timestamp now = Timestamp::fromReferenceSeconds(760000000);

bool isControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)
        || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w);
}

// Whether `point` (in `window` coordinates) lies inside every ancestor of `w`, i.e.
// is not clipped away by a scroll area or a parent smaller than its child.
bool shownAt(const QWidget* w, const QWidget* window, const QPoint& point)
{
    for (const QWidget* p = w; p && p != window; p = p->parentWidget())
        if (!p->rect().contains(p->mapFrom(window, point)))
            return false;
    return window->rect().contains(point);
}

// The controls whose centre is covered by some other widget, described for the failure message.
QStringList coveredControls(QWidget* window)
{
    QStringList covered;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !isControl(w) || !w->isVisible() || !w->isEnabled())
            continue;
        const QPoint centre = w->mapTo(window, w->rect().center());
        if (!shownAt(w, window, centre))
            continue;
        QWidget* hit = window->childAt(centre);
        if (hit == w || (hit && w->isAncestorOf(hit)))
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        covered << QStringLiteral("%1 \"%2\" under %3")
                       .arg(name, button ? button->text() : QString(),
                            hit ? QString::fromLatin1(hit->metaObject()->className()) + QLatin1Char('/') + hit->objectName()
                                : QStringLiteral("nothing"));
    }
    return covered;
}


} // namespace

class WindowReachTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QTRY_VERIFY(!RecordingIndicator::current()); }
    void everyControlTakesItsClicks_data();
    void everyControlTakesItsClicks();
    void minimumFitsTheScreen();
    void settingsWindowFitsTheScreen();
    void guideEditorsFitTheScreen();
    void standardDialogsSpeakSpanish();
};

void WindowReachTest::everyControlTakesItsClicks_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::newRow("default") << QSize(1260, 800) << false;
    QTest::newRow("minimum") << QSize(1020, 680) << false;
    QTest::newRow("default-dark") << QSize(1260, 800) << true;
    QTest::newRow("minimum-dark") << QSize(1020, 680) << true;
}

void WindowReachTest::everyControlTakesItsClicks()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    const QString shots = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    // The pictures are for a person to look at; the reach checks need only one look.
    if (dark && shots.isEmpty())
        QSKIP("dark only matters for the pictures");
    static ThemeController theme(*qApp);
    theme.setTheme(dark ? AppSettings::Theme::dark : AppSettings::Theme::light);

    const Meeting meeting = ViewTest::fullMeeting(now);
    ViewLibrary lib({meeting});
    AppSettings settings = lib.model->settings();
    settings.theme = theme.theme();
    lib.model->setSettings(settings);
    LibraryWindow window(*lib.model, theme);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(window.size(), size);

    const QString suffix = QStringLiteral("-%1x%2-%3").arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light");
    auto check = [&](const QString& screen) {
        ViewTest::drainEvents();
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            window.grab().save(shots + QLatin1Char('/') + screen + suffix + QStringLiteral(".png"));
        }
        const QStringList covered = coveredControls(&window);
        if (!covered.isEmpty())
            qWarning().noquote() << screen << covered.join(QStringLiteral("; "));
        return covered.isEmpty();
    };

    const auto destinations = ViewTest::everyDestination();
    QStringList failed;
    for (const auto& [name, destination] : destinations) {
        lib.model->setSelectedDestination(destination);
        if (!check(name))
            failed << name;
    }

    lib.model->setSelectedDestination(SidebarDestination::meetings());
    ViewTest::drainEvents();
    auto* browser = qobject_cast<MeetingBrowserView*>(window.destinationView());
    QVERIFY(browser);
    lib.model->setSelectedMeetingID(meeting.id);
    QTRY_VERIFY(browser->detailView());
    // Every tab chip is shown whole, wrapped to a second row rather than cut.
    ViewTest::drainEvents();
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        QAbstractButton* chip = browser->detailView()->tabButton(tab);
        const QRect onWindow(chip->mapTo(&window, QPoint()), chip->size());
        QVERIFY2(chip->isVisible() && shownAt(chip, &window, onWindow.topLeft()) && shownAt(chip, &window, onWindow.bottomRight()),
                 qPrintable(chip->text()));
        QVERIFY(chip->width() >= chip->sizeHint().width());
    }
    QList<int> chipPlaces;
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        chipPlaces << browser->detailView()->tabButton(tab)->x();
        // In the window's usual width the seven share one row.
        if (size.width() >= 1260)
            QCOMPARE(browser->detailView()->tabButton(tab)->y(), browser->detailView()->tabButton(MeetingDetailTab::summary)->y());
    }
    for (MeetingDetailTab tab : MeetingDetailTabs::all) {
        browser->detailView()->selectTab(tab);
        // The chosen chip's semibold title fits inside its padding.
        QAbstractButton* chip = browser->detailView()->tabButton(tab);
        QFont bold = chip->font();
        bold.setWeight(QFont::DemiBold);
        ViewTest::drainEvents();
        QVERIFY2(chip->width() >= QFontMetrics(bold).horizontalAdvance(chip->text()) + chip->iconSize().width() + 2 * 6,
                 qPrintable(chip->text()));
        // Every chip's title shows whole, the chosen one's semibold as the others',
        // and choosing moves no chip along the row.
        chip->clearFocus();
        for (std::size_t i = 0; i < MeetingDetailTabs::all.size(); ++i) {
            QAbstractButton* each = browser->detailView()->tabButton(MeetingDetailTabs::all[i]);
            QVERIFY2(UiTest::inkShowsWhole(each), qPrintable(chip->text() + QStringLiteral(" chosen: ") + each->text()));
            QCOMPARE(each->x(), chipPlaces[int(i)]);
        }
        const QString name = QStringLiteral("detail-") + MeetingDetailTabs::rawValue(tab);
        if (!check(name))
            failed << name;
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral(", "))));
}

void WindowReachTest::minimumFitsTheScreen()
{
    QScreen* small = DesktopScreens::findSmallScreen();
    if (!small)
        QSKIP("no small screen on this display");
    ViewLibrary lib;
    static ThemeController theme(*qApp);
    auto fits = [small](const LibraryWindow& w) {
        const QSize room = small->availableGeometry().size();
        return w.minimumSize().width() <= room.width() && w.minimumSize().height() <= room.height()
            && w.minimumSizeHint().width() <= room.width() && w.minimumSizeHint().height() <= room.height()
            && w.frameGeometry().width() <= room.width() && w.frameGeometry().height() <= room.height();
    };
    // Opened on the small screen, and moved there from a large one.
    LibraryWindow opened(*lib.model, theme);
    opened.winId();
    opened.windowHandle()->setScreen(small);
    opened.move(small->availableGeometry().topLeft());
    opened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    QTRY_VERIFY(fits(opened));
    LibraryWindow moved(*lib.model, theme);
    moved.show();
    QVERIFY(QTest::qWaitForWindowExposed(&moved));
    QCOMPARE(moved.minimumSize(), QSize(1020, 680));
    moved.windowHandle()->setScreen(small);
    QTRY_VERIFY(fits(moved));
    QVERIFY(moved.destinationView()->height() > 0);
}

void WindowReachTest::settingsWindowFitsTheScreen()
{
    QScreen* small = DesktopScreens::findSmallScreen();
    if (!small)
        QSKIP("no small screen on this display");
    ViewLibrary lib;
    static ThemeController theme(*qApp);
    const QSize full(SettingsWindow::contentWidth, SettingsWindow::contentHeight);
    auto inside = [](const SettingsWindow& w, const QScreen* s) {
        return s->availableGeometry().contains(QRect(s->availableGeometry().topLeft(), w.frameGeometry().size()));
    };
    // Its own size on a large screen; opened on the small one, and moved there, it fits.
    SettingsWindow large(*lib.model, theme);
    large.show();
    QVERIFY(QTest::qWaitForWindowExposed(&large));
    QCOMPARE(large.size(), full);
    large.windowHandle()->setScreen(small);
    QTRY_VERIFY(inside(large, small));
    SettingsWindow opened(*lib.model, theme);
    opened.move(small->availableGeometry().topLeft());
    opened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    QTRY_VERIFY(inside(opened, small));
    QCOMPARE(opened.width(), full.width());
    // Nothing is cut: what no longer fits scrolls inside the form.
    QVERIFY(opened.layout()->minimumSize().height() <= opened.height());
    QVERIFY(opened.currentForm()->height() > 0);
}

void WindowReachTest::guideEditorsFitTheScreen()
{
    QScreen* small = DesktopScreens::findSmallScreen();
    if (!small)
        QSKIP("no small screen on this display");
    ViewLibrary lib;
    static ThemeController theme(*qApp);
    // With MERIVANE_SCREENSHOT_DIR set, each sheet is saved, light and dark.
    const QString shots = qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
    auto picture = [&](QDialog* sheet, const QString& name) {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        for (bool dark : {false, true}) {
            theme.setTheme(dark ? AppSettings::Theme::dark : AppSettings::Theme::light);
            ViewTest::drainEvents();
            sheet->grab().save(shots + QStringLiteral("/%1-%2.png").arg(name, dark ? "dark" : "light"));
        }
        theme.setTheme(AppSettings::Theme::light);
    };

    // Each editor, opened from its library screen on a window on `screen`.
    auto openEditor = [&](LibraryWindow& window, bool playbook) -> QDialog* {
        lib.model->setSelectedDestination(playbook ? SidebarDestination::playbooks() : SidebarDestination::templates());
        ViewTest::drainEvents();
        if (playbook) {
            auto* view = qobject_cast<PlaybooksView*>(window.destinationView());
            if (!view)
                return nullptr;
            view->editShown();
            return view->editor();
        }
        auto* view = qobject_cast<TemplatesView*>(window.destinationView());
        if (!view)
            return nullptr;
        view->editShown();
        return view->editor();
    };
    auto showOn = [](LibraryWindow& window, QScreen* screen) {
        window.winId();
        window.windowHandle()->setScreen(screen);
        window.move(screen->availableGeometry().topLeft());
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    };

    for (bool playbook : {false, true}) {
        const char* name = playbook ? "playbook" : "template";
        // On a large screen the editor keeps its own size, taller than the small screen;
        // taken to the small screen, it fits there.
        QSize own;
        if (QScreen* desktop = QGuiApplication::primaryScreen(); desktop != small) {
            LibraryWindow large(*lib.model, theme);
            QVERIFY(showOn(large, desktop));
            QPointer<QDialog> roomy = openEditor(large, playbook);
            QVERIFY2(roomy, name);
            QTRY_VERIFY(roomy->isVisible());
            own = roomy->size();
            QVERIFY2(own.height() > small->availableGeometry().height(), name);
            picture(roomy, QLatin1String(name) + QStringLiteral("-editor"));
            roomy->windowHandle()->setScreen(small);
            QTRY_VERIFY2(small->availableGeometry().contains(roomy->frameGeometry()), name);
            roomy->reject();
            QTRY_VERIFY(!roomy);
        }

        LibraryWindow window(*lib.model, theme);
        QVERIFY(showOn(window, small));
        QPointer<QDialog> sheet = openEditor(window, playbook);
        QVERIFY2(sheet, name);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        const QRect room = small->availableGeometry();
        QTRY_VERIFY2(room.contains(sheet->frameGeometry()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(name).arg(sheet->x()).arg(sheet->y())
                                    .arg(sheet->width()).arg(sheet->height())));
        if (own.isValid())
            QCOMPARE(sheet->width(), own.width());
        // "Cancelar" and "Guardar" are whole on screen and not cut by the sheet; the form scrolls.
        for (const char* button : {"saveButton", "cancelButton"}) {
            auto* b = sheet->findChild<QPushButton*>(QLatin1String(button));
            QVERIFY2(b && b->isVisible(), button);
            const QRect onScreen(b->mapToGlobal(QPoint()), b->size());
            QVERIFY2(room.contains(onScreen), button);
            QVERIFY2(shownAt(b, sheet, b->mapTo(sheet, QPoint())) && shownAt(b, sheet, b->mapTo(sheet, b->rect().bottomRight())),
                     button);
        }
        auto* scroll = sheet->findChild<QScrollArea*>();
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        picture(sheet, QLatin1String(name) + QStringLiteral("-editor-small"));
        sheet->reject();
        QTRY_VERIFY(!sheet);
    }
}

void WindowReachTest::standardDialogsSpeakSpanish()
{
    QVERIFY(LinuxDesktop::installQtTranslations(*qApp));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Save"), QStringLiteral("Guardar"));
    // The choosers start in the documents folder, or at home when there is none;
    // never where the program happened to be started.
    const QString start = LinuxDesktop::chooserStartFolder();
    QVERIFY(QFileInfo(start).isDir());
    QVERIFY(start == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) || start == QDir::homePath());
    QVERIFY(QDir(start) != QDir::current());
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/Documents")));
    QCOMPARE(LinuxDesktop::chooserStartFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

MERIVANE_DESKTOP_TEST_MAIN(WindowReachTest)
#include "tst_window_reach.moc"
