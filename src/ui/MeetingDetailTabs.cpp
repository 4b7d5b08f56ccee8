/*
 * Gives each tab of a meeting its stored name, title and symbol, holds the texts being edited, and
 * creates the widgets for the tabs and the audio bar. Title, notes and tags are copied out of the
 * meeting once, and later edits change only those copies and signal the change. Tab views come
 * from one factory, which picks the class by tab and falls back to a view showing just the tab's
 * title.
 */
#include "MeetingDetailParts.h"

#include "AppModel.h"
#include "FollowUpView.h"
#include "MeetingTasksView.h"

#include <QLabel>
#include <QVBoxLayout>

// These names are what fromRawValue matches against, so changing one makes a value saved under the
// old name unreadable. The switch has no default, which lets the compiler warn about a tab without
// a case.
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

// Searches with rawValue itself, so the two directions cannot drift apart. The match is exact:
// "followUp" gives the tab, "followup" gives nullopt.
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

// The tags "ventas" and "demo" become "ventas, demo"; an empty list gives an empty text.
QString MeetingEditTexts::joinedTags(const QStringList& tags)
{
    return tags.join(QStringLiteral(", "));
}

void MeetingEditTexts::setTitle(const QString& value)
{
    // An equal value emits nothing, which stops a field that both writes here and listens to the
    // signal from looping. The other setters do the same.
    if (value == m_title)
        return;
    // Stored before the signal, so a slot that reads the title back gets the new value.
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

void MeetingEditTexts::setTagsText(const QString& value)
{
    if (value == m_tagsText)
        return;
    m_tagsText = value;
    emit tagsTextChanged();
}

namespace {
// Stands in for a tab whose view is not built yet.
class PendingTabView : public MeetingPartView {
public:
    PendingTabView(MeetingDetailTab tab, QWidget* parent) : MeetingPartView(parent)
    {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(MeetingDetailTabs::title(tab), this);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    // The label depends on the tab alone, so a new meeting changes nothing here.
    void setMeeting(const Meeting&) override {}
};
} // namespace

MeetingPartView* makeMeetingTabView(MeetingDetailTab tab, AppModel& model, const Meeting& meeting,
                                    MeetingEditTexts& texts, QWidget* parent)
{
    Q_UNUSED(model);
    Q_UNUSED(meeting);
    Q_UNUSED(texts);
    // Each tab's view replaces its line here.
    switch (tab) {
    case MeetingDetailTab::summary: return new PendingTabView(tab, parent);
    case MeetingDetailTab::sales: return new PendingTabView(tab, parent);
    case MeetingDetailTab::notes: return new PendingTabView(tab, parent);
    case MeetingDetailTab::transcript: return new PendingTabView(tab, parent);
    case MeetingDetailTab::tasks: return new MeetingTasksView(model, meeting, parent);
    case MeetingDetailTab::followUp:
        // The summary is optional; without one the view starts from an empty email text.
        return new FollowUpView(model, meeting, meeting.summary ? meeting.summary->followUpEmail : QString(), parent);
    case MeetingDetailTab::audio: return new PendingTabView(tab, parent);
    }
    // Reached only by a value outside the cases above, so the caller gets a view even then.
    return new PendingTabView(tab, parent);
}

QWidget* makeMeetingAudioBar(AppModel& model, QWidget* parent)
{
    Q_UNUSED(model);
    // Replaced by the real bar.
    auto* bar = new QWidget(parent);
    // The object name lets findChild and style sheets reach the bar without knowing its class.
    bar->setObjectName(QStringLiteral("MeetingAudioBar"));
    bar->setMinimumHeight(44);
    return bar;
}
