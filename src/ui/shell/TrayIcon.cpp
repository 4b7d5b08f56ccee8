#include "TrayIcon.h"

#include "app/AppModel.h"
#include "app/DesktopSession.h"
#include "kit/Icons.h"
#include "kit/Style.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <optional>
#include <utility>

// Qt D-Bus hands every method call that reaches this process to its spies first.
extern Q_DBUS_EXPORT void qDBusAddSpyHook(void (*)(const QDBusMessage&));

namespace {
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

constexpr int hostAnswerWaitMs = 500;
constexpr int hostRetryMs = 3000;

// Whether the last question to the watcher went unanswered (its owner hung).
bool hostWasSilent = false;

// What the platform's tray asks before it uses the notifier protocol. Asked here
// first because the platform remembers its first answer for the whole process: a
// "no" given before the desktop's panel started would hold for the whole session.
// A plain message, not an interface object: that one first asks for the watcher's
// description and waits the bus's 25 seconds for it, on the interface thread.
bool watcherOnBus()
{
    QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
    return names && names->isServiceRegistered(TrayIcon::watcherService).value();
}

QDBusMessage hostQuestion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(TrayIcon::watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << TrayIcon::watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

// Whether a host is registered, from the watcher's answer; notes one that did not come.
bool hostRegisteredIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QDBusError::ErrorType error = QDBusError(reply).type();
        hostWasSilent = error == QDBusError::NoReply || error == QDBusError::Timeout;
        return false;
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// For the static check only; the icon itself asks without waiting (retryShow).
bool notifierHostPresent()
{
    hostWasSilent = false;
    if (!watcherOnBus())
        return false;
    return hostRegisteredIn(QDBusConnection::sessionBus().call(hostQuestion(), QDBus::Block, hostAnswerWaitMs));
}

// Where the tray host said the icon was clicked: Qt's tray over the notifier protocol
// drops the point the host gives with Activate, and reports the click alone.
std::optional<QPoint> reportedClick;

void noteReportedClick(const QDBusMessage& call)
{
    if (call.member() == QLatin1String("Activate") && call.interface() == QLatin1String("org.kde.StatusNotifierItem")
        && call.path() == QLatin1String("/StatusNotifierItem") && call.arguments().size() == 2)
        reportedClick = QPoint(call.arguments().at(0).toInt(), call.arguments().at(1).toInt());
}

void listenForReportedClicks()
{
    static bool listening = false;
    if (!listening) {
        listening = true;
        qDBusAddSpyHook(noteReportedClick);
    }
}

bool trayAvailableWith(bool hostRegistered)
{
    if (hostRegistered)
        return QSystemTrayIcon::isSystemTrayAvailable();
    // An older X11 tray; the platform is asked only when one is there (see above).
    if (QGuiApplication::platformName() == QLatin1String("xcb") && DesktopSession::embeddingTrayPresent())
        return QSystemTrayIcon::isSystemTrayAvailable();
    return false;
}
} // namespace

TrayIcon::TrayIcon(AppModel& model, QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_menu(menu)
{
    connect(&m_model, &AppModel::isRecordingChanged, this, &TrayIcon::update);
    m_hostRetry.setSingleShot(true);
    m_hostRetry.setInterval(hostRetryMs);
    connect(&m_hostRetry, &QTimer::timeout, this, &TrayIcon::retryShow);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable()
{
    return trayAvailableWith(notifierHostPresent());
}

bool TrayIcon::show()
{
    if (m_icon) {
        m_icon->show();
        return true;
    }
    if (!m_hostWatcher) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_hostWatcher = std::make_unique<QDBusServiceWatcher>(watcherService, bus,
                                                              QDBusServiceWatcher::WatchForRegistration);
        connect(m_hostWatcher.get(), &QDBusServiceWatcher::serviceRegistered, this, &TrayIcon::retryShow);
        // A watcher may take its name before a host registers with it.
        bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                    SLOT(retryShow()));
    }
    retryShow();
    return isVisible();
}

// The watcher is asked without waiting for it, at start as later: a panel that stays
// hung must not hold the window, at start or at any retry.
void TrayIcon::retryShow()
{
    if (!m_hostWatcher || m_asking)
        return;
    hostWasSilent = false;
    if (!watcherOnBus()) {
        if (showIfAvailable(false))
            tookTheTray();
        settle();
        return;
    }
    m_asking = true;
    auto* asking = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(hostQuestion(), hostAnswerWaitMs), this);
    connect(asking, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        m_asking = false;
        if (m_hostWatcher) {
            if (showIfAvailable(hostRegisteredIn(answered->reply())))
                tookTheTray();
            else if (hostWasSilent)
                m_hostRetry.start();
        }
        settle();
    });
}

void TrayIcon::settle()
{
    if (m_settled)
        return;
    m_settled = true;
    emit settled();
}

void TrayIcon::tookTheTray()
{
    m_hostRetry.stop();
    QDBusConnection::sessionBus().disconnect(watcherService, watcherPath, watcherService,
                                             QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(retryShow()));
    m_hostWatcher.reset();
    emit shown();
}

bool TrayIcon::showIfAvailable(bool hostRegistered)
{
    if (!m_icon) {
        if (!trayAvailableWith(hostRegistered))
            return false;
        if (hostRegistered)
            listenForReportedClicks();
        // Made only now: the platform decides how to reach the tray when the icon is made.
        m_icon = std::make_unique<QSystemTrayIcon>();
        m_icon->setToolTip(QStringLiteral("Merivane"));
        m_icon->setContextMenu(m_menu);
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The spy saw the host's call before the icon reports it: the point is this click's.
            const std::optional<QPoint> reported = std::exchange(reportedClick, std::nullopt);
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                // Where the tray put the icon, else where its host said it was clicked,
                // else (a host that gives no point) where the pointer is.
                const QRect geometry = m_icon->geometry();
                emit panelRequested(geometry.isValid() ? geometry.bottomLeft() + QPoint(geometry.width() / 2, 0)
                                    : reported && *reported != QPoint(0, 0) ? *reported
                                                                            : QCursor::pos());
            }
        });
        update();
    }
    m_icon->show();
    return true;
}

bool TrayIcon::isVisible() const
{
    return m_icon && m_icon->isVisible();
}

QString TrayIcon::symbol() const
{
    // Paused still counts as recording.
    return m_model.isRecording() ? QStringLiteral("record.circle.fill") : QStringLiteral("waveform");
}

void TrayIcon::update()
{
    if (!m_icon)
        return;
    // The recording symbol in its own red; the idle one in the brand teal, which
    // reads on light and dark panels alike.
    const QString name = symbol();
    m_icon->setIcon(m_model.isRecording() ? Icons::tinted(name, QColor(224, 49, 49)) : Icons::tinted(name, Style::teal()));
}
