// Sheets on a real X server, under its window manager where one is installed:
// each is a modal dialog of the library window, centred on it, framed by no
// window manager (so none can add minimise or maximise) and carrying its own
// title and close button.
#include "ShellTestSupport.h"
#include "ViewFixture.h"
#include "XvfbTestMain.h"
#include "kit/Style.h"
#include "meeting/NewFolderSheet.h"
#include "shell/LibraryWindow.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

bool windowManagerRuns = false;

// One window property as 32-bit values, read straight from the X server.
// Where the X server has the window's top-left corner on the screen.
QPoint serverPosition(xcb_window_t window)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return at;
}

QList<quint32> xProperty(xcb_window_t window, const char* name)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    QList<quint32> values;
    if (!atom)
        return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::free(atom);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
            values << data[i];
    }
    std::free(reply);
    return values;
}

quint32 atom(const char* name)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

} // namespace

class SheetWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void sheetsAreUnframedModalDialogsOfTheWindow_data();
    void sheetsAreUnframedModalDialogsOfTheWindow();
};

void SheetWindowsTest::sheetsAreUnframedModalDialogsOfTheWindow_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("search") << QStringLiteral("search");
    QTest::newRow("new folder") << QStringLiteral("folder");
    QTest::newRow("error alert") << QStringLiteral("error");
}

void SheetWindowsTest::sheetsAreUnframedModalDialogsOfTheWindow()
{
    QFETCH(QString, sheet);
    ViewLibrary lib;
    static ThemeController theme(*qApp);
    LibraryWindow window(*lib.model, theme);
    window.resize(1100, 720);
    window.show();
    QVERIFY2(QTest::qWaitForWindowExposed(&window, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(&window)));

    auto presented = [&]() -> QDialog* {
        if (sheet == QLatin1String("search"))
            return window.searchSheet();
        if (sheet == QLatin1String("folder"))
            return window.newFolderSheet();
        return window.errorAlert();
    };
    if (sheet == QLatin1String("search"))
        lib.model->setIsSearchPresented(true);
    else if (sheet == QLatin1String("folder"))
        window.setCreatingFolder(true);
    else
        lib.model->setErrorMessage(QStringLiteral("No se pudo guardar la reunión."));
    QTRY_VERIFY(presented() && presented()->isVisible());
    QDialog* dialog = presented();
    QVERIFY2(QTest::qWaitForWindowExposed(dialog, XvfbTest::exposeTimeoutMs), qPrintable(XvfbTest::windowReport(dialog)));
    const xcb_window_t id = xcb_window_t(dialog->winId());

    QCOMPARE(xProperty(id, "WM_TRANSIENT_FOR"), QList<quint32>{quint32(window.winId())});
    QVERIFY(xProperty(id, "_NET_WM_WINDOW_TYPE").contains(atom("_NET_WM_WINDOW_TYPE_DIALOG")));
    QTRY_VERIFY_WITH_TIMEOUT(xProperty(id, "_NET_WM_STATE").contains(atom("_NET_WM_STATE_MODAL")), XvfbTest::exposeTimeoutMs);
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    // No title bar asked of the window manager: whatever buttons it puts there cannot appear.
    const QList<quint32> motif = xProperty(id, "_MOTIF_WM_HINTS");
    QVERIFY(motif.size() >= 3);
    const quint32 decorationsFlag = 1u << 1, titleDecoration = 1u << 3, allDecorations = 1u;
    QVERIFY(motif[0] & decorationsFlag);
    QVERIFY(!(motif[2] & (titleDecoration | allDecorations)));
    if (windowManagerRuns) {
        // And the window manager framed it with no title bar.
        QTRY_VERIFY_WITH_TIMEOUT(xProperty(id, "_NET_FRAME_EXTENTS").size() == 4, XvfbTest::exposeTimeoutMs);
        const QList<quint32> extents = xProperty(id, "_NET_FRAME_EXTENTS");
        QVERIFY2(extents[2] <= 1, qPrintable(QStringLiteral("a title bar of %1 px").arg(extents[2])));
    }

    // Centred on the library window.
    auto placement = [&] {
        return QStringLiteral("%1,%2 %3x%4 over %5,%6 %7x%8")
            .arg(dialog->x()).arg(dialog->y()).arg(dialog->width()).arg(dialog->height())
            .arg(window.geometry().x()).arg(window.geometry().y()).arg(window.width()).arg(window.height());
    };
    QTRY_VERIFY2((dialog->geometry().center() - window.geometry().center()).manhattanLength() <= 4,
                 qPrintable(placement()));
    // Where the X server shows it too: a sheet the window manager reparented while Qt
    // asked where it was could be recorded at the frame's first place, though shown here.
    QTRY_COMPARE(serverPosition(id), dialog->geometry().topLeft());

    // Its own title strip: the title, and a close button that closes it.
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("sheetTitle"));
    QVERIFY(title && title->isVisible());
    QCOMPARE(title->text(), dialog->windowTitle());
    QVERIFY(!title->text().isEmpty());
    auto* close = dialog->findChild<QToolButton*>(QStringLiteral("sheetCloseButton"));
    QVERIFY(close && close->isVisible());
    QPointer<QDialog> closing(dialog);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!closing || !closing->isVisible());
    QTRY_VERIFY(!presented());
}

// A private X server, and its window manager when one is installed, before the application starts.
int main(int argc, char** argv)
{
    return XvfbTest::runUnderWindowManager<SheetWindowsTest>(argc, argv, windowManagerRuns);
}

#include "tst_sheet_windows.moc"
