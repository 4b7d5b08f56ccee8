// The library window and the windows around it, on an X server under a window
// manager at the screen size MERIVANE_XVFB_SCREEN names (1920x1080 by default; the
// twins run at 1280x800 and 900x600): the floating recording indicator next to the
// window's own recording controls and when the window is minimised, the notice toast
// in the window the user acted in and with its whole text, a toast that leaves the
// page where it was, and one current destination in the sidebar.
#include "AwaitTask.h"
#include "ShellTestSupport.h"
#include "UiTestSupport.h"
#include "XvfbTestMain.h"
#include "clock/Clock.h"
#include "meeting/MeetingBrowserView.h"
#include "meeting/MeetingDetailView.h"
#include "settings/SettingsWindow.h"
#include "shell/LibraryWindow.h"
#include "shell/MenuBarPanel.h"
#include "shell/NoticeToast.h"
#include "shell/RecordingIndicator.h"
#include "shell/Sidebar.h"
#include "shell/WorkspaceTopBar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <xcb/xcb.h>

namespace {

bool windowManagerRuns = false;

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect globalRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Whether the X server shows the window (mapped, and its frame too), as a person sees it.
bool viewable(const QWidget* widget)
{
    if (!widget || !widget->windowHandle() || !widget->isVisible())
        return false;
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(widget->winId())), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return shown;
}

// Whether the X server has the window where Qt has it (the window manager's
// animations of minimising and restoring are over).
bool inPlace(const QWidget* widget)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(widget->winId()), root, 0, 0), nullptr);
    const bool same = at && QPoint(at->dst_x, at->dst_y) == widget->geometry().topLeft();
    std::free(at);
    return same;
}

// The window's controls a person can click or type in, as shown.
QList<QWidget*> controlsOf(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible() || w->width() <= 0 || w->height() <= 0)
            continue;
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QTextEdit*>(w))
            out << w;
    }
    return out;
}

// The controls of `window` the indicator lies over while the X server shows it.
QStringList controlsUnderIndicator(QWidget* window)
{
    RecordingIndicator* indicator = RecordingIndicator::current();
    if (!viewable(indicator))
        return {};
    // The capsule: the indicator's window less the room its shadow may take.
    const QRect capsule = indicator->frameGeometry();
    QStringList out;
    for (QWidget* control : controlsOf(window)) {
        const QRect r = globalRect(control);
        // Partly hidden by another part of the window (a scrolled page) counts as shown.
        if (r.intersects(capsule))
            out << QStringLiteral("%1 «%2» at %3 under the indicator at %4")
                       .arg(QLatin1String(control->metaObject()->className()),
                            control->property("text").toString().isEmpty() ? control->toolTip()
                                                                            : control->property("text").toString(),
                            describe(r), describe(capsule));
    }
    return out;
}

LibraryWindow* showWindow(ShellFixture& f)
{
    f.shell->showLibrary();
    LibraryWindow* window = f.shell->libraryWindow();
    if (!QTest::qWaitForWindowActive(window, XvfbTest::exposeTimeoutMs))
        qWarning().noquote() << XvfbTest::windowReport(window);
    return window;
}

// A window of another program, brought in front.
struct OtherWindow {
    QWidget window;
    bool show()
    {
        window.setWindowTitle(QStringLiteral("Otro programa"));
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window, XvfbTest::exposeTimeoutMs);
    }
};

QStringList selectedRows(Sidebar* sidebar)
{
    QStringList titles;
    for (SidebarRow* row : sidebar->rows())
        if (row->isSelected())
            titles << row->title();
    return titles;
}

// The lines the toast's label shows, as laid out in its width.
QStringList shownLines(QLabel* label)
{
    QStringList lines;
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QLabel* toastLabel(NoticeToast* toast)
{
    return toast->findChild<QLabel*>(QStringLiteral("noticeText"));
}

} // namespace

class ShellWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup() { QTRY_VERIFY(!RecordingIndicator::current()); }
    void indicatorCoversNoControlOfTheWindow();
    void indicatorStaysWhenTheWindowIsMinimised();
    void toastShowsInTheWindowActedIn();
    void toastShowsItsWholeText_data();
    void toastShowsItsWholeText();
    void toastLeavesThePageInPlace();
    void toastLeavesEveryPageInPlace_data();
    void toastLeavesEveryPageInPlace();
    void oneDestinationIsCurrent();
    void pictures();
};

void ShellWindowsTest::initTestCase()
{
    QVERIFY2(windowManagerRuns, "openbox did not start");
}

void ShellWindowsTest::indicatorCoversNoControlOfTheWindow()
{
    ShellFixture f;
    LibraryWindow* window = showWindow(f);
    QVERIFY2(window && window->isActiveWindow(), qPrintable(XvfbTest::windowReport(window)));
    awaitTask(f.model->startRecording());
    QVERIFY(f.model->isRecording());
    QTRY_VERIFY(window->topBar()->recordingControl()->isVisible());

    // The window in front: nothing of it lies under the indicator.
    QCoreApplication::processEvents();
    QStringList covered = controlsUnderIndicator(window);
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1String("; "))));

    // Another program in front: the indicator shows the recording above it.
    OtherWindow other;
    QVERIFY2(other.show(), qPrintable(XvfbTest::windowReport(&other.window)));
    QTRY_VERIFY_WITH_TIMEOUT(viewable(RecordingIndicator::current()), XvfbTest::exposeTimeoutMs);

    // The window in front again, by a click on it: still nothing under the indicator.
    QPoint at;
    for (const QPoint& p : {window->sidebar()->mapToGlobal(QPoint(60, window->sidebar()->height() - 20)),
                            window->mapToGlobal(QPoint(window->width() - 60, window->height() - 8)),
                            window->mapToGlobal(window->rect().center())})
        if (!other.window.frameGeometry().contains(p) && at.isNull())
            at = p;
    QVERIFY(!at.isNull());
    QVERIFY(XvfbTest::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), XvfbTest::exposeTimeoutMs);
    QTRY_VERIFY2(controlsUnderIndicator(window).isEmpty(),
                 qPrintable(controlsUnderIndicator(window).join(QLatin1String("; "))));

    f.model->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
}

void ShellWindowsTest::indicatorStaysWhenTheWindowIsMinimised()
{
    ShellFixture f;
    LibraryWindow* window = showWindow(f);
    QVERIFY(window);
    awaitTask(f.model->startRecording());
    QVERIFY(f.model->isRecording());
    // The window minimised from the front, and again while another program is in front
    // (the indicator shown over both): the indicator is what is left of the recording
    // on screen, both times.
    OtherWindow other;
    for (const bool otherInFront : {false, true}) {
        if (otherInFront) {
            QVERIFY(other.show());
            QTRY_VERIFY_WITH_TIMEOUT(viewable(RecordingIndicator::current()), XvfbTest::exposeTimeoutMs);
        }
        QVERIFY(XvfbTest::xdotool({QStringLiteral("windowminimize"), QString::number(window->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized() && !viewable(window), XvfbTest::exposeTimeoutMs);
        QTRY_VERIFY2_WITH_TIMEOUT(viewable(RecordingIndicator::current()),
                                  qPrintable(XvfbTest::windowReport(RecordingIndicator::opened())), XvfbTest::exposeTimeoutMs);
        // The window manager has handled the minimising whole by now: a window shown
        // after it is handled after it.
        QWidget probe;
        probe.resize(40, 40);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe, XvfbTest::exposeTimeoutMs));
        probe.hide();
        QVERIFY2(viewable(RecordingIndicator::current()), qPrintable(XvfbTest::windowReport(RecordingIndicator::opened())));

        // Back from the taskbar, the window takes its place again, in front.
        window->showNormal();
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window) && window->isActiveWindow(), XvfbTest::exposeTimeoutMs);
    }
    f.model->stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
}

void ShellWindowsTest::toastShowsInTheWindowActedIn()
{
    ShellFixture f;
    LibraryWindow* window = showWindow(f);
    QVERIFY(window);
    f.shell->showSettings();
    SettingsWindow* settings = f.shell->settingsWindow();
    QVERIFY2(QTest::qWaitForWindowActive(settings, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(settings)));

    // Told while the user works in the settings: the toast is there, not in the window behind.
    const QString told = QStringLiteral("Permiso concedido.");
    f.model->setNoticeMessage(told);
    NoticeToast* inSettings = settings->findChild<NoticeToast*>();
    QVERIFY2(inSettings, "the settings window shows no toast");
    QTRY_VERIFY(inSettings->isVisible() && inSettings->isPresented());
    QCOMPARE(inSettings->text(), told);
    QTRY_VERIFY(settings->rect().contains(inSettings->geometry()));
    // Over the section's form, clear of the column of sections.
    QVERIFY(inSettings->geometry().left() + NoticeToast::shadowMargin >= SettingsWindow::columnWidth);
    QVERIFY(!window->noticeToast()->isPresented());
    // Its close button clears the notice.
    inSettings->closeButton()->click();
    QTRY_VERIFY(!f.model->noticeMessage());
    QTRY_VERIFY(!inSettings->isVisible());

    // Back in the library window, the next notice shows there.
    window->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), XvfbTest::exposeTimeoutMs);
    f.model->setNoticeMessage(QStringLiteral("Reunión exportada a Markdown."));
    QTRY_VERIFY(window->noticeToast()->isVisible() && window->noticeToast()->isPresented());
    QVERIFY(!inSettings->isPresented());

    // A notice the settings showed when they close goes on in the library window.
    f.shell->showSettings();
    QVERIFY(QTest::qWaitForWindowActive(settings, XvfbTest::exposeTimeoutMs));
    f.model->setNoticeMessage(told);
    QTRY_VERIFY(inSettings->isPresented());
    QTRY_VERIFY(!window->noticeToast()->isPresented());
    settings->close();
    QTRY_VERIFY(window->noticeToast()->isPresented() && window->noticeToast()->text() == told);
}

void ShellWindowsTest::toastShowsItsWholeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("no settings program") << QStringLiteral(
        "No se pudo abrir Configuración del sistema: este escritorio no tiene un programa de configuración "
        "instalado. El micrófono y el audio del equipo se eligen en la configuración de sonido.")
                                         << int(AppModel::NoticeKind::error);
    QTest::newRow("sound server back")
        << QStringLiteral("A los 00:34 volvió el servidor de sonido: la grabación siguió en silencio durante 12 s.")
        << int(AppModel::NoticeKind::warning);
    QTest::newRow("low space") << QStringLiteral(
        "Queda poco espacio en el disco: 812 MB libres, para unos 40 min más de grabación. Si se llena, la grabación se "
        "detendrá y se guardará lo grabado hasta ese momento.")
                               << int(AppModel::NoticeKind::warning);
    QTest::newRow("short") << QStringLiteral("Reunión exportada a Markdown.") << int(AppModel::NoticeKind::success);
}

void ShellWindowsTest::toastShowsItsWholeText()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    ShellFixture f;
    LibraryWindow* window = showWindow(f);
    QVERIFY(window);
    f.model->setNoticeMessage(text, AppModel::NoticeKind(kind));
    NoticeToast* toast = window->noticeToast();
    QTRY_VERIFY(toast->isPresented() && toast->isVisible());
    QLabel* label = toastLabel(toast);
    QVERIFY(label);
    // Every word shows, none cut with "…", and all of the label inside the toast and the window.
    const QStringList lines = shownLines(label);
    QCOMPARE(lines.join(QLatin1Char(' ')).simplified(), text.simplified());
    QVERIFY2(!label->text().contains(QChar(0x2026)), qPrintable(label->text()));
    QTRY_VERIFY(label->height() >= lines.size() * label->fontMetrics().lineSpacing());
    QVERIFY(QRect(QPoint(), toast->size()).contains(label->geometry()));
    QTRY_VERIFY2(window->rect().contains(QRect(toast->mapTo(window, QPoint()), toast->size())),
                 qPrintable(describe(toast->geometry())));
    // Wrapped well: no line but the last is a scrap of the others (a lone word on top).
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, label->fontMetrics().horizontalAdvance(line));
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(label->fontMetrics().horizontalAdvance(lines[i]) * 2 >= widest, qPrintable(lines.join(QLatin1String(" | "))));
    const QString picture = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    if (!UiTest::pictureFolder().isEmpty())
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            UiTest::pictureFolder() + QStringLiteral("/toast-%1-%2.png").arg(picture, QString::number(window->screen()->size().width()))));
}

void ShellWindowsTest::toastLeavesThePageInPlace()
{
    // A meeting whose notes fill most of the page.
    QTemporaryDir data;
    Meeting m = testMeeting(QStringLiteral("Revisión semanal"), Clock::now().addingSeconds(-3600));
    MeetingSummary summary;
    for (int i = 0; i < 10; ++i)
        summary.markdown += QStringLiteral("- Punto %1 de la reunión con el cliente.\n").arg(i + 1);
    summary.generator = QStringLiteral("manual");
    m.summary = summary;
    writeTestMeeting(data.path(), m);
    ShellFixture f(data.path(), AppTestOptions());
    LibraryWindow* window = showWindow(f);
    QVERIFY(window);
    QTRY_VERIFY(!f.model->meetings().empty());
    f.model->selectMeeting(f.model->meetings().front().id, true);
    auto* browser = qobject_cast<MeetingBrowserView*>(window->destinationView());
    QVERIFY(browser);
    QTRY_VERIFY(browser->detailView() && browser->detailView()->isVisible());

    // The window just tall enough for the page: the room a toast takes would make it scroll.
    QScrollArea* page = nullptr;
    for (QScrollArea* area : browser->detailView()->findChildren<QScrollArea*>())
        if (area->isVisible() && area->widget() && (!page || area->height() > page->height()))
            page = area;
    QVERIFY(page);
    const QRect room = window->screen()->availableGeometry();
    const int spare = page->viewport()->height() - page->widget()->minimumSizeHint().height();
    const int height = window->height() - spare + 20;
    if (height < window->minimumHeight() || height + window->frameGeometry().height() - window->height() > room.height())
        QSKIP("the window cannot take the height that makes the page just fit on this screen");
    window->resize(window->width(), height);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(page->viewport()->height() - page->widget()->minimumSizeHint().height() - 20) <= 2,
                             XvfbTest::exposeTimeoutMs);
    QTRY_VERIFY(!page->verticalScrollBar()->isVisible());
    QCoreApplication::processEvents();

    // Where each part of the page shows, before the toast and with it.
    auto places = [&] {
        QMap<QWidget*, QPoint> out;
        for (QWidget* w : window->destinationView()->findChildren<QWidget*>())
            if (w->isVisible())
                out.insert(w, w->mapTo(window, QPoint()));
        return out;
    };
    const QMap<QWidget*, QPoint> before = places();
    f.model->setNoticeMessage(QStringLiteral("Reunión exportada a Markdown."));
    NoticeToast* toast = window->noticeToast();
    QTRY_VERIFY(toast->isPresented() && toast->geometry().bottom() - NoticeToast::shadowMargin + 1
                                             == toast->parentWidget()->height() - NoticeToast::bottomInset);
    QCoreApplication::processEvents();
    const QMap<QWidget*, QPoint> after = places();
    QStringList moved;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.contains(it.key()) && after.value(it.key()).x() != it.value().x())
            moved << QStringLiteral("%1 %2 from x %3 to %4")
                         .arg(QLatin1String(it.key()->metaObject()->className()), it.key()->objectName())
                         .arg(it.value().x())
                         .arg(after.value(it.key()).x());
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1String("; "))));
    // And nothing of the page hides under the toast or the ask bar.
    const QRect pageShown(page->mapTo(window, QPoint()), page->size());
    QVERIFY2(!pageShown.intersects(QRect(toast->mapTo(window, QPoint(NoticeToast::shadowMargin, NoticeToast::shadowMargin)),
                                         toast->size() - QSize(2, 2) * NoticeToast::shadowMargin)),
             qPrintable(describe(pageShown)));
}

void ShellWindowsTest::toastLeavesEveryPageInPlace_data()
{
    QTest::addColumn<SidebarDestination>("destination");
    QTest::addColumn<bool>("maximised");
    const std::pair<const char*, SidebarDestination> pages[] = {
        {"Inicio", SidebarDestination::home()},         {"Hoy", SidebarDestination::today()},
        {"Mis notas", SidebarDestination::meetings()},  {"Tareas", SidebarDestination::tasks()},
        {"Chat", SidebarDestination::chat()},           {"Plantillas", SidebarDestination::templates()},
        {"Playbooks", SidebarDestination::playbooks()}, {"Personas", SidebarDestination::people()},
        {"Empresas", SidebarDestination::companies()},  {"Archivadas", SidebarDestination::archive()}};
    for (const auto& [name, destination] : pages)
        QTest::addRow("%s", name) << destination << false;
}

void ShellWindowsTest::toastLeavesEveryPageInPlace()
{
    QFETCH(SidebarDestination, destination);
    QFETCH(bool, maximised);
    QTemporaryDir data;
    for (int i = 0; i < 12; ++i) {
        Meeting m = testMeeting(QStringLiteral("Reunión %1 con el cliente").arg(i + 1),
                                Clock::now().addingSeconds(-3600.0 * (i + 1)));
        MeetingSummary summary;
        summary.markdown = QStringLiteral("- Punto de la reunión.");
        summary.actionItems.push_back({QUuid::createUuid(), QStringLiteral("Enviar propuesta %1").arg(i + 1), std::nullopt,
                                       std::nullopt, false});
        summary.generator = QStringLiteral("manual");
        m.summary = summary;
        writeTestMeeting(data.path(), m);
    }
    ShellFixture f(data.path(), AppTestOptions());
    LibraryWindow* window = showWindow(f);
    QVERIFY(window);
    if (maximised) {
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), XvfbTest::exposeTimeoutMs);
        const QSize room = window->screen()->availableGeometry().size();
        // Settled: the window manager has also taken the side borders away.
        QTRY_VERIFY2_WITH_TIMEOUT(window->frameGeometry().width() == room.width()
                                      && window->geometry().width() == window->frameGeometry().width(),
                                  qPrintable(XvfbTest::windowReport(window)), XvfbTest::exposeTimeoutMs);
    }
    f.model->setSelectedDestination(destination);
    QTRY_VERIFY(window->destinationView() && window->destinationView()->isVisible());
    auto places = [&] {
        QMap<QWidget*, QPoint> out;
        for (QWidget* w : window->destinationView()->findChildren<QWidget*>())
            if (w->isVisible())
                out.insert(w, w->mapTo(window, QPoint()));
        return out;
    };
    // Measured at rest: a change of margins or of a scroll bar lays the page out
    // again on a later turn of the event loop.
    auto placesAtRest = [&] {
        QMap<QWidget*, QPoint> out;
        [&] { QTRY_VERIFY((out = places(), QCoreApplication::processEvents(), out == places())); }();
        return out;
    };
    const QRect frame = window->frameGeometry();
    const QMap<QWidget*, QPoint> before = placesAtRest();
    f.model->setNoticeMessage(QStringLiteral("Reunión exportada a Markdown."));
    NoticeToast* toast = window->noticeToast();
    QTRY_VERIFY(toast->isPresented() && toast->geometry().bottom() - NoticeToast::shadowMargin + 1
                                             == toast->parentWidget()->height() - NoticeToast::bottomInset);
    QCOMPARE(window->frameGeometry(), frame);
    const QMap<QWidget*, QPoint> after = placesAtRest();
    QStringList moved;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.contains(it.key()) && after.value(it.key()).x() != it.value().x())
            moved << QStringLiteral("%1 %2 from x %3 to %4")
                         .arg(QLatin1String(it.key()->metaObject()->className()), it.key()->objectName())
                         .arg(it.value().x())
                         .arg(after.value(it.key()).x());
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1String("; "))));
}

void ShellWindowsTest::oneDestinationIsCurrent()
{
    QTemporaryDir data;
    writeTestMeeting(data.path(), testMeeting(QStringLiteral("Revisión semanal"), Clock::now().addingSeconds(-3600)));
    ShellFixture g(data.path(), AppTestOptions());
    LibraryWindow* window = showWindow(g);
    QVERIFY(window);
    Sidebar* sidebar = window->sidebar();

    // A click on each of the two rows of the meetings: the one clicked is current.
    for (const QString& title : {QStringLiteral("Notas privadas"), QStringLiteral("Mis notas"), QStringLiteral("Notas privadas")}) {
        SidebarRow* row = sidebar->row(title);
        const QPoint at = row->mapToGlobal(row->rect().center());
        QVERIFY(XvfbTest::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                   QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_COMPARE(selectedRows(sidebar), QStringList{title});
    }
    // A meeting opened: still one.
    QTRY_VERIFY(!g.model->meetings().empty());
    g.model->selectMeeting(g.model->meetings().front().id, true);
    QTRY_VERIFY(qobject_cast<MeetingBrowserView*>(window->destinationView())
                && qobject_cast<MeetingBrowserView*>(window->destinationView())->detailView());
    QCOMPARE(selectedRows(sidebar).size(), 1);
    // Elsewhere and back through the model (a meeting revealed from the panel): the library's own row.
    g.model->setSelectedDestination(SidebarDestination::chat());
    QTRY_COMPARE(selectedRows(sidebar), QStringList{QStringLiteral("Chat")});
    g.model->selectMeeting(g.model->meetings().front().id, true);
    QTRY_COMPARE(selectedRows(sidebar), QStringList{QStringLiteral("Mis notas")});
}

void ShellWindowsTest::pictures()
{
    UI_TEST_PICTURES_ON_REQUEST();
    // The whole screen, the window manager's frames included.
    const QString size = QStringLiteral("%1x%2").arg(QGuiApplication::primaryScreen()->size().width())
                             .arg(QGuiApplication::primaryScreen()->size().height());
    auto shoot = [&](const QString& name) {
        QCoreApplication::processEvents();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            UiTest::pictureFolder() + QStringLiteral("/shell-%1-%2.png").arg(name, size)));
    };
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTemporaryDir data;
        for (int i = 0; i < 4; ++i)
            writeTestMeeting(data.path(), testMeeting(QStringLiteral("Reunión %1 con Andes Logística").arg(i + 1),
                                                      Clock::now().addingSeconds(-86400.0 * (i + 1))));
        ShellFixture f(data.path(), AppTestOptions());
        AppSettings s = f.model->settings();
        s.theme = dark ? AppSettings::Theme::dark : AppSettings::Theme::light;
        f.model->setSettings(s);
        LibraryWindow* window = showWindow(f);
        QVERIFY(window);
        SidebarRow* privateNotes = window->sidebar()->row(QStringLiteral("Notas privadas"));
        QTest::mouseClick(privateNotes, Qt::LeftButton);
        // A recording, with the window in front, and a long error told.
        awaitTask(f.model->startRecording());
        f.model->setNoticeMessage(QStringLiteral(
            "No se pudo abrir Configuración del sistema: este escritorio no tiene un programa de configuración "
            "instalado. El micrófono y el audio del equipo se eligen en la configuración de sonido."),
                                  AppModel::NoticeKind::error);
        QTRY_VERIFY(window->noticeToast()->isPresented() && window->noticeToast()->geometry().bottom()
                                                                    - NoticeToast::shadowMargin + 1
                                                                == window->noticeToast()->parentWidget()->height()
                                                                       - NoticeToast::bottomInset);
        shoot(QStringLiteral("window-recording-toast-") + look);
        // Another program in front: the indicator over it all.
        OtherWindow other;
        QVERIFY(other.show());
        QTRY_VERIFY_WITH_TIMEOUT(viewable(RecordingIndicator::current()), XvfbTest::exposeTimeoutMs);
        shoot(QStringLiteral("indicator-other-program-") + look);
        other.window.hide();
        // The window minimised.
        QVERIFY(XvfbTest::xdotool({QStringLiteral("windowminimize"), QString::number(window->winId())}));
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized() && viewable(RecordingIndicator::current()), XvfbTest::exposeTimeoutMs);
        shoot(QStringLiteral("indicator-window-minimised-") + look);
        window->showNormal();
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(viewable(window) && window->isActiveWindow() && inPlace(window), XvfbTest::exposeTimeoutMs);
        // The tray's panel, opened at a point of a tray at the top right.
        const QRect screen = window->screen()->geometry();
        f.shell->showPanel(QPoint(screen.right() - 60, screen.top() + 4));
        QVERIFY(QTest::qWaitForWindowExposed(f.shell->panel(), XvfbTest::exposeTimeoutMs));
        shoot(QStringLiteral("panel-") + look);
        f.shell->panel()->hide();
        // A notice told in the settings shows there.
        f.model->setNoticeMessage(std::nullopt);
        f.shell->showSettings();
        QVERIFY(QTest::qWaitForWindowActive(f.shell->settingsWindow(), XvfbTest::exposeTimeoutMs));
        f.model->setNoticeMessage(QStringLiteral("A los 00:34 volvió el servidor de sonido: la grabación siguió en silencio durante 12 s."),
                                  AppModel::NoticeKind::warning);
        NoticeToast* inSettings = f.shell->settingsWindow()->findChild<NoticeToast*>();
        QTRY_VERIFY(inSettings && inSettings->isPresented()
                    && inSettings->geometry().bottom() - NoticeToast::shadowMargin + 1
                           == f.shell->settingsWindow()->height() - NoticeToast::bottomInset);
        shoot(QStringLiteral("settings-toast-") + look);
        f.shell->settingsWindow()->close();
        f.model->stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!f.model->isRecording(), 20000);
    }
}

// A screen, and its window manager, before the application starts.
int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<ShellWindowsTest>(
        argc, argv, windowManagerRuns, qEnvironmentVariable("MERIVANE_XVFB_SCREEN", QStringLiteral("1920x1080x24")));
}

#include "tst_shell_windows.moc"
