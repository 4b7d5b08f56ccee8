#pragma once
// Helpers of the view tests: the application's look applied once, and pictures
// of views saved under the build folder for a person to look at.
#include "kit/ListPage.h"
#include "kit/Style.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

namespace UiTest {

inline void applyLook(bool dark)
{
    Style::apply(*qApp, dark);
}

// The keyboard in use, as after any key: a key pressed on a widget of its own,
// so that no control of the test acts on it.
inline void useTheKeyboard()
{
    QWidget keys;
    QTest::keyClick(&keys, Qt::Key_Tab);
}

// The focus as the keyboard gives it: the keyboard in use, then the focus moved
// with the reason Tab gives.
inline void keyboardFocus(QWidget* control, Qt::FocusReason reason = Qt::TabFocusReason)
{
    useTheKeyboard();
    control->setFocus(reason);
}

// Pictures are taken only on request: MERIVANE_SCREENSHOT_DIR names the folder
// they go to (scripts/pictures sets it). The suite itself tests behaviour.
inline QString pictureFolder()
{
    return qEnvironmentVariable("MERIVANE_SCREENSHOT_DIR");
}

// Saves a picture of `widget` as <picture folder>/<name>.png.
inline bool savePicture(QWidget& widget, const QString& name)
{
    QString dir = pictureFolder();
    if (dir.isEmpty())
        dir = QStringLiteral(MERIVANE_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    return widget.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Whether the widget, as drawn, shows the focus ring's colour at `at` (the ring
// is 2 px wide: one pixel in from the shape's edge lies on it).
inline bool isRingColour(QColor seen, const QColor& ring)
{
    return qAbs(seen.red() - ring.red()) + qAbs(seen.green() - ring.green()) + qAbs(seen.blue() - ring.blue()) < 60;
}

inline bool showsRingAt(QWidget* widget, QPoint at, const QColor& ring)
{
    return isRingColour(widget->grab().toImage().pixelColor(at), ring);
}

// Where in `window` the focus ring of `control` may lie: around it, or around
// the box a bare field sits in.
inline QRect ringArea(QWidget* window, QWidget* control)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-40, -12, 40, 12);
}

// The pixels of `area` that were in the ring's colour in `before` and are not in
// `after`: the ring that went when the keyboard left the control there. A text
// caret alone does not count.
inline int ringPixelsGone(const QImage& before, const QImage& after, QRect area, const QColor& ring)
{
    area = area.intersected(before.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isRingColour(before.pixelColor(x, y), ring) && !isRingColour(after.pixelColor(x, y), ring);
    return n;
}

// Tab from `start`, which has the keyboard, round `window` and back to it: every
// stop is on screen, none is a scroll area (which shows no focus; the controls on
// its page take the keyboard), and each wears the focus ring while it has the
// keyboard (the ring goes when Tab goes on). The stops, in order, go to `stops`.
// Fails the test otherwise, a trap included.
inline void tabRound(QWidget* window, QWidget* start, QList<QWidget*>* stops)
{
    auto describe = [](QWidget* control) {
        return QByteArray(control->metaObject()->className()) + ' ' + control->objectName().toUtf8() + ' '
            + control->property("text").toString().toUtf8() + ' ' + control->toolTip().toUtf8();
    };
    const QColor ring = Style::focusRingColor(ListPage::paletteFor(window));
    QWidget* previous = start;
    QRect previousArea = ringArea(window, start);
    QImage previousLook = window->grab().toImage();
    for (int step = 0; step < 300; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        const QImage shown = window->grab().toImage();
        // Tab also goes from link to link inside a text.
        if (focus == previous) {
            previousLook = shown;
            continue;
        }
        QVERIFY2(ringPixelsGone(previousLook, shown, previousArea, ring) >= 12,
                 "no focus shown on " + describe(previous));
        if (focus == start)
            return;
        QVERIFY2(focus->isVisible(), describe(focus).constData());
        QVERIFY2(!qobject_cast<QScrollArea*>(focus), describe(focus).constData());
        stops->append(focus);
        previous = focus;
        previousArea = ringArea(window, focus);
        previousLook = shown;
    }
    QFAIL("Tab did not come back");
}

// The columns between the first and the last that hold ink of a button's icon or
// title, as the style draws it: pixels of the middle rows unlike the fill just
// inside the top border. A title the style clips is narrower than the one drawn
// with room to spare.
inline int inkWidth(QWidget* button)
{
    // Drawn over the window's ground: a button's own fill may be a translucent wash.
    QImage image(button->size(), QImage::Format_RGB32);
    image.fill(button->window()->palette().color(QPalette::Window));
    button->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor fill = image.pixelColor(image.width() / 2, 2);
    int first = -1;
    int last = -1;
    for (int x = 3; x < image.width() - 3; ++x) {
        for (int y = image.height() / 2 - 5; y <= image.height() / 2 + 5; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()) > 90) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Whether the button's icon and title show whole: as wide as when the button has
// room to spare.
inline bool inkShowsWhole(QWidget* button)
{
    const QRect geometry = button->geometry();
    const int shown = inkWidth(button);
    button->resize(geometry.width() + 60, geometry.height());
    const int roomy = inkWidth(button);
    button->setGeometry(geometry);
    if (shown != roomy)
        qWarning().noquote() << button->objectName() << "ink" << shown << "of" << roomy;
    return shown > 0 && shown == roomy;
}

} // namespace UiTest

// The first line of a test function that only takes pictures.
#define UI_TEST_PICTURES_ON_REQUEST()                                                              \
    do {                                                                                          \
        if (UiTest::pictureFolder().isEmpty())                                                    \
            QSKIP("pictures are taken when MERIVANE_SCREENSHOT_DIR names a folder");             \
    } while (false)
