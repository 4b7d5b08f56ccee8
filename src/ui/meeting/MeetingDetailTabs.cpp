/*
 * Holds what the parts of the meeting screen share: the tabs' names and icons, the texts being
 * edited, the rule for refreshing them, and the functions that build each tab and the audio bar.
 * Fields write into MeetingEditTexts, which signals only real changes. MeetingEditSeeds remembers
 * the value each text last settled on, so that reseed can tell an untouched text from one being
 * edited. DraftPartView turns showing and hiding into one saveOnLeaving for each time the view is
 * left.
 */
#include "MeetingDetailContext.h"

#include "FollowUpView.h"
#include "MeetingAudioViews.h"
#include "MeetingNotesView.h"
#include "MeetingSummaryView.h"
#include "MeetingTasksView.h"
#include "SalesIntelligenceView.h"
#include "TranscriptView.h"
#include "app/AppModel.h"
#include "store/FileIO.h"

#include <QHideEvent>
#include <QShowEvent>


// The values must differ from one another, as fromRawValue returns the first tab that matches.
// They also end the object names of the chips, such as "Tab_notes".
QString MeetingDetailTabs::rawValue(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::summary: return QStringLiteral("summary");
    case MeetingDetailTab::sales: return QStringLiteral("sales");
    case MeetingDetailTab::notes: return QStringLiteral("notes");
    case MeetingDetailTab::transcript: return QStringLiteral("transcript");
    case MeetingDetailTab::tasks: return QStringLiteral("tasks");
    case MeetingDetailTab::followUp: return QStringLiteral("followUp");
    case MeetingDetailTab::audio: return QStringLiteral("audio");
    }
    return QString();
}

// Matches exactly, case included: "followUp" is found, "followup" gives nullopt. Only tabs listed
// in `all` can be found.
std::optional<MeetingDetailTab> MeetingDetailTabs::fromRawValue(const QString& raw)
{
    for (MeetingDetailTab tab : all)
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

QString MeetingDetailTabs::title(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::summary: return QStringLiteral("Resumen");
    case MeetingDetailTab::sales: return QStringLiteral("Ventas");
    case MeetingDetailTab::notes: return QStringLiteral("Mis notas");
    case MeetingDetailTab::transcript: return QStringLiteral("Transcripción");
    case MeetingDetailTab::tasks: return QStringLiteral("Tareas");
    case MeetingDetailTab::followUp: return QStringLiteral("Seguimiento");
    case MeetingDetailTab::audio: return QStringLiteral("Audio");
    }
    return QString();
}

// Icon names, which MeetingDetailView::makeTabBar hands to Icons::selectable for the chips.
QString MeetingDetailTabs::symbol(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::summary: return QStringLiteral("sparkles");
    case MeetingDetailTab::sales: return QStringLiteral("scope");
    case MeetingDetailTab::notes: return QStringLiteral("note.text");
    case MeetingDetailTab::transcript: return QStringLiteral("text.bubble");
    case MeetingDetailTab::tasks: return QStringLiteral("checkmark.circle");
    case MeetingDetailTab::followUp: return QStringLiteral("envelope");
    case MeetingDetailTab::audio: return QStringLiteral("waveform");
    }
    return QString();
}

MeetingEditTexts::MeetingEditTexts(const Meeting& meeting, QObject* parent)
    : QObject(parent), m_title(meeting.title), m_notes(meeting.notes), m_tagsText(joinedTags(meeting.tags))
{
}

// "ventas" and "norte" become "ventas, norte". The constructor and reseed both use this form, so
// stored tags compare equal to a text nobody touched.
QString MeetingEditTexts::joinedTags(const QStringList& tags)
{
    return tags.join(QStringLiteral(", "));
}

void MeetingEditTexts::setTitle(const QString& value)
{
    // Ends the round trip between field and text: the value a field has just been given comes back
    // equal and sends no second signal.
    if (value == m_title)
        return;
    // Stored before the signal, because the slots read title() back.
    m_title = value;
    emit titleChanged();
}

void MeetingEditTexts::setNotes(const QString& value)
{
    if (value == m_notes)
        return;
    m_notes = value;
    emit notesChanged();
}

// Keeps the text just as typed, commas and spaces included; it is split only when the tags are
// saved.
void MeetingEditTexts::setTagsText(const QString& value)
{
    if (value == m_tagsText)
        return;
    m_tagsText = value;
    emit tagsTextChanged();
}

// ---- MeetingEditSeeds -------------------------------------------------------------------------

MeetingEditSeeds::MeetingEditSeeds(const MeetingEditTexts& texts)
    : m_title(texts.title())
    , m_notes(texts.notes())
    , m_tags(texts.tagsText())
{
}

// Each text falls into one of three cases. With seed and text "Demo" and "Demo 2" stored, both
// become "Demo 2". With "Demo X" typed, text and seed stay, so the user's edit survives. With
// "Demo 2" typed and stored, only the seed moves, and the text follows the store again from then
// on.
void MeetingEditSeeds::reseed(MeetingEditTexts& texts, const Meeting& stored)
{
    auto follow = [](const QString& current, QString& seed, const QString& value, auto set) {
        if (current == seed)
            set(value);
        // Tested again after set(): whether `current` refers to the live text, now equal to the
        // value, or to a copy still equal to the seed, the seed moves along.
        if (current == seed || current == value)
            seed = value;
    };
    follow(texts.title(), m_title, stored.title, [&](const QString& v) { texts.setTitle(v); });
    follow(texts.notes(), m_notes, stored.notes, [&](const QString& v) { texts.setNotes(v); });
    follow(texts.tagsText(), m_tags, MeetingEditTexts::joinedTags(stored.tags),
           [&](const QString& v) { texts.setTagsText(v); });
}

// The new view belongs to the parent. The model and the texts are captured by reference in some
// tabs and must outlive it.
MeetingPartView* makeMeetingTabView(MeetingDetailTab tab, AppModel& model, const Meeting& meeting,
                                    MeetingEditTexts& texts, QWidget* parent)
{
    switch (tab) {
    case MeetingDetailTab::summary: return new MeetingSummaryView(model, meeting, parent);
    case MeetingDetailTab::sales: return new SalesIntelligenceView(model, meeting, parent);
    case MeetingDetailTab::notes:
        // Reads the notes when it is called, not when the tab is built, so it saves the latest
        // text; the meeting's id is fixed by value.
        return new MeetingNotesView(texts, meeting, [&model, &texts, id = meeting.id] { model.saveNotes(texts.notes(), id); },
                                    parent);
    case MeetingDetailTab::transcript: return new TranscriptView(model, meeting, parent);
    case MeetingDetailTab::tasks: return new MeetingTasksView(model, meeting, parent);
    case MeetingDetailTab::followUp:
        // Without a summary there is no proposed email, and the draft starts empty.
        return new FollowUpView(model, meeting, meeting.summary ? meeting.summary->followUpEmail : QString(), parent);
    case MeetingDetailTab::audio: {
        // The marks say whether each named file is really there, not only named.
        auto found = [&model](const Meeting& m, const QString& name) {
            const std::optional<LocalLibraryStore>& store = model.libraryStore();
            // With no library store there is nothing to check against, so the file counts as
            // present.
            if (!store)
                return true;
            const auto url = store->meetings().fileURL(name, m);
            if (!url)
                return false;
            // A folder of that name, or an entry whose type cannot be read, does not count as a
            // found file.
            const auto type = FileIO::entryType(url->toLocalFile(), {});
            return type && *type == FileIO::EntryType::regularFile;
        };
        return new AudioDetailView(meeting, model.audioPlayer(), found, parent);
    }
    }
    // Each tab returns above, so a new one needs its own case: reaching this line is undefined
    // behaviour.
    Q_UNREACHABLE();
    return nullptr;
}

QWidget* makeMeetingAudioBar(AppModel& model, QWidget* parent)
{
    auto* bar = new MeetingAudioBar(model.audioPlayer(), parent);
    // The model is the connection's context, so the notice is not attempted once the model is
    // gone.
    QObject::connect(bar, &MeetingAudioBar::playbackUnavailable, &model, [&model] {
        model.setNoticeMessage(QStringLiteral(
            "No se puede reproducir: no se encuentran los archivos de audio de esta reunión en la biblioteca."),
            AppModel::NoticeKind::error);
    });
    return bar;
}

void DraftPartView::showEvent(QShowEvent* event)
{
    MeetingPartView::showEvent(event);
    // Spontaneous events come from the window system, as when a window is minimised or restored.
    // Only a showing by the program itself starts a stay that must end in a save.
    if (!event->spontaneous())
        m_leavePending = true;
}

void DraftPartView::hideEvent(QHideEvent* event)
{
    MeetingPartView::hideEvent(event);
    // Minimising the window is not leaving; switching tabs is, as MeetingDetailView hides the old
    // tab first.
    if (!event->spontaneous())
        leave();
}

void DraftPartView::leave()
{
    if (!m_leavePending)
        return;
    // Cleared before saving, so a hide or a second leave() during the save does not save again. A
    // view never shown has nothing pending and saves nothing.
    m_leavePending = false;
    saveOnLeaving();
}
