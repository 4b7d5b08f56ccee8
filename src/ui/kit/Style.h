#pragma once
// The shared look of every view: the palette (fixed brand colours and the light
// and dark canvas, surface, sidebar and hairline colours), one style sheet built
// from it over the Fusion style, and the button looks a view opts into with the
// dynamic property "merivaneButton":
//   "capsule", "capsuleProminent", "circle", "tabChip" (checkable; checked = selected),
// and the kit's controls by "merivaneControl" (ViewKit.h). Disabled buttons of
// every look and disabled controls share one look.
// Views never hard-code colours: they take them from here.
#include "records/AppSettings.h"

#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QString>

class QApplication;
class QPainter;
class QRectF;
class QWidget;

namespace Style {

struct Palette {
    bool dark = false;
    QColor lime, teal, blue, navy;            // fixed
    QColor canvas, surface, sidebar, line;    // follow the appearance
    QColor text, secondaryText;
};

QColor lime();
QColor teal();
QColor blue();
QColor navy();
Palette palette(bool dark);
// Blue text and symbols that stay readable on either canvas (selected tab chips).
QColor blueText(const Palette& p);

// The style sheet of the whole application for one appearance.
QString styleSheet(const Palette& p);

enum class ButtonLook { capsule, capsuleProminent, circle, tabChip };
void setButtonLook(QWidget* button, ButtonLook look);

// Whether the keyboard is in use, so that the focus wears its ring: true from
// the start and after any key other than a lone modifier (Tab, the arrows, a
// shortcut, Return on a row), false after a mouse button or a touch. A click
// that gives a control the focus thus shows no ring, and the next key shows it.
// Every ring follows this: style-sheet controls through `ringState`, the others
// through paintFocusRing().
bool keyboardInUse();
// The style-sheet state of a control that wears the ring: it has the focus
// while the keyboard is in use (the focus widget carries the property).
inline constexpr const char* ringState = "[merivaneRing=\"true\"]:focus";

// The keyboard focus mark of controls that draw themselves: a ring in the
// brand blue just inside `shape`, following its rounded corners. Draws nothing
// while the keyboard is not in use.
void paintFocusRing(QPainter& painter, const QRectF& shape, double cornerRadius, const Palette& p);
// The colour of that ring (style-sheet controls draw the same one).
QColor focusRingColor(const Palette& p);
// The same ring around `shape` while `field`, a borderless text field drawn inside
// it (a search capsule, a composer), has the keyboard focus. A positive `outset`
// draws it that many pixels outside `shape`, for a bare field whose text runs
// to its edges (shape and field may then be the same widget).
void ringFocusOf(QWidget* field, QWidget* shape, double cornerRadius, int outset = 0);
// How far outside a control filled with the brand blue its ring lies, clear of the fill.
constexpr int filledRingOutset = 4;

// Applies Fusion, the palette and the style sheet of the given appearance.
void apply(QApplication& app, bool dark);

} // namespace Style

// Follows the theme setting: light, dark, or the desktop's colour-scheme
// preference (the XDG settings portal), live, and restyles the application
// whenever the effective appearance changes.
class ThemeController : public QObject {
    Q_OBJECT
public:
    explicit ThemeController(QApplication& app, QObject* parent = nullptr);

    void setTheme(AppSettings::Theme theme);
    AppSettings::Theme theme() const { return m_theme; }
    bool isDark() const { return m_dark; }
    // The desktop's preference as last read (false when nobody answers).
    bool desktopPrefersDark() const { return m_desktopPrefersDark; }
    // Whether the question asked at start has had its answer, a change was told, or
    // the question failed or went unanswered (then asked again: a late answer applies).
    bool isDesktopPreferenceSettled() const { return m_desktopSettled; }
    // Whether the appearance shown may still change once the desktop answers at start.
    bool mayChangeAtStart() const { return m_theme == AppSettings::Theme::system && !m_desktopSettled; }

signals:
    void appearanceChanged(bool dark);
    // isDesktopPreferenceSettled() has become true.
    void desktopPreferenceSettled();

private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readDesktopPreference();
    void settle();
    void update();

    QApplication& m_app;
    AppSettings::Theme m_theme = AppSettings::Theme::system;
    bool m_desktopPrefersDark = false;
    bool m_desktopSettled = false;
    bool m_desktopHeard = false; // an answer or a change has been applied
    bool m_dark = false;
    bool m_applied = false;
};
