/*
 * Pausing lists the names on the bus, matches them against the player table, asks each match for
 * its playback status and sends Pause to those that are playing. The ones that confirm are kept as
 * pairs of bus name and owner, and resuming sends Play to the pairs whose owner is still the same.
 * Both are coroutines over asynchronous bus calls, and they take turns through one busy flag, held
 * from waitTurn to endTurn. A failed call skips that player and the pass goes on.
 */
#include "MediaPauseService.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

namespace {
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString playbackStatus = QStringLiteral("PlaybackStatus");
const QString playingStatus = QStringLiteral("Playing");
// Names as constants: g++ 12 cannot build QStringLiteral inside a coroutine.
const QString listNamesMethod = QStringLiteral("ListNames");
const QString getNameOwnerMethod = QStringLiteral("GetNameOwner");
const QString getMethod = QStringLiteral("Get");
const QString pauseMethod = QStringLiteral("Pause");
const QString playMethod = QStringLiteral("Play");

// The dot keeps longer names apart: for "org.mpris.MediaPlayer2.spotify", a name ending in
// "spotify.instance7" matches and one ending in "spotifyd" does not.
bool belongsTo(const QString& name, const QString& busName)
{
    return name == busName || name.startsWith(busName + QLatin1Char('.'));
}
} // namespace

std::vector<MediaPlayerEntry> MediaPauseService::supportedPlayers()
{
    // "Music" is whichever of the desktop's usual music players runs.
    const auto mpris = [](const char* name) { return QStringLiteral("org.mpris.MediaPlayer2.") + QLatin1String(name); };
    const QString music = QStringLiteral("Music");
    return {
        {music, mpris("rhythmbox")},  {music, mpris("GnomeMusic")}, {music, mpris("elisa")},
        {music, mpris("Lollypop")},   {music, mpris("strawberry")}, {music, mpris("audacious")},
        {QStringLiteral("Spotify"), mpris("spotify")},
    };
}

MediaPauseService::MediaPauseService(QDBusConnection bus, std::vector<MediaPlayerEntry> players, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_players(std::move(players))
{
}

QStringList MediaPauseService::appsToResume() const
{
    // Read during a pause, this holds the players paused so far.
    QStringList names;
    for (const Paused& p : m_appsToResume)
        names << p.busName;
    return names;
}

// One operation at a time: a resume asked for during a pause must see what the pause remembered.
QCoro::Task<> MediaPauseService::waitTurn()
{
    // A loop, because one signal wakes every waiter: the first to go on sets the flag, and the
    // others must find it set and wait again.
    while (m_busy)
        co_await qCoro(this, &MediaPauseService::operationFinished);
    m_busy = true;
}

void MediaPauseService::endTurn()
{
    // Cleared before the signal, since a waiter it wakes tests the flag at once.
    m_busy = false;
    emit operationFinished();
}

QDBusPendingCall MediaPauseService::call(const QString& destination, const QString& interface, const QString& method,
                                         const QVariantList& arguments)
{
    const bool toBus = destination == busService;
    QDBusMessage message = QDBusMessage::createMethodCall(destination, toBus ? busPath : playerPath, interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    // A player that hangs yields an error reply after 3000 ms, so it delays the turn but cannot
    // hold it forever.
    return m_bus.asyncCall(message, callTimeoutMilliseconds);
}

QCoro::Task<QStringList> MediaPauseService::ownedNames()
{
    const QDBusMessage reply = co_await call(busService, busService, listNamesMethod);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QStringList{};
    co_return reply.arguments().constFirst().toStringList();
}

QCoro::Task<QString> MediaPauseService::ownerOf(QString name)
{
    QVariantList arguments;
    arguments << name; // no braced lists in coroutines: g++ 12 miscompiles them
    const QDBusMessage reply = co_await call(busService, busService, getNameOwnerMethod, arguments);
    // A name without an owner is answered with an error, which becomes the empty string callers
    // test for.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QString();
    co_return reply.arguments().constFirst().toString();
}

QCoro::Task<> MediaPauseService::pausePlayingMedia()
{
    co_await waitTurn();
    m_appsToResume.clear();
    QStringList running = co_await ownedNames();
    // Gives several instances of one player a fixed order within their table entry.
    running.sort();
    for (const MediaPlayerEntry& entry : m_players) {
        for (const QString& name : std::as_const(running)) {
            if (!belongsTo(name, entry.busName))
                continue;
            // Calls go to the owner's unique name, which the bus can never start anew.
            const QString owner = co_await ownerOf(name);
            if (owner.isEmpty())
                continue;
            QVariantList arguments;
            arguments << playerInterface << playbackStatus;
            const QDBusMessage status = co_await call(owner, propertiesInterface, getMethod, arguments);
            if (status.type() != QDBusMessage::ReplyMessage || status.arguments().isEmpty())
                continue;
            // Get wraps the value in a variant. A player already paused or stopped is passed over,
            // so resuming will not start it.
            if (status.arguments().constFirst().value<QDBusVariant>().variant().toString() != playingStatus)
                continue;
            const QDBusMessage paused = co_await call(owner, playerInterface, pauseMethod);
            // Without a confirmation the player is not remembered, and so not played later.
            if (paused.type() == QDBusMessage::ReplyMessage)
                m_appsToResume.emplace_back(name, owner);
        }
    }
    // Must be reached on every path: a return above would leave the flag set and later operations
    // waiting.
    endTurn();
}

QCoro::Task<> MediaPauseService::resumePreviouslyPlayingMedia()
{
    co_await waitTurn();
    std::vector<Paused> paused;
    // Emptied before the first call is awaited, so the same players are not resumed twice.
    paused.swap(m_appsToResume);
    for (const Paused& p : paused) {
        // A player that quit (or quit and started again) since the pause is left alone.
        const QString owner = co_await ownerOf(p.busName);
        // Paused as :1.42 and now owned by :1.57, the name belongs to a new process and is
        // skipped.
        if (owner.isEmpty() || owner != p.owner)
            continue;
        co_await call(owner, playerInterface, playMethod);
    }
    endTurn();
}
