// Recording control, audio import and meeting processing.
#include "AppModel.h"
#include "AppServices.h"
#include "SavedAtQuitMark.h"
#include "audio/AacTrackFile.h"
#include "audio/AudioBackgroundCall.h"
#include "audio/AudioFileReader.h"
#include "clock/Clock.h"
#include "store/FileIO.h"
#include "store/MeetingMerge.h"
#include "text/DurationFormatter.h"

#include <QCoroFuture>
#include <qcoro/qcorosignal.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/statvfs.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <functional>

namespace {
const QString noDataFolder = QStringLiteral("La carpeta de datos no está disponible.");
const QString savePrefix = QStringLiteral("No se pudo guardar la reunión: ");
const QString microphoneOnlyPrefix = QStringLiteral("Se grabará solo tu micrófono. Audio del equipo: ");
const QString systemAudioProblemPrefix = QStringLiteral("Audio del sistema: ");
const QString audioOpenPrefix = QStringLiteral("No se pudo abrir el audio: ");
const QString importPrefix = QStringLiteral("No se pudo importar el audio: ");
const QString processingBusy = QStringLiteral("Ya hay una reunión procesándose.");
const QString preparingStage = QStringLiteral("Preparando transcripción");
// %1: the language's name.
const QString noSpeechModelNotice =
    QStringLiteral("%1 no tiene un modelo de voz instalado: la grabación se guardará, pero no se transcribirá hasta que "
                   "instales el modelo o cambies el idioma de transcripción en Ajustes › Grabación.");
// %1: the free space; %2: the library folder.
const QString noRecordingSpace =
    QStringLiteral("No hay espacio suficiente en el disco para grabar: quedan %1 libres en %2. Libera espacio y vuelve a intentarlo.");
// %1: the free space; %2: how long it lasts.
const QString lowRecordingSpace = QStringLiteral(
    "Queda poco espacio en el disco: %1 libres, para unos %2 más de grabación. Si se llena, la grabación se detendrá y se "
    "guardará lo grabado hasta ese momento.");
// %1: the recording's clock when it stopped.
const QString diskFullStop =
    QStringLiteral("El disco está lleno: la grabación se detuvo a los %1. Se guardó lo grabado hasta ese momento.");
// %1: why the audio could not be written; %2: the recording's clock when it stopped.
const QString writeFailedStop = QStringLiteral(
    "No se pudo seguir escribiendo el audio (%1): la grabación se detuvo a los %2. Se guardó lo grabado hasta ese momento.");
// What became of a track's sound while recording. %1: the recording's clock then;
// %2: the device now recorded, or how long the sound server was away.
const QString soundServerLost = QStringLiteral(
    "A los %1 se perdió la conexión con el servidor de sonido: la grabación sigue y retomará el sonido en cuanto vuelva.");
const QString soundServerBack =
    QStringLiteral("A los %1 volvió el servidor de sonido: la grabación siguió en silencio durante %2.");
const QString microphoneLost = QStringLiteral(
    "A los %1 se perdió el micrófono: tu voz queda en silencio hasta que vuelva uno, y el audio del equipo se sigue grabando.");
const QString microphoneBack = QStringLiteral("A los %1 volvió el micrófono: tu voz se graba de nuevo desde «%2».");
const QString microphoneChanged = QStringLiteral("A los %1 cambió el micrófono: tu voz se graba ahora desde «%2».");
const QString systemAudioLost = QStringLiteral(
    "A los %1 se perdió la salida de sonido: el audio del equipo queda en silencio hasta que haya una, y tu micrófono se sigue grabando.");
const QString systemAudioBack = QStringLiteral("A los %1 volvió la salida de sonido: el audio del equipo se graba de nuevo desde «%2».");
const QString systemAudioChanged =
    QStringLiteral("A los %1 cambió la salida de sonido: el audio del equipo se graba ahora desde «%2».");
// %1: the recording's clock when it stood still; %2: for how long.
const QString recordingStalled = QStringLiteral(
    "A los %1 la grabación estuvo detenida %2: lo que sonó mientras tanto puede quedar en silencio, y la grabación sigue.");
const QString recordingStoppedTitle = QStringLiteral("Grabación detenida");
const QString recordingStoppedPrefix = QStringLiteral("tessaro.recording.stopped.");
const QString microphoneFileName = QStringLiteral("microphone.caf");
const QString systemAudioFileName = QStringLiteral("system-audio.caf");
const QString importedAudioBaseName = QStringLiteral("imported-audio.");
const QString importDialogTitle = QStringLiteral("Importar una grabación");
// The dialog filters by name; files without a known extension stay reachable.
const QString importDialogFilter =
    QStringLiteral("Audio (*.m4a *.mp3 *.wav *.caf *.aac *.aif *.aiff *.flac *.ogg *.oga *.opus *.wma *.mp4);;Todos los archivos (*)");

// How long the sound was away: seconds while short, else as durations are said.
QString gapWords(double seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(std::max(1, int(std::lround(seconds))));
    return DurationFormatter::words(seconds);
}

// Widens every run of `letter` (1 or 2 long) to `width` letters; longer runs
// (names of days and months) are left alone.
QString widenField(QString format, QChar letter, int width)
{
    const QRegularExpression run(QStringLiteral("(?<!%1)%1{1,2}(?!%1)").arg(QRegularExpression::escape(letter)));
    return format.replace(run, QString(width, letter));
}

// What both tracks of a recording take on the disk each second.
qint64 recordingBytesPerSecond()
{
    return (AacTrackFile::bitRate(TrackFileKind::microphone) + AacTrackFile::bitRate(TrackFileKind::systemAudio)) / 8;
}

// Free bytes on the file system of `folder` (of its nearest existing parent while it
// is not made yet); none when it cannot be told.
std::optional<qint64> availableBytes(const QString& folder)
{
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    // statvfs alone: asked every few seconds while recording, and QStorageInfo reads
    // the whole mount table each time to find the mount point.
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(existing).constData(), &fs) != 0)
        return std::nullopt;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Whatever the limits say, a start needs the tracks' reserves and the meeting's files.
qint64 refuseBelow(const AppModel::RecordingSpaceLimits& limits)
{
    return std::max(limits.refuseBelowBytes, 2 * TrackCaptureSession::diskReserve + 128 * 1024);
}

QString megabytes(qint64 bytes)
{
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Why a recording cannot start for want of room in the library's file system; none
// when there is room (or it cannot be told).
std::optional<QString> noRoomToRecord(const QString& libraryRoot, const AppModel::RecordingSpaceLimits& limits)
{
    const auto available = availableBytes(libraryRoot);
    if (!available || *available >= refuseBelow(limits))
        return std::nullopt;
    return noRecordingSpace.arg(megabytes(*available), QDir::toNativeSeparators(libraryRoot));
}

// A start that failed for want of space leaves no folder behind: only the files a
// start writes are removed, and the folder only when nothing else is in it.
void removeUnstartedMeetingFolder(const QString& folder)
{
    for (const char* name : {"meeting.json", "transcript.json", "transcript.md", "notes.md"})
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
    QDir().rmdir(folder);
}

// Seconds of audio in the file, as decoded (never a header's claim); 0 when it cannot be read.
double readDuration(const QString& path)
{
    const auto seconds = AudioFileReader::decodedDuration(path);
    return seconds && std::isfinite(*seconds) && *seconds > 0 ? *seconds : 0;
}

// The chosen file, a link followed to its target: the library reads no link itself.
QString chosenFile(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

// Copies the chosen file into the meeting's directory as every library file: a new
// owner-only file that appears whole or not at all, never replacing what is there
// and never written through a link. Only a regular file is read (a FIFO would
// block the copy for ever). A link the user chose is followed to its file first.
Expected<void, StoreError> copyIntoLibrary(const QString& source, const QString& destination)
{
    const auto taken = [&] {
        return unexpected(StoreError::fileSystem(QStringLiteral("No se pudo copiar el audio a"), destination,
                                                 QStringLiteral("ya existe un archivo con ese nombre")));
    };
    if (FileIO::exists(destination))
        return taken();
    const QFileInfo from(chosenFile(source));
    const QFileInfo to(destination);
    auto copied = FileIO::copyNewFile(from.absolutePath(), from.fileName(), to.path(), to.fileName());
    if (!copied && copied.error().kind() == StoreError::Kind::fileSystem && FileIO::exists(destination))
        return taken();
    return copied;
}

// The outcome of a save queued on the meeting writer. Meeting files are written
// there, never on the interface thread: four files, each synced, can take long.
QCoro::Task<MeetingWriter::Outcome> written(QFuture<MeetingWriter::Outcome> writing)
{
    co_return co_await writing;
}

QCoro::Task<MeetingWriter::Outcome> alreadyDone(MeetingWriter::Outcome outcome)
{
    co_return outcome;
}
} // namespace

QString AppModel::defaultTitle(Timestamp date)
{
    return QStringLiteral("Reunión ") + shortDateTime(date);
}

QString AppModel::shortDateTime(Timestamp date)
{
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    dateFormat = widenField(dateFormat, QLatin1Char('d'), 2);
    dateFormat = widenField(dateFormat, QLatin1Char('M'), 2);
    dateFormat.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*(AP|ap|A|a)\\s*")));
    timeFormat = widenField(timeFormat, QLatin1Char('h'), 2);
    timeFormat = widenField(timeFormat, QLatin1Char('H'), 2);
    timeFormat = widenField(timeFormat, QLatin1Char('m'), 2);
    timeFormat.remove(QRegularExpression(QStringLiteral("[^Hhm]*s+")));
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
    const QDateTime local = date.toDateTime().toLocalTime();
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ") + locale.toString(local.time(), timeFormat.trimmed());
}

AppModel::RecordingSpaceLimits AppModel::defaultRecordingSpaceLimits()
{
    const qint64 perSecond = recordingBytesPerSecond();
    // Each track also holds a reserve while it records.
    return {5 * 60 * perSecond, 60 * perSecond + 2 * TrackCaptureSession::diskReserve, std::chrono::seconds(5)};
}

std::optional<QString> AppModel::lowRecordingSpaceText(qint64 available) const
{
    if (available >= m_recordingSpaceLimits.warnBelowBytes)
        return std::nullopt;
    const double seconds = double(std::max<qint64>(0, available - 2 * TrackCaptureSession::diskReserve)) / recordingBytesPerSecond();
    return lowRecordingSpace.arg(megabytes(available), DurationFormatter::words(seconds));
}

void AppModel::checkRecordingSpace()
{
    if (!m_isRecording || m_lowRecordingSpaceNoticed || !m_libraryStore)
        return;
    const auto available = availableBytes(m_libraryStore->rootURL().toLocalFile());
    if (!available)
        return;
    if (auto text = lowRecordingSpaceText(*available)) {
        m_lowRecordingSpaceNoticed = true;
        setNoticeMessage(text, NoticeKind::warning);
    }
}

// A track could write no more: the recording ends where its audio ends, and the
// user learns it at once, in the window and on the desktop.
void AppModel::recordingWriteFailed(const QString& description, bool diskFull, double cutAt)
{
    cutRecording([description, diskFull](const QString& clock) {
        return diskFull ? diskFullStop.arg(clock) : writeFailedStop.arg(description, clock);
    }, cutAt, Clock::now());
}

// Without its microphone a recording stops there, as on a full disk. Without the
// computer's audio it goes on with the microphone, as one whose system audio could
// not start; what that track had captured is kept.
void AppModel::recordingCaptureNotice(const std::function<QString(const QString& clock)>& makeText, Timestamp when,
                                      NoticeKind kind)
{
    if (m_recordingStarting && !m_isRecording) {
        m_captureNoticesWhileStarting.push_back(CaptureNoticeSeen{makeText, when, kind});
        return;
    }
    if (!m_isRecording || !m_activeMeetingID || m_recordingFinishing || m_recordingCut)
        return;
    const QString text = makeText(DurationFormatter::clock(recordingClockAt(when)));
    // First, where a notice shown in one line or two sees it.
    const QString before = m_noticeMessage.value_or(QString());
    setNoticeMessage(before.isEmpty() ? text : text + QLatin1Char('\n') + before, kind);
}

double AppModel::recordingClockAt(Timestamp when) const
{
    return m_recordingStartedAt ? std::max(0.0, when.secondsSince(*m_recordingStartedAt)) : 0.0;
}

void AppModel::cutRecording(const std::function<QString(const QString& clock)>& makeText,
                            std::optional<double> exactCut, Timestamp when)
{
    if (m_recordingStarting && !m_isRecording) {
        // Told once the recording is published.
        if (!m_recordingCutWhileStarting)
            m_recordingCutWhileStarting = CutSeen{makeText, exactCut, when};
        return;
    }
    if (!m_isRecording || !m_activeMeetingID || m_recordingFinishing || m_recordingCut)
        return;
    m_recordingCut = true;
    // Where the audio ends, from the samples written when a write failed: a wall clock
    // that stepped or a process that stalled meanwhile moves neither. A lost capture
    // is told on the clock the user watched; its length comes from the tracks.
    if (exactCut)
        m_recordingCutAt = std::max(0.0, *exactCut);
    const QString text = makeText(DurationFormatter::clock(exactCut ? *m_recordingCutAt : recordingClockAt(when)));
    setErrorMessage(text);
    if (m_services->notificationCenter) {
        NotificationRequest request;
        request.identifier = recordingStoppedPrefix + m_activeMeetingID->toString(QUuid::WithoutBraces);
        request.content.title = recordingStoppedTitle;
        request.content.body = text;
        m_services->notificationCenter->add(std::move(request));
    }
    stopRecording();
}

// ---- Recording ------------------------------------------------------------------------------

QCoro::Task<> AppModel::recordRecommendedMeeting(CalendarEventSnapshot event)
{
    setRecommendedEvent(std::nullopt);
    co_await startRecording(std::move(event));
}

QCoro::Task<> AppModel::startRecording(std::optional<CalendarEventSnapshot> event)
{
    // Requests can come from several places in one moment (shortcut, panel,
    // notification): only the first makes a meeting.
    if (m_isRecording || m_recordingStarting)
        co_return;
    if (m_services->notificationService) {
        if (event)
            m_services->notificationService->cancelMeetingNotification(event->id);
        else if (m_recommendedEvent)
            m_services->notificationService->cancelMeetingNotification(m_recommendedEvent->id);
    }
    if (!event || (m_recommendedEvent && m_recommendedEvent->id == event->id))
        setRecommendedEvent(std::nullopt);
    m_recordingStarting = true;
    auto beginning = beginRecording(std::move(event));
    co_await std::move(beginning);
}

// The meeting a recording starts, from the event it records if there is one.
Meeting AppModel::recordingMeeting(const std::optional<CalendarEventSnapshot>& event, Timestamp startedAt) const
{
    Meeting meeting;
    meeting.title = event ? event->title : defaultTitle(startedAt);
    meeting.startedAt = startedAt;
    meeting.status = Meeting::Status::recording;
    meeting.microphoneFileName = microphoneFileName;
    meeting.systemAudioFileName = systemAudioFileName;
    if (!m_templates.empty())
        meeting.templateID = m_templates.front().id;
    if (event) {
        meeting.calendarEventIdentifier = event->id;
        meeting.participants = event->participants;
    }
    meeting.language = m_settings.transcriptionLanguage;
    return meeting;
}

// What the recorder's threads report (a failed write, a change of the sound system)
// comes to the interface thread as the recording's notices.
void AppModel::tellRecorderWhereToReport()
{
    // Called on a recording thread; the model outlives the recorder's threads.
    m_services->recorder->setWriteFailureHandler([this](const TrackWriteFailure& failure) {
        QMetaObject::invokeMethod(
            this, [this, failure] { recordingWriteFailed(failure.description, failure.diskFull, failure.timelineSeconds); },
            Qt::QueuedConnection);
    });
    m_services->recorder->setCaptureEventHandler([this](const DualTrackRecorder::TrackEvent& e) {
        const double late = std::max(0.0, captureClockNow() - e.event.at);
        const Timestamp when = Clock::now().addingSeconds(-late);
        const bool lost = e.event.kind == TrackCaptureEvent::Kind::lost;
        const bool stalled = e.event.kind == TrackCaptureEvent::Kind::stalled;
        QString line, detail;
        if (stalled) {
            line = recordingStalled;
            detail = gapWords(e.event.gapSeconds);
        } else if (e.server) {
            line = lost ? soundServerLost : soundServerBack;
            detail = gapWords(e.event.gapSeconds);
        } else if (e.microphone) {
            line = lost ? microphoneLost : e.event.afterLoss ? microphoneBack : microphoneChanged;
        } else {
            line = lost ? systemAudioLost : e.event.afterLoss ? systemAudioBack : systemAudioChanged;
        }
        if (!e.server && !lost && !stalled)
            detail = e.event.device;
        const NoticeKind kind = lost || stalled ? NoticeKind::warning : NoticeKind::success;
        // One pass over the line: a device's name is never read as a placeholder.
        const auto text = [line, detail, lost](const QString& clock) { return lost ? line.arg(clock) : line.arg(clock, detail); };
        QMetaObject::invokeMethod(
            this, [this, text, when, kind] { recordingCaptureNotice(text, when, kind); },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> AppModel::beginRecording(std::optional<CalendarEventSnapshot> event)
{
    if (!m_libraryStore) {
        m_recordingStarting = false;
        emit recordingStartSettled();
        setErrorMessage(noDataFolder);
        co_return;
    }
    // Not enough room for even a short recording: nothing is made.
    const QString libraryRoot = m_libraryStore->rootURL().toLocalFile();
    if (const auto noRoom = noRoomToRecord(libraryRoot, m_recordingSpaceLimits)) {
        m_recordingStarting = false;
        emit recordingStartSettled();
        setErrorMessage(*noRoom);
        co_return;
    }
    const ModelGuard self = guard();
    const MeetingStore store = m_libraryStore->meetings();
    const Timestamp startedAt = Clock::now();

    Meeting meeting = recordingMeeting(event, startedAt);
    meeting.modifiedAt = Clock::now();
    // The meetings still being read may find this one on disk as "recording" before
    // it is listed: it is no leftover to repair, and what this start lists wins.
    if (m_isLoadingMeetings)
        m_meetingIDsSeenWhileLoading.insert(meeting.id);

    auto firstWrite = written(m_meetingWriter->save(store, meeting));
    const MeetingWriter::Outcome firstSaved = co_await std::move(firstWrite);
    if (!self)
        co_return;
    if (!firstSaved) {
        // Refused before anything was kept (the library folder gone, no room, no
        // access): the message alone, and no meeting that is not on disk.
        m_meetingIDsSeenWhileLoading.remove(meeting.id);
        if (const auto folder = store.directoryURL(meeting))
            removeUnstartedMeetingFolder(folder->toLocalFile());
        m_recordingStarting = false;
        m_recordingCutWhileStarting.reset();
        m_captureNoticesWhileStarting.clear();
        const auto noRoom = noRoomToRecord(libraryRoot, m_recordingSpaceLimits);
        setErrorMessage(noRoom ? *noRoom : firstSaved.error().description());
        emit recordingStartSettled();
        co_return;
    }
    // The audio is worth keeping either way; the user learns now, not after the meeting.
    std::optional<QString> modelNotice;
    if (!speechModelInstalled(meeting.language)) {
        modelNotice = noSpeechModelNotice.arg(displayName(meeting.language));
        setNoticeMessage(modelNotice, NoticeKind::warning);
    }
    const auto microphoneURL = store.fileURL(microphoneFileName, meeting);
    const auto systemAudioURL = microphoneURL ? store.fileURL(systemAudioFileName, meeting) : microphoneURL;
    if (!microphoneURL || !systemAudioURL) {
        const QString description = (!microphoneURL ? microphoneURL : systemAudioURL).error().description();
        auto failing = failRecordingStart(std::move(meeting), description, false);
        co_await std::move(failing);
        co_return;
    }

    tellRecorderWhereToReport();
    auto starting = m_services->recorder->start(microphoneURL->toLocalFile(), systemAudioURL->toLocalFile());
    auto started = co_await std::move(starting);
    if (!self)
        co_return;
    if (!started) {
        // The recorder has already stopped whatever track it had opened.
        auto failing = failRecordingStart(std::move(meeting), started.error().description(), false);
        co_await std::move(failing);
        co_return;
    }

    meeting.microphoneStartOffset = started->microphoneOffset;
    if (started->systemAudioFailed)
        meeting.systemAudioFileName.reset();
    else
        meeting.systemAudioStartOffset = started->systemAudioOffset;
    meeting.modifiedAt = Clock::now();
    auto secondWrite = written(m_meetingWriter->save(store, meeting));
    const MeetingWriter::Outcome secondSaved = co_await std::move(secondWrite);
    if (!self)
        co_return;
    if (!secondSaved) {
        auto failing = failRecordingStart(std::move(meeting), secondSaved.error().description(), true);
        co_await std::move(failing);
        co_return;
    }

    m_activeMeetingID = meeting.id;
    m_recordingCutAt.reset();
    m_recordingCut = false;
    m_lowRecordingSpaceNoticed = false;
    setRecordingStartedAt(meeting.startedAt);
    setIsRecording(true);
    m_recordingStarting = false;
    setIsPaused(false);
    if (!m_recordingSpaceTimer) {
        m_recordingSpaceTimer = new QTimer(this);
        connect(m_recordingSpaceTimer, &QTimer::timeout, this, &AppModel::checkRecordingSpace);
    }
    m_recordingSpaceTimer->start(m_recordingSpaceLimits.checkInterval);
    if (m_settings.pauseMusicWhenRecording && m_services->mediaPauseService)
        m_services->mediaPauseService->pausePlayingMedia();
    upsert(meeting);
    selectMeeting(meeting.id, true);
    if (started->systemAudioError)
        setNoticeMessage(microphoneOnlyPrefix + *started->systemAudioError
                         + (modelNotice ? QLatin1Char('\n') + *modelNotice : QString()),
                         NoticeKind::warning);
    // Said now, before the disk runs out, beside what the start already said.
    if (const auto available = availableBytes(libraryRoot)) {
        if (auto lowSpace = lowRecordingSpaceText(*available)) {
            m_lowRecordingSpaceNoticed = true;
            const QString before = m_noticeMessage.value_or(QString());
            setNoticeMessage(before.isEmpty() ? *lowSpace : before + QLatin1Char('\n') + *lowSpace, NoticeKind::warning);
        }
    }
    emit recordingStartSettled(); // last, so that a waiting quit finds the meeting listed
    for (const CaptureNoticeSeen& seen : std::exchange(m_captureNoticesWhileStarting, {}))
        recordingCaptureNotice(seen.text, seen.when, seen.kind);
    if (const auto cut = std::exchange(m_recordingCutWhileStarting, std::nullopt))
        cutRecording(cut->text, cut->exactCut, cut->when);
}

QCoro::Task<> AppModel::failRecordingStart(Meeting meeting, QString description, bool stopRecorder)
{
    const ModelGuard self = guard();
    // Out of space before any audio was written: no failed meeting, no empty folder.
    if (!stopRecorder && m_libraryStore) {
        if (const auto noRoom = noRoomToRecord(m_libraryStore->rootURL().toLocalFile(), m_recordingSpaceLimits)) {
            if (const auto folder = m_libraryStore->meetings().directoryURL(meeting))
                removeUnstartedMeetingFolder(folder->toLocalFile());
            m_recordingStarting = false;
            setErrorMessage(*noRoom);
            emit recordingStartSettled();
            co_return;
        }
    }
    meeting.status = Meeting::Status::failed;
    meeting.endedAt = meeting.startedAt; // nothing of it is kept to play
    meeting.errorMessage = description;
    // Listed only as it is on disk: a failed meeting that could not be saved would
    // show a banner and a retry for a meeting that does not exist.
    bool kept = false;
    if (m_libraryStore) {
        auto writing = written(m_meetingWriter->save(m_libraryStore->meetings(), meeting));
        kept = bool(co_await std::move(writing));
        if (!self)
            co_return;
    }
    // Only a recorder that this attempt started is stopped; media are paused only
    // after a successful start, so there is nothing of ours to resume.
    if (stopRecorder) {
        co_await m_services->recorder->stop();
        if (!self)
            co_return;
    }
    m_recordingStarting = false;
    m_recordingCutWhileStarting.reset();
    m_captureNoticesWhileStarting.clear();
    setErrorMessage(description);
    if (kept)
        upsert(meeting);
    emit recordingStartSettled();
}

void AppModel::togglePause()
{
    if (!m_isRecording || !m_activeMeetingID || m_recordingFinishing)
        return;
    const Meeting* current = meeting(*m_activeMeetingID);
    if (!current)
        return;
    Meeting copy = *current;
    setIsPaused(!m_isPaused);
    if (m_isPaused) {
        m_services->recorder->pause();
        copy.status = Meeting::Status::paused;
    } else {
        m_services->recorder->resume();
        copy.status = Meeting::Status::recording;
    }
    copy.modifiedAt = Clock::now();
    saveMeeting(copy);
}

QCoro::Task<> AppModel::stopRecording()
{
    if (!m_isRecording)
        co_return;
    co_await finishRecording(true);
}

QCoro::Task<> AppModel::finishRecording(bool processAfterStopping)
{
    const ModelGuard self = guard();
    if (m_recordingFinishing) {
        // One stop at a time reaches the recorder; this request ends with it.
        while (self && m_recordingFinishing)
            co_await qCoro(this, &AppModel::isRecordingChanged);
        co_return;
    }
    if (!m_activeMeetingID || !meeting(*m_activeMeetingID))
        co_return;
    const QUuid id = *m_activeMeetingID;
    m_recordingFinishing = true;

    const std::optional<QString> problem = co_await m_services->recorder->stop();
    if (!self)
        co_return;
    if (m_services->mediaPauseService)
        m_services->mediaPauseService->resumePreviouslyPlayingMedia();

    // The current record: the user may have renamed or annotated it while recording.
    if (const Meeting* current = meeting(id)) {
        Meeting finished = *current;
        // The recording lasts as long as its audio (until a full disk cut it), taken
        // from the samples kept: the wall clock may have stepped meanwhile, or the
        // process stalled, and neither changes how much was recorded.
        finished.endedAt = finished.startedAt.addingSeconds(m_recordingCutAt.value_or(m_services->recorder->recordedLength()));
        finished.status = Meeting::Status::recorded;
        finished.modifiedAt = Clock::now();
        if (problem && finished.systemAudioFileName)
            finished.errorMessage = systemAudioProblemPrefix + *problem;
        const std::optional<QString> stopText = m_recordingCut ? m_errorMessage : std::nullopt;
        auto saving = publishAndWrite(finished);
        const Expected<void, StoreError> saved = co_await std::move(saving);
        if (!self)
            co_return;
        // Why it stopped stays in view beside why it could not be saved.
        if (!saved && stopText)
            setErrorMessage(*stopText + QLatin1Char('\n') + m_errorMessage.value_or(QString()));
        // Quitting: processed after the next start.
        if (!processAfterStopping && saved && m_libraryStore)
            SavedAtQuitMark::set(m_libraryStore->meetings(), finished);
        if (m_libraryStore && m_services->audioPlayer) {
            // Opening two long tracks reads and probes them: done aside.
            QFuture<std::shared_ptr<MeetingAudioPlayer::OpenedTracks>> opening =
                runInBackground(std::bind(&MeetingAudioPlayer::openTracks, finished, m_libraryStore->meetings()));
            const std::shared_ptr<MeetingAudioPlayer::OpenedTracks> tracks = co_await opening;
            if (!self)
                co_return;
            const auto loaded = m_services->audioPlayer->load(finished, std::move(*tracks));
            if (!loaded)
                setErrorMessage(audioOpenPrefix + loaded.error().description());
        }
    }

    m_activeMeetingID.reset();
    m_recordingCutAt.reset();
    m_recordingCut = false;
    if (m_recordingSpaceTimer)
        m_recordingSpaceTimer->stop();
    m_recordingFinishing = false;
    // "Ya hay una grabación en curso." no longer holds.
    if (m_noticeMessage == recordingBusyNotice)
        setNoticeMessage(std::nullopt);
    setIsRecording(false);
    setIsPaused(false);
    setRecordingStartedAt(std::nullopt);
    if (processAfterStopping && meeting(id))
        processMeeting(id);
}

// ---- Import ---------------------------------------------------------------------------------

QCoro::Task<> AppModel::importAudio()
{
    if (!m_services->desktop)
        co_return;
    const std::optional<QString> chosen = m_services->desktop->chooseOpenFile(importDialogTitle, importDialogFilter);
    if (!chosen || chosen->isEmpty())
        co_return;
    auto importing = importAudio(*chosen);
    co_await std::move(importing);
}

QCoro::Task<> AppModel::importAudio(QString path)
{
    if (!m_libraryStore) {
        setErrorMessage(noDataFolder);
        co_return;
    }
    const ModelGuard self = guard();
    const MeetingStore store = m_libraryStore->meetings();
    const Timestamp startedAt = Clock::now();
    const QFileInfo chosen(path);
    const QString extension = chosen.suffix().isEmpty() ? QStringLiteral("m4a") : chosen.suffix();
    const QString libraryFileName = importedAudioBaseName + extension;

    // Reading and copying a long file would hold up the interface: both run aside.
    // Tasks and futures are named before they are awaited: g++ 12 can destroy a
    // temporary of a co_await expression twice.
    QFuture<double> reading = runInBackground(std::bind(&readDuration, chosenFile(path)));
    const double duration = co_await reading;
    if (!self)
        co_return;

    Meeting meeting;
    meeting.title = chosen.suffix().isEmpty() ? chosen.fileName() : chosen.completeBaseName();
    meeting.startedAt = startedAt;
    meeting.endedAt = startedAt.addingSeconds(duration);
    meeting.status = Meeting::Status::recorded;
    meeting.systemAudioFileName = libraryFileName;
    if (!m_templates.empty())
        meeting.templateID = m_templates.front().id;
    meeting.language = m_settings.transcriptionLanguage;
    meeting.modifiedAt = Clock::now();

    std::optional<StoreError> failure;
    auto firstWrite = written(m_meetingWriter->save(store, meeting));
    const MeetingWriter::Outcome firstSaved = co_await std::move(firstWrite);
    if (!self)
        co_return;
    if (!firstSaved) {
        failure = firstSaved.error();
    } else if (auto destination = store.fileURL(libraryFileName, meeting); !destination) {
        failure = destination.error();
    } else {
        const QString target = destination->toLocalFile();
        QFuture<Expected<void, StoreError>> copying = runInBackground(std::bind(&copyIntoLibrary, path, target));
        const Expected<void, StoreError> copied = co_await copying;
        if (!self)
            co_return;
        if (!copied) {
            failure = copied.error();
        } else {
            meeting.modifiedAt = Clock::now();
            auto secondWrite = written(m_meetingWriter->save(store, meeting));
            const MeetingWriter::Outcome secondSaved = co_await std::move(secondWrite);
            if (!self)
                co_return;
            if (!secondSaved)
                failure = secondSaved.error();
        }
    }

    if (failure) {
        meeting.status = Meeting::Status::failed;
        meeting.errorMessage = failure->description();
        auto failedWrite = written(m_meetingWriter->save(store, meeting));
        (void)co_await std::move(failedWrite);
        if (!self)
            co_return;
        upsert(meeting);
        setErrorMessage(importPrefix + failure->description());
        co_return;
    }
    upsert(meeting);
    selectMeeting(meeting.id, true);
    co_await processMeeting(meeting.id);
}

// ---- Processing -----------------------------------------------------------------------------

QCoro::Task<> AppModel::processMeeting(QUuid meetingID)
{
    if (m_processingMeetingID) {
        setNoticeMessage(processingBusy, NoticeKind::warning);
        co_return;
    }
    // Its tracks are still being written.
    if (m_activeMeetingID == meetingID) {
        setNoticeMessage(recordingBusyNotice, NoticeKind::warning);
        co_return;
    }
    // Runs synchronously up to the processor, so the slot is taken before this returns.
    co_await process(meetingID);
}

QCoro::Task<> AppModel::process(QUuid meetingID)
{
    if (!m_libraryStore)
        co_return;
    const Meeting* found = meeting(meetingID);
    if (!found)
        co_return;
    Meeting meeting = *found;
    // A meeting whose language has no model could never be transcribed: it is
    // processed, and kept, in the language now chosen.
    if (meeting.language != m_settings.transcriptionLanguage && !speechModelInstalled(meeting.language)) {
        meeting.language = m_settings.transcriptionLanguage;
        meeting.modifiedAt = Clock::now();
        upsert(meeting);
    }
    const MeetingStore store = m_libraryStore->meetings();
    SavedAtQuitMark::clear(store, meeting);
    setProcessingMeetingID(meetingID);
    setProcessingStage(preparingStage);
    setProcessingProgress(0);

    const ModelGuard self = guard();
    auto progress = [self](const QString& stage, double fraction) {
        if (!self)
            return;
        self->setProcessingStage(stage);
        self->setProcessingProgress(fraction);
    };
    // The record is merged, queued on the meeting writer and then published, so an
    // edit made as soon as it shows is written after it; the processor waits for
    // the write while the interface goes on.
    auto lastFromJob = std::make_shared<Meeting>(meeting);
    auto commit = [self, store, lastFromJob](const Meeting& result) -> QCoro::Task<MeetingWriter::Outcome> {
        if (!self) {
            const auto dir = store.directoryURL(result);
            return alreadyDone(unexpected(StoreError::fileSystem(QStringLiteral("No se guardó"),
                                                                 dir ? dir->toLocalFile() : result.directoryName,
                                                                 QStringLiteral("la aplicación se está cerrando"))));
        }
        const Meeting* listed = self->meeting(result.id);
        const std::optional<Meeting> before = listed ? std::optional<Meeting>(*listed) : std::nullopt;
        auto merged = self->mergeProcessingResult(result, *lastFromJob);
        if (!merged)
            return alreadyDone(unexpected(merged.error()));
        // Written over the file as another program may have left it, never recreating it.
        QFuture<MeetingWriter::Edited> writing = self->m_meetingWriter->saveEdit(store, *before, *merged);
        self->upsert(*merged);
        return self->settleProcessingWrite(std::move(writing), std::move(*merged));
    };
    const std::optional<QString> token = co_await settledAccessToken();
    if (!self)
        co_return;
    auto processing = m_services->processor->process(meeting, store, templateFor(meeting), m_settings, token,
                                                    progress, commit);
    (void)co_await std::move(processing);
    if (!self)
        co_return;
    // Every state of the job went through the commit: memory and disk already
    // hold it, with the user's edits.
    co_await refreshAIUsage();
    if (!self)
        co_return;
    setProcessingMeetingID(std::nullopt);
}

Expected<Meeting, StoreError> AppModel::mergeProcessingResult(const Meeting& result, Meeting& lastFromJob)
{
    const Meeting* current = meeting(result.id);
    if (!current) {
        // Deleted while it was processed: saving would bring it back.
        QString where = result.directoryName;
        if (m_libraryStore) {
            if (const auto dir = m_libraryStore->meetings().directoryURL(result))
                where = dir->toLocalFile();
        }
        return unexpected(StoreError::fileSystem(QStringLiteral("No se guardó"), where,
                                                 QStringLiteral("la reunión ya no está en la biblioteca")));
    }
    Meeting merged = *current;
    // Only the job sets these.
    merged.status = result.status;
    merged.errorMessage = result.errorMessage;
    // A field the job did not change keeps the current value; one it changed takes
    // the job's value unless the user changed it too.
    const bool transcriptEdited = current->transcriptSegments != lastFromJob.transcriptSegments
        || current->transcript != lastFromJob.transcript;
    const bool transcriptProduced = result.transcriptSegments != lastFromJob.transcriptSegments
        || result.transcript != lastFromJob.transcript;
    if (transcriptProduced && !transcriptEdited) {
        merged.transcriptSegments = result.transcriptSegments;
        merged.transcript = result.transcript;
    }
    if (result.summary != lastFromJob.summary) {
        if (current->summary == lastFromJob.summary || !current->summary || !result.summary)
            merged.summary = result.summary;
        else if (!lastFromJob.summary) {
            // The user began notes of their own (a task): the job's text replaces
            // them, their tasks join its tasks.
            MeetingSummary begun = *current->summary;
            begun.actionItems.clear();
            merged.summary = MeetingMerge::summary(*result.summary, begun, *current->summary);
        } else
            merged.summary = MeetingMerge::summary(*result.summary, *lastFromJob.summary, *current->summary);
    }
    merged.modifiedAt = std::max(merged.modifiedAt, result.modifiedAt);
    lastFromJob = result;
    return merged;
}

QCoro::Task<Expected<void, StoreError>> AppModel::settleProcessingWrite(QFuture<MeetingWriter::Edited> writing,
                                                                         Meeting published)
{
    const ModelGuard self = guard();
    const MeetingWriter::Edited saved = co_await writing;
    if (!self)
        co_return saved ? Expected<void, StoreError>{} : Expected<void, StoreError>(unexpected(saved.error()));
    if (!saved) {
        if (saved.error().kind() == StoreError::Kind::meetingMissing)
            forgetMeeting(published.id);
        co_return unexpected(saved.error());
    }
    // An edit made since was written after this, on the same content.
    if (const Meeting* now = meeting(published.id); now && *now == published)
        upsert(*saved);
    co_return Expected<void, StoreError>{};
}

QCoro::Task<Expected<void, StoreError>> AppModel::publishAndWrite(Meeting meeting)
{
    upsert(meeting);
    if (!m_libraryStore)
        co_return Expected<void, StoreError>{};
    const ModelGuard self = guard();
    QFuture<MeetingWriter::Outcome> writing = m_meetingWriter->save(m_libraryStore->meetings(), std::move(meeting));
    const MeetingWriter::Outcome saved = co_await writing;
    if (self && !saved)
        setErrorMessage(savePrefix + saved.error().description());
    co_return saved;
}

