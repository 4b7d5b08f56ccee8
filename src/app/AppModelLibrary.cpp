// Folders, templates, playbooks, export, copies and retention. Lists are saved
// whole after each change; nothing here returns an error to the caller.
#include "AppModel.h"
#include "AppServices.h"

#include <QFileInfo>
#include "clock/Clock.h"
#include "store/FileIO.h"
#include "store/MeetingExport.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

namespace {
// Keeps the user's folders, templates and playbooks, archives old meetings and hands meetings out
// as Markdown. A list change edits a copy of the member list, passes it to the setter and then
// calls the matching persist method, which writes the member; the setter therefore has to run
// first. A failed write leaves the change in memory and shows a message. The methods that act on
// one meeting look it up by id and do nothing when it is no longer listed.
const QString defaultTemplateSymbol = QStringLiteral("📝");

// Matches by id and overwrites in place, so the record keeps its position. That matters for
// templates, because the first one is given to new meetings. False means the list was left
// untouched and there is nothing to save.
template <typename Record>
bool replaceFirst(std::vector<Record>& list, const Record& record)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.id == record.id; });
    if (it == list.end())
        return false;
    *it = record;
    return true;
}

// The moment `days` calendar days before now in the user's time zone, so that a
// day across a daylight-saving change counts as one day. None when out of range.
std::optional<Timestamp> archiveCutoff(qint64 days)
{
    const Timestamp exactNow = Clock::now();
    const QDateTime now = exactNow.toDateTime().toLocalTime();
    // addDays keeps the local clock time. One day back over a 23-hour day gives -82,800,000 ms, so
    // -82,800.0 seconds are added to the exact now.
    const QDateTime cutoff = now.addDays(-days);
    if (!cutoff.isValid())
        return std::nullopt;
    // The step is measured in local wall time and applied to the exact now, which
    // QDateTime would round to milliseconds.
    return exactNow.addingSeconds(double(now.msecsTo(cutoff)) / 1000.0);
}
} // namespace

// ---- lists ---------------------------------------------------------------------------------

void AppModel::persistFolders()
{
    // Without a library store the change lives in memory only, and no message is shown.
    if (!m_libraryStore)
        return;
    if (const auto saved = m_libraryStore->saveFolders(m_folders); !saved)
        setErrorMessage(QStringLiteral("No se pudieron guardar las carpetas: ") + saved.error().description());
}

void AppModel::persistTemplates()
{
    if (!m_libraryStore)
        return;
    if (const auto saved = m_libraryStore->saveTemplates(m_templates); !saved)
        setErrorMessage(QStringLiteral("No se pudieron guardar las plantillas: ") + saved.error().description());
}

void AppModel::persistSalesPlaybooks()
{
    if (!m_libraryStore)
        return;
    if (const auto saved = m_libraryStore->saveSalesPlaybooks(m_salesPlaybooks); !saved)
        setErrorMessage(QStringLiteral("No se pudieron guardar los playbooks: ") + saved.error().description());
}

// A name of nothing but blanks creates no folder; otherwise the trimmed name is stored under a new
// id.
void AppModel::createFolder(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    std::vector<MeetingFolder> list = m_folders;
    list.push_back(MeetingFolder{QUuid::createUuid(), trimmed, Clock::now()});
    setFolders(list);
    persistFolders();
}

// Needs a name that is not blank and at least one section; otherwise nothing is created and
// nothing is reported.
void AppModel::createTemplate(const QString& name, const QString& symbol, const QString& context,
                              const std::vector<TemplateSection>& sections)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || sections.empty())
        return;
    NoteTemplate created;
    created.id = QUuid::createUuid();
    created.name = trimmed;
    created.symbol = symbol.isEmpty() ? defaultTemplateSymbol : symbol;
    created.meetingContext = context;
    created.sections = sections;
    // Leaves the template editable: updateTemplate turns away records marked as built in.
    created.isBuiltIn = false;
    std::vector<NoteTemplate> list = m_templates;
    list.push_back(created);
    setTemplates(list);
    persistTemplates();
}

void AppModel::updateTemplate(const NoteTemplate& noteTemplate)
{
    if (noteTemplate.isBuiltIn)
        return;
    std::vector<NoteTemplate> list = m_templates;
    // An unknown id neither adds a template nor writes the list.
    if (!replaceFirst(list, noteTemplate))
        return;
    setTemplates(list);
    persistTemplates();
}

void AppModel::createSalesPlaybook(const SalesPlaybook& playbook)
{
    if (playbook.isBuiltIn)
        return;
    // The id comes from the caller here, unlike in createTemplate. A second record with the same
    // id would be out of reach of replaceFirst, which stops at the first match.
    if (std::any_of(m_salesPlaybooks.begin(), m_salesPlaybooks.end(),
                    [&](const SalesPlaybook& p) { return p.id == playbook.id; }))
        return;
    std::vector<SalesPlaybook> list = m_salesPlaybooks;
    list.push_back(playbook);
    setSalesPlaybooks(list);
    persistSalesPlaybooks();
}

void AppModel::updateSalesPlaybook(const SalesPlaybook& playbook)
{
    if (playbook.isBuiltIn)
        return;
    std::vector<SalesPlaybook> list = m_salesPlaybooks;
    if (!replaceFirst(list, playbook))
        return;
    setSalesPlaybooks(list);
    persistSalesPlaybooks();
}

// ---- meetings ------------------------------------------------------------------------------

void AppModel::setSalesPlaybook(const std::optional<QUuid>& playbookID, const QUuid& meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (!found)
        return;
    // The change is made on a copy, so the listed record changes only through saveMeeting.
    Meeting changed = *found;
    changed.salesPlaybookID = playbookID;
    // None stands both for no analysis and for an analysis made without a playbook.
    const std::optional<QUuid> analysedWith = changed.salesAnalysis ? changed.salesAnalysis->playbookID : std::nullopt;
    // An analysis holds only for the playbook it was made with. With one made under playbook A,
    // choosing B or none drops it, while choosing A again keeps it.
    if (analysedWith != playbookID)
        changed.salesAnalysis.reset();
    saveMeeting(changed); // a choice, not an edit: modifiedAt stays
}

void AppModel::setAutomaticArchiveDays(const std::optional<qint64>& days)
{
    AppSettings changed = m_settings;
    // Whatever the field's name says, the value drives archiving here: archiveMeetingsOlderThan
    // sets a flag and deletes no text.
    changed.autoDeleteTranscriptDays = days;
    setSettings(changed);
    persistSettings();
    // Turning the setting off stops here; meetings already archived stay archived.
    if (!days)
        return;
    // Meetings still being read are archived when they arrive.
    m_archiveWhenLoaded = m_isLoadingMeetings;
    archiveMeetingsOlderThan(*days);
}

void AppModel::archiveMeetingsOlderThan(qint64 days)
{
    // A day count too large for a date falls back to the lowest possible time. No meeting ended
    // before that, so none is archived.
    const Timestamp cutoff = archiveCutoff(days).value_or(Timestamp::fromReferenceSeconds(std::numeric_limits<double>::lowest()));
    // The loop runs over a copy because mutateMeeting changes the model's meetings while it goes
    // on.
    const std::vector<Meeting> snapshot = m_meetings;
    for (const Meeting& m : snapshot) {
        if (m.isArchived)
            continue;
        // A meeting without an end is judged by its start. The comparison is strict, so one that
        // ended exactly at the cutoff stays.
        if (m.endedAt.value_or(m.startedAt) < cutoff)
            mutateMeeting(m.id, [](Meeting& current) { current.isArchived = true; });
    }
}

// ---- export and copies ---------------------------------------------------------------------

QString AppModel::safeFileName(const QString& title)
{
    // Each of these characters becomes one hyphen, so "Ventas: Q1/Q2" turns into "Ventas- Q1-Q2".
    static const QString separators = QStringLiteral("/:\\?%*|\"<>");
    QString name = title;
    for (QChar& c : name) {
        if (separators.contains(c))
            c = QLatin1Char('-');
    }
    name = name.trimmed();
    // A title of nothing but separators and blanks names nothing.
    const bool namesNothing = std::all_of(name.cbegin(), name.cend(),
                                          [](QChar c) { return c == QLatin1Char('-') || c.isSpace(); });
    // An empty title also ends here, since all_of is true for an empty range.
    return namesNothing ? QStringLiteral("Reunión") : name;
}

void AppModel::exportMeeting(const QUuid& meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (!found)
        return;
    const Meeting exported = *found;
    // Read before asking where: a transcript that cannot be read is not exported as none.
    const auto markdown = MeetingExport::markdownExport(exported, Clock::now());
    if (!markdown) {
        setErrorMessage(QStringLiteral("No se pudo exportar: ") + Meeting::unreadableTextsMessage);
        return;
    }
    // The .md suffix is part of the suggested name only; the path that comes back is used as it
    // is.
    const auto path = m_services->desktop->chooseSaveFile(QString(), safeFileName(exported.title) + QStringLiteral(".md"),
                                                         QStringLiteral("Markdown (*.md)"));
    // A cancelled dialog ends quietly, with neither an error nor a notice.
    if (!path || path->isEmpty())
        return;
    const QFileInfo target(*path);
    const auto written = FileIO::writeAtomically(target.absolutePath(), target.fileName(),
                                                 markdown->toUtf8());
    if (!written) {
        setErrorMessage(QStringLiteral("No se pudo exportar: ") + written.error().description());
        return;
    }
    setNoticeMessage(QStringLiteral("Reunión exportada."));
}

void AppModel::copyMeeting(const QUuid& meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (!found)
        return;
    const auto markdown = MeetingExport::markdownExport(*found, Clock::now());
    // Unreadable texts leave the clipboard as it was, instead of replacing it with a partial copy.
    if (!markdown) {
        setErrorMessage(QStringLiteral("No se pudo copiar la reunión: ") + Meeting::unreadableTextsMessage);
        return;
    }
    m_services->desktop->setClipboardText(*markdown);
    setNoticeMessage(QStringLiteral("Reunión copiada en Markdown."));
}

void AppModel::copyTranscript(const QUuid& meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (!found)
        return;
    const auto texts = found->readTexts();
    if (!texts) {
        setErrorMessage(QStringLiteral("No se pudo copiar la transcripción: ") + Meeting::unreadableTextsMessage);
        return;
    }
    const QString markdown = MeetingExport::transcriptMarkdown(texts->segments);
    // A meeting whose segments give no Markdown falls back to its plain transcript.
    m_services->desktop->setClipboardText(markdown.isEmpty() ? texts->transcript : markdown);
    setNoticeMessage(QStringLiteral("Transcripción copiada."));
}

void AppModel::copyFollowUpEmail(const QUuid& meetingID)
{
    const Meeting* found = meeting(meetingID);
    if (!found || !found->summary)
        return;
    m_services->desktop->setClipboardText(found->summary->followUpEmail);
    setNoticeMessage(QStringLiteral("Borrador copiado."));
}

void AppModel::revealDataDirectory()
{
    // The folder to show is known only through the store.
    if (!m_libraryStore)
        return;
    m_services->desktop->revealFile(m_libraryStore->rootPath());
}
