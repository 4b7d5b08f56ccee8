// Citavo: connection, booking lookup and outcome upload. Every failure is shown
// with the service's or the keychain's own text; refusals while a job runs are silent.
#include "AppModel.h"
#include "AppServices.h"

#include <QPointer>

namespace {
QString keychainFailure(const CitavoKeychainError& e) { return e.description(); }
// The keyring took the call but did not answer it in time: what it holds is read
// again once it answers (a change sent to it may still have been made).
bool keyringDidNotAnswer(const CitavoKeychainError& e)
{
    return e.kind() == CitavoKeychainError::Kind::security && e.status() == SecretStoreError::noAnswer;
}
} // namespace

QUrl AppModel::defaultCitavoBaseURL()
{
    return QUrl(QStringLiteral("https://app.citavo.com/api/v1"));
}

// An empty result means the key has the scopes it needs; a value is the refusal to show.
std::optional<CitavoIntegrationError> AppModel::validateCitavoScopes(const CitavoAccount& account)
{
    return CitavoIntegrationError::missingScopes(account.scopes);
}

// Three outcomes must be told apart: an error (the keyring could not be read), an empty optional
// (nothing is stored) and the credentials. The shown base URL follows each read and goes back to
// the default for the first two. The result is returned even if the model died during the wait, so
// callers test their own guard before touching members.
QCoro::Task<Expected<std::optional<CitavoCredentials>, CitavoKeychainError>> AppModel::loadCitavoCredentials()
{
    const ModelGuard self = guard();
    auto stored = co_await m_services->citavoKeychain->loadLater();
    if (self)
        rememberCitavoBaseURL(stored ? *stored : std::nullopt);
    co_return stored;
}

// The stored text doubles as the cache of citavoBaseURLDescription(). While unset it equals no
// text, so the first call stores and tells; after that an unchanged URL emits nothing.
void AppModel::rememberCitavoBaseURL(const std::optional<CitavoCredentials>& credentials)
{
    const QString text = (credentials ? credentials->baseURL() : defaultCitavoBaseURL()).toString(QUrl::FullyEncoded);
    if (m_citavoBaseURLText == text)
        return;
    m_citavoBaseURLText = text;
    emit citavoBaseURLDescriptionChanged();
}

QString AppModel::citavoBaseURLDescription() const
{
    // Views evaluate this on every repaint; the Secret Service is asked only once, and
    // aside: until it answers the default is shown, and the change is told.
    if (!m_citavoBaseURLText) {
        // Filled before the load starts, so that a repaint during the wait finds a value and does
        // not start a second read. The dropped task runs on by itself, as QCoro tasks do, and
        // reports through rememberCitavoBaseURL().
        m_citavoBaseURLText = defaultCitavoBaseURL().toString(QUrl::FullyEncoded);
        const_cast<AppModel*>(this)->loadCitavoCredentials();
    }
    return *m_citavoBaseURLText;
}

// The account wins over the flag: it is set after the key and its scopes passed the check, while
// the flag just says that a key is stored.
QString AppModel::citavoConnectionDescription() const
{
    if (m_citavoAccount)
        return QStringLiteral("Conectado · ") + m_citavoAccount->tenant.name;
    if (m_citavoCredentialsConfigured)
        return QStringLiteral("Configurado · sin verificar");
    return QStringLiteral("No conectado");
}

// The key is parsed, checked by the service and compared with the needed scopes before it is
// written to the keyring. A refused key therefore leaves the stored one and the published account
// as they were. The strings are taken by value because they are used beyond a suspension.
QCoro::Task<> AppModel::connectCitavo(QString apiKey, QString baseURL)
{
    if (m_isCitavoConnecting)
        co_return;
    const ModelGuard self = guard();
    setIsCitavoConnecting(true);
    // Ends each path on which the model still lives; otherwise the connecting flag would stay set
    // and block later attempts. It touches members, so it must not run once the guard has failed.
    auto finish = [&](const std::optional<QString>& error) {
        if (error)
            setErrorMessage(*error);
        setIsCitavoConnecting(false);
    };

    const auto credentials = CitavoCredentials::make(apiKey, baseURL);
    if (!credentials) {
        finish(credentials.error().description());
        co_return;
    }
    // A copy, so that the call can finish even if the model goes away meanwhile.
    const CitavoClient client = *m_services->citavoClient;
    const auto account = co_await client.validate(*credentials);
    if (!self)
        co_return;
    if (!account) {
        finish(account.error().description());
        co_return;
    }
    if (const auto refused = validateCitavoScopes(*account)) {
        finish(refused->description());
        co_return;
    }
    const auto stored = co_await m_services->citavoKeychain->storeLater(*credentials);
    if (!self)
        co_return;
    if (!stored) {
        m_keyringMissedCitavo = keyringDidNotAnswer(stored.error());
        finish(keychainFailure(stored.error()));
        co_return;
    }
    // Makes a refresh that is still validating the previous key drop its answer instead of
    // publishing it over this one.
    ++m_citavoCredentialsGeneration;
    rememberCitavoBaseURL(*credentials);
    setCitavoCredentialsConfigured(true);
    setCitavoAccount(*account);
    setNoticeMessage(QStringLiteral("Citavo quedó conectado a ") + account->tenant.name + QLatin1Char('.'));
    finish(std::nullopt);
}

void AppModel::clearPendingCitavoOffer()
{
    setPendingCitavoMeetingID(std::nullopt);
    setPendingCitavoCandidates({});
}

// The keyring goes first: if the removal fails, the model keeps its account and configured flag,
// since the key may still be there.
QCoro::Task<> AppModel::disconnectCitavo()
{
    const ModelGuard self = guard();
    const auto removed = co_await m_services->citavoKeychain->removeLater();
    if (!self)
        co_return;
    if (!removed) {
        m_keyringMissedCitavo = keyringDidNotAnswer(removed.error());
        setErrorMessage(keychainFailure(removed.error()));
        co_return;
    }
    ++m_citavoCredentialsGeneration;
    rememberCitavoBaseURL(std::nullopt);
    setCitavoAccount(std::nullopt);
    setCitavoCredentialsConfigured(false);
    setPendingCitavoMeetingID(std::nullopt);
    setPendingCitavoCandidates({});
    setNoticeMessage(QStringLiteral("Citavo quedó desconectado."));
}

QCoro::Task<> AppModel::refreshCitavoConnection()
{
    co_await refreshCitavoConnectionStatus(true);
}

QCoro::Task<> AppModel::refreshCitavoConnectionStatus(bool reportErrors)
{
    const ModelGuard self = guard();
    const auto stored = co_await loadCitavoCredentials();
    if (!self)
        co_return;
    // Set anew from each read, so a keyring that answers now clears what an earlier timeout left.
    m_keyringMissedCitavo = !stored && keyringDidNotAnswer(stored.error());
    if (!stored) {
        // An unreadable keyring does not say whether a key exists: the account goes, but the
        // configured flag keeps its last value.
        setCitavoAccount(std::nullopt);
        if (reportErrors)
            setErrorMessage(keychainFailure(stored.error()));
        co_return;
    }
    if (!*stored) {
        setCitavoCredentialsConfigured(false);
        setCitavoAccount(std::nullopt);
        co_return;
    }
    setCitavoCredentialsConfigured(true);
    // Example: the number is 4 here and 5 once a connect finishes during the check; the result is
    // then dropped.
    const quint64 generation = m_citavoCredentialsGeneration;
    const CitavoClient client = *m_services->citavoClient;
    const auto account = co_await client.validate(**stored);
    // A connect or disconnect while the check ran has already published the
    // state of the key that is stored now.
    if (!self || generation != m_citavoCredentialsGeneration)
        co_return;
    std::optional<QString> failure;
    if (!account)
        failure = account.error().description();
    else if (const auto refused = validateCitavoScopes(*account))
        failure = refused->description();
    // A failed check and a lack of scopes end alike: the key stays configured but counts as
    // unverified.
    if (failure) {
        setCitavoAccount(std::nullopt);
        if (reportErrors)
            setErrorMessage(*failure);
        co_return;
    }
    setCitavoAccount(*account);
}

// An empty result means that the reason was already shown or that the model is gone, so callers
// add no message of their own.
QCoro::Task<std::optional<CitavoCredentials>> AppModel::citavoCredentialsForJob()
{
    const ModelGuard self = guard();
    const auto stored = co_await loadCitavoCredentials();
    if (!self)
        co_return std::nullopt;
    if (!stored) {
        setErrorMessage(keychainFailure(stored.error()));
        co_return std::nullopt;
    }
    if (!*stored) {
        setErrorMessage(CitavoIntegrationError::credentialsMissing().description());
        co_return std::nullopt;
    }
    co_return **stored;
}

// First half of an upload: it publishes the matching bookings as an offer, and
// syncMeetingToCitavo() takes the one picked. Both use m_citavoSyncingMeetingID as their lock, so
// they never overlap.
QCoro::Task<> AppModel::prepareCitavoSync(const QUuid& meetingID)
{
    if (m_citavoSyncingMeetingID)
        co_return;
    const Meeting* found = meeting(meetingID);
    if (!found)
        co_return;
    // Copied before the first wait: the pointer leads into the meeting list, which may change
    // meanwhile, and the caller's ID reference may not outlive the suspension.
    const Meeting snapshot = *found;
    const QUuid id = snapshot.id;
    const ModelGuard self = guard();
    setCitavoSyncingMeetingID(id);

    const auto credentials = co_await citavoCredentialsForJob();
    if (!self)
        co_return;
    if (credentials) {
        const CitavoClient client = *m_services->citavoClient;
        const auto bookings = co_await client.matchingBookings(snapshot, *credentials);
        if (!self)
            co_return;
        if (!bookings) {
            setErrorMessage(bookings.error().description());
        } else if (bookings->empty()) {
            setErrorMessage(CitavoIntegrationError::noMatchingBooking().description());
        } else {
            // Never chosen for the user, not even a single booking.
            setPendingCitavoMeetingID(id);
            setPendingCitavoCandidates(*bookings);
        }
    }
    // Reached after success and failure alike; a path that skipped it would block later lookups
    // and uploads.
    setCitavoSyncingMeetingID(std::nullopt);
}

QCoro::Task<> AppModel::syncMeetingToCitavo(const QUuid& meetingID, CitavoBooking booking)
{
    if (m_citavoSyncingMeetingID)
        co_return;
    const Meeting* found = meeting(meetingID);
    if (!found)
        co_return;
    const Meeting snapshot = *found;
    const QUuid id = snapshot.id;
    const ModelGuard self = guard();
    // The offer is used up before the upload starts, so after a failure the bookings have to be
    // looked up again.
    setPendingCitavoMeetingID(std::nullopt);
    setPendingCitavoCandidates({});
    setCitavoSyncingMeetingID(id);

    const auto credentials = co_await citavoCredentialsForJob();
    if (!self)
        co_return;
    if (credentials) {
        const CitavoClient client = *m_services->citavoClient;
        const auto receipt = co_await client.sync(snapshot, std::move(booking), *credentials);
        if (!self)
            co_return;
        if (!receipt) {
            setErrorMessage(receipt.error().description());
        } else {
            // Onto the record as it is now: edits made during the upload stay.
            mutateMeeting(id, [&](Meeting& m) { m.citavoSync = *receipt; });
            setNoticeMessage(QStringLiteral("El resumen quedó guardado en Citavo."));
        }
    }
    setCitavoSyncingMeetingID(std::nullopt);
}
