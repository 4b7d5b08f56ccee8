#include "TrayIcon.h"

#include "AppModel.h"
#include "Icons.h"
#include "Style.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppModel& model, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setToolTip(QStringLiteral("Merivane"));
    m_icon->setContextMenu(menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            const QRect geometry = m_icon->geometry();
            emit panelRequested(geometry.isValid() ? geometry.bottomLeft() + QPoint(geometry.width() / 2, 0) : QCursor::pos());
        }
    });
    connect(&m_model, &AppModel::isRecordingChanged, this, &TrayIcon::update);
    update();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::show()
{
    if (!isAvailable())
        return false;
    m_icon->show();
    return true;
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

QString TrayIcon::symbol() const
{
    // Paused still counts as recording.
    return m_model.isRecording() ? QStringLiteral("record.circle.fill") : QStringLiteral("waveform");
}

void TrayIcon::update()
{
    // The recording symbol in its own red; the idle one in the brand teal, which
    // reads on light and dark panels alike.
    const QString name = symbol();
    m_icon->setIcon(m_model.isRecording() ? Icons::tinted(name, QColor(224, 49, 49)) : Icons::tinted(name, Style::teal()));
}
