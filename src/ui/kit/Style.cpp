#include "Style.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {
QString rgba(const QColor& c, double opacity = 1.0)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(qRound(c.alphaF() * opacity * 255));
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal answers 1 for "prefer dark", 2 for "prefer light", 0 for no preference.
bool prefersDark(const QVariant& value)
{
    QVariant v = value;
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v.toUInt() == 1;
}
} // namespace

QColor Style::lime() { return QColor(202, 254, 64); }
QColor Style::teal() { return QColor(47, 184, 192); }
QColor Style::blue() { return QColor(22, 116, 201); }
QColor Style::navy() { return QColor(7, 30, 92); }

Style::Palette Style::palette(bool dark)
{
    Palette p;
    p.dark = dark;
    p.lime = lime();
    p.teal = teal();
    p.blue = blue();
    p.navy = navy();
    if (dark) {
        p.canvas = QColor::fromRgbF(0.008f, 0.027f, 0.075f);
        p.surface = QColor::fromRgbF(0.027f, 0.075f, 0.184f);
        p.sidebar = QColor::fromRgbF(0.018f, 0.055f, 0.137f);
        p.line = QColor::fromRgbF(0.184f, 0.722f, 0.753f, 0.24f);
        p.text = QColor(236, 240, 246);
        p.secondaryText = QColor(150, 162, 184);
    } else {
        p.canvas = QColor::fromRgbF(0.965f, 0.965f, 0.941f);
        p.surface = QColor::fromRgbF(0.997f, 0.995f, 0.977f);
        p.sidebar = QColor::fromRgbF(0.924f, 0.945f, 0.945f);
        p.line = QColor::fromRgbF(0.027f, 0.118f, 0.361f, 0.17f);
        p.text = QColor(20, 24, 36);
        p.secondaryText = QColor(96, 104, 120);
    }
    return p;
}

QString Style::styleSheet(const Palette& p)
{
    QString css;
    css += QStringLiteral("QMainWindow, QDialog { background: %1; color: %2; }\n").arg(rgba(p.canvas), rgba(p.text));
    css += QStringLiteral("QWidget[merivaneRole=\"canvas\"] { background: %1; }\n").arg(rgba(p.canvas));
    css += QStringLiteral("QWidget[merivaneRole=\"sidebar\"] { background: %1; }\n").arg(rgba(p.sidebar));
    css += QStringLiteral("QFrame[merivaneRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n")
               .arg(rgba(p.surface), rgba(p.line));
    css += QStringLiteral("QLabel[merivaneRole=\"secondary\"] { color: %1; }\n").arg(rgba(p.secondaryText));
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                          "padding: 4px 8px; color: %3; selection-background-color: %4; }\n")
               .arg(rgba(p.surface), rgba(p.line), rgba(p.text), rgba(p.blue));
    // Button looks.
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"], QToolButton[merivaneButton=\"capsule\"] {"
                          " font-size: 12px; font-weight: 500; color: %1; padding: 0px 12px; min-height: 30px;"
                          " max-height: 30px; border-radius: 15px; background: %2; border: 0.7px solid %3; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"]:pressed, QToolButton[merivaneButton=\"capsule\"]:pressed"
                          " { background: %1; }\n")
               .arg(rgba(p.surface, 0.55));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsule\"]:disabled, QToolButton[merivaneButton=\"capsule\"]:disabled"
                          " { color: %1; }\n")
               .arg(rgba(p.secondaryText, 0.6));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsuleProminent\"], QToolButton[merivaneButton=\"capsuleProminent\"] {"
                          " font-size: 12px; font-weight: 500; color: white; padding: 0px 12px; min-height: 30px;"
                          " max-height: 30px; border-radius: 15px; background: %1; border: none; }\n")
               .arg(rgba(p.blue));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsuleProminent\"]:pressed,"
                          " QToolButton[merivaneButton=\"capsuleProminent\"]:pressed { background: %1; }\n")
               .arg(rgba(p.blue, 0.78));
    css += QStringLiteral("QPushButton[merivaneButton=\"capsuleProminent\"]:disabled,"
                          " QToolButton[merivaneButton=\"capsuleProminent\"]:disabled { background: %1; color: %2; }\n")
               .arg(rgba(p.blue, 0.35), rgba(QColor(Qt::white), 0.75));
    css += QStringLiteral("QPushButton[merivaneButton=\"circle\"], QToolButton[merivaneButton=\"circle\"] {"
                          " font-size: 11px; font-weight: 500; min-width: 29px; max-width: 29px; min-height: 29px;"
                          " max-height: 29px; padding: 0px; border-radius: 14px; background: %1; border: 0.7px solid %2; }\n")
               .arg(rgba(p.surface, 0.9), rgba(p.line));
    css += QStringLiteral("QPushButton[merivaneButton=\"circle\"]:pressed, QToolButton[merivaneButton=\"circle\"]:pressed"
                          " { background: %1; }\n")
               .arg(rgba(p.surface, 0.55));
    css += QStringLiteral("QPushButton[merivaneButton=\"tabChip\"], QToolButton[merivaneButton=\"tabChip\"] {"
                          " font-size: 12px; font-weight: 500; color: %1; padding: 0px 12px; min-height: 28px;"
                          " max-height: 28px; border-radius: 14px; background: %2; border: 0.7px solid %3; }\n")
               .arg(rgba(p.text), rgba(p.surface, 0.92), rgba(p.line));
    css += QStringLiteral("QPushButton[merivaneButton=\"tabChip\"]:checked, QToolButton[merivaneButton=\"tabChip\"]:checked"
                          " { color: white; background: %1; border: none; }\n")
               .arg(rgba(p.blue));
    return css;
}

void Style::setButtonLook(QWidget* button, ButtonLook look)
{
    static const char* names[] = {"capsule", "capsuleProminent", "circle", "tabChip"};
    button->setProperty("merivaneButton", QString::fromLatin1(names[int(look)]));
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void Style::apply(QApplication& app, bool dark)
{
    const Palette p = palette(dark);
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    QPalette qp;
    qp.setColor(QPalette::Window, p.canvas);
    qp.setColor(QPalette::WindowText, p.text);
    qp.setColor(QPalette::Base, p.surface);
    qp.setColor(QPalette::AlternateBase, p.sidebar);
    qp.setColor(QPalette::Text, p.text);
    qp.setColor(QPalette::Button, p.surface);
    qp.setColor(QPalette::ButtonText, p.text);
    qp.setColor(QPalette::Highlight, p.blue);
    qp.setColor(QPalette::HighlightedText, Qt::white);
    qp.setColor(QPalette::ToolTipBase, p.surface);
    qp.setColor(QPalette::ToolTipText, p.text);
    qp.setColor(QPalette::PlaceholderText, p.secondaryText);
    qp.setColor(QPalette::Link, p.blue);
    qp.setColor(QPalette::Mid, p.line);
    app.setPalette(qp);
    app.setStyleSheet(styleSheet(p));
}

ThemeController::ThemeController(QApplication& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
{
    QDBusConnection::sessionBus().connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"),
                                          this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    readDesktopPreference();
    update();
}

void ThemeController::setTheme(AppSettings::Theme theme)
{
    m_theme = theme;
    update();
}

void ThemeController::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != appearanceGroup || key != colorSchemeKey)
        return;
    m_desktopPrefersDark = prefersDark(value.variant());
    update();
}

void ThemeController::readDesktopPreference()
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    // A short wait at start-up only: the portal answers at once or is absent.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 500);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_desktopPrefersDark = prefersDark(reply.arguments().constFirst());
}

void ThemeController::update()
{
    bool dark = m_desktopPrefersDark;
    if (m_theme == AppSettings::Theme::light)
        dark = false;
    else if (m_theme == AppSettings::Theme::dark)
        dark = true;
    if (m_applied && dark == m_dark)
        return;
    m_dark = dark;
    m_applied = true;
    Style::apply(m_app, dark);
    emit appearanceChanged(dark);
}
