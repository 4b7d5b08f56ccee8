/*
 * Converts a meeting and its nested notes, action items and upload receipt to JSON and back, and
 * derives its duration, searchable text and name checks. Writing starts by unpacking the
 * compressed transcript and segments, because the output must hold both as readable values.
 * Reading fills a blank meeting key by key, then hands the values that need further work to
 * MeetingJsonReader::settle. The key strings are written out separately in each toJson and
 * fromJson pair, so a renamed key has to change in both or saved records lose that value.
 */
#include "Meeting.h"

#include "MeetingFields.h"
#include "MeetingJsonReader.h"

// ---- notes and receipt ---------------------------------------------------------------------------

QJsonObject ActionItem::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("title", title)
        .set("owner", owner)
        .set("dueDate", dueDate)
        .set("isCompleted", isCompleted);
}

ActionItem ActionItem::fromJson(const JsonReader& r)
{
    ActionItem a;
    a.id = r.required<QUuid>("id");
    a.title = r.required<QString>("title");
    // Owner and due date are the only keys an action item may lack. isCompleted is read as
    // required, so its default of false in the struct does not stand in for an absent key.
    a.owner = r.optional<QString>("owner");
    a.dueDate = r.optional<Timestamp>("dueDate");
    a.isCompleted = r.required<bool>("isCompleted");
    return a;
}

QJsonObject MeetingSummary::toJson() const
{
    return JsonWriter()
        .set("markdown", markdown)
        .set("decisions", decisions)
        .set("actionItems", actionItems)
        .set("topics", topics)
        .set("followUpEmail", followUpEmail)
        .set("generatedAt", generatedAt)
        .set("generator", generator);
}

MeetingSummary MeetingSummary::fromJson(const JsonReader& r)
{
    // Stricter than the meeting around it: a meeting may have no summary at all, but one that is
    // present must carry all seven keys. A new key read as required here would make summaries
    // already saved without it unreadable.
    MeetingSummary s;
    s.markdown = r.required<QString>("markdown");
    s.decisions = r.required<QStringList>("decisions");
    s.actionItems = r.required<std::vector<ActionItem>>("actionItems");
    s.topics = r.required<QStringList>("topics");
    s.followUpEmail = r.required<QString>("followUpEmail");
    s.generatedAt = r.required<Timestamp>("generatedAt");
    s.generator = r.required<QString>("generator");
    return s;
}

QJsonObject CitavoSyncReceipt::toJson() const
{
    return JsonWriter()
        .set("bookingUID", bookingUID)
        .set("bookingTitle", bookingTitle)
        .set("outcomeID", outcomeID)
        .set("payloadFingerprint", payloadFingerprint)
        .set("syncedAt", syncedAt);
}

CitavoSyncReceipt CitavoSyncReceipt::fromJson(const JsonReader& r)
{
    // No field is optional, so a receipt is either complete or not accepted.
    CitavoSyncReceipt c;
    c.bookingUID = r.required<QString>("bookingUID");
    c.bookingTitle = r.required<QString>("bookingTitle");
    c.outcomeID = r.required<QString>("outcomeID");
    c.payloadFingerprint = r.required<QString>("payloadFingerprint");
    c.syncedAt = r.required<Timestamp>("syncedAt");
    return c;
}

// ---- meeting -----------------------------------------------------------------------------------

QString Meeting::defaultDirectoryName(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toLower(); }

bool Meeting::isSafeFileName(const QString& name)
{
    // The whole name is compared with the dot entries, so "..." and ".hidden" pass while ".." does
    // not; "a/b" fails on the separator.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

bool Meeting::isSafeDirectoryName(const QString& name)
{
    // The leading dot is refused only here, so ".hidden" can name a file inside the directory but
    // not the directory itself.
    return isSafeFileName(name) && !name.startsWith(QLatin1Char('.'));
}

double Meeting::duration(Timestamp now) const
{
    // A set end wins over `now`, so the result stops growing once the meeting has ended.
    const Timestamp end = endedAt ? *endedAt : now;
    const double seconds = end.secondsSince(startedAt);
    // A start at second 100 with an end at second 40 gives -60, returned as 0. The test is written
    // as "greater than" because any comparison with NaN is false, which sends it to the 0 branch.
    return seconds > 0 ? seconds : 0; // also 0 for NaN
}

QString Meeting::searchableText() const
{
    QStringList parts;
    // The lambda is generic because each row has its own type. A part is appended even when its
    // field is empty, so the line positions stay fixed: with eight searched rows, a meeting
    // holding only the title "A" gives "A" followed by seven line breaks.
    MeetingFields::forEachSearched([&](const auto& row) { parts.append(MeetingFields::partOf(*this, row)); });
    return parts.join(QLatin1Char('\n'));
}

const QString Meeting::unreadableTextsMessage =
    QStringLiteral("La transcripción de esta reunión no se pudo leer. Vuelve a abrir Merivane para leerla de nuevo "
                   "desde sus archivos.");

std::optional<Meeting::Texts> Meeting::readTexts() const
{
    auto text = transcript.read();
    // The segments are unpacked only if the transcript could be read, so testing `segments` alone
    // below covers a failure of either. A readable but empty transcript still counts as success.
    auto segments = text ? transcriptSegments.read() : std::nullopt;
    if (!segments)
        return std::nullopt;
    return Texts{std::move(*text), std::move(*segments)};
}

QJsonObject Meeting::toJson() const
{
    // Both texts are read before any key is written, so a failure throws instead of yielding an
    // object with an empty transcript that could replace the real one.
    const auto texts = readTexts();
    if (!texts)
        throw JsonError(QStringLiteral("transcript"), unreadableTextsMessage);
    return toJson(*texts);
}

// The transcript and segments come from `texts`, not from the members, and nothing here compares
// the two: the caller must pass what readTexts() gave for this same meeting.
QJsonObject Meeting::toJson(const Texts& texts) const
{
    return JsonWriter()
        .set("id", id)
        .set("title", title)
        .set("startedAt", startedAt)
        .set("endedAt", endedAt)
        .set("status", status)
        .set("directoryName", directoryName)
        .set("microphoneFileName", microphoneFileName)
        .set("systemAudioFileName", systemAudioFileName)
        .set("microphoneStartOffset", microphoneStartOffset)
        .set("systemAudioStartOffset", systemAudioStartOffset)
        .set("notes", notes)
        .set("transcript", texts.transcript)
        .set("transcriptSegments", texts.segments)
        .set("summary", summary)
        .set("salesAnalysis", salesAnalysis)
        .set("researchBrief", researchBrief)
        .set("salesPlaybookID", salesPlaybookID)
        .set("folderID", folderID)
        .set("templateID", templateID)
        .set("calendarEventIdentifier", calendarEventIdentifier)
        .set("participants", participants)
        .set("citavoSync", citavoSync)
        .set("tags", tags)
        .set("isFavorite", isFavorite)
        .set("isArchived", isArchived)
        .set("language", language)
        .set("modifiedAt", modifiedAt)
        .set("errorMessage", errorMessage);
}

Meeting Meeting::fromJson(const JsonReader& r)
{
    // Declaration order, so the first bad key is the one reported.
    Meeting m{ToBeRead{}}; // its identifier is required, its directory settled
    // Holds the four values not assigned straight to the meeting: directory name, transcript,
    // segments and modification time. Until settle runs, the meeting's own directory name is still
    // empty.
    MeetingJsonReader::Apart apart;
    m.id = r.required<QUuid>("id");
    m.title = r.required<QString>("title");
    m.startedAt = r.required<Timestamp>("startedAt");
    m.endedAt = r.optional<Timestamp>("endedAt");
    // `value` supplies a default when the key is absent, here `recorded`, whereas `optional` keeps
    // the absence visible, as for endedAt. The defaults given here repeat those in the struct and
    // should be changed together with them.
    m.status = r.value("status", Status::recorded);
    apart.directoryName = r.optional<QString>("directoryName");
    m.microphoneFileName = r.optional<QString>("microphoneFileName");
    m.systemAudioFileName = r.optional<QString>("systemAudioFileName");
    m.microphoneStartOffset = r.value("microphoneStartOffset", 0.0);
    m.systemAudioStartOffset = r.value("systemAudioStartOffset", 0.0);
    m.notes = r.value("notes", QString());
    apart.transcript = r.value("transcript", QString());
    apart.segments = r.value("transcriptSegments", std::vector<TranscriptSegment>());
    m.summary = r.optional<MeetingSummary>("summary");
    m.salesAnalysis = r.optional<SalesAnalysis>("salesAnalysis");
    m.researchBrief = r.optional<MeetingResearchBrief>("researchBrief");
    m.salesPlaybookID = r.optional<QUuid>("salesPlaybookID");
    m.folderID = r.optional<QUuid>("folderID");
    m.templateID = r.optional<QUuid>("templateID");
    m.calendarEventIdentifier = r.optional<QString>("calendarEventIdentifier");
    m.participants = r.value("participants", std::vector<Participant>());
    m.citavoSync = r.optional<CitavoSyncReceipt>("citavoSync");
    m.tags = r.value("tags", QStringList());
    m.isFavorite = r.value("isFavorite", false);
    m.isArchived = r.value("isArchived", false);
    m.language = r.value("language", TranscriptionLanguage::spanishChile);
    apart.modifiedAt = r.optional<Timestamp>("modifiedAt");
    m.errorMessage = r.optional<QString>("errorMessage");
    // Runs last, when the identifier and the other fields are already in place. The reader may
    // have no context, in which case settle receives a null pointer for the texts.
    MeetingJsonReader::settle(m, apart, r.context() ? r.context()->texts : nullptr);
    return m;
}
