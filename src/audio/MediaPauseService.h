#pragma once
// Pauses the media players that are playing when a recording starts (their music
// would end up in the system-audio track) and later resumes exactly those. Players
// are reached over MPRIS on the session bus. A name that nobody owns is never
// called: calling it would make the bus start the player.
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

struct MediaPlayerEntry {
    QString player;  // as the user knows it: "Music", "Spotify"
    QString busName; // org.mpris.MediaPlayer2.<name>; its ".instance…" variants count too
};

class MediaPauseService : public QObject {
    Q_OBJECT
public:
    // The supported players, in the order they are paused and resumed.
    static std::vector<MediaPlayerEntry> supportedPlayers();

    explicit MediaPauseService(QDBusConnection bus = QDBusConnection::sessionBus(),
                               std::vector<MediaPlayerEntry> players = supportedPlayers(), QObject* parent = nullptr);

    // Pauses every supported player whose status is "Playing" and remembers it,
    // forgetting what an earlier pause remembered.
    QCoro::Task<> pausePlayingMedia();
    // Plays the remembered players again, if they are still the ones that were
    // paused, and forgets them. Waits for a pause still under way.
    QCoro::Task<> resumePreviouslyPlayingMedia();

    // The bus names paused and not yet resumed, in table order.
    QStringList appsToResume() const;

    static constexpr int callTimeoutMilliseconds = 3000;

signals:
    void operationFinished();

private:
    struct Paused {
        Paused(QString b, QString o) : busName(std::move(b)), owner(std::move(o)) {}
        QString busName;
        QString owner; // the connection that was paused; a restarted player is not ours
    };

    QCoro::Task<> waitTurn();
    void endTurn();
    QCoro::Task<QStringList> ownedNames();
    // Coroutines take their arguments by value: the frame keeps its own copies.
    QCoro::Task<QString> ownerOf(QString name);
    QDBusPendingCall call(const QString& destination, const QString& interface, const QString& method,
                          const QVariantList& arguments = {});

    QDBusConnection m_bus;
    std::vector<MediaPlayerEntry> m_players;
    std::vector<Paused> m_appsToResume;
    bool m_busy = false;
};
