/*
 * Lays out the head of one meeting's screen and keeps it in step with two sources: its own copy of
 * the meeting, which setMeeting replaces, and the shared edit texts, which hold what the user has
 * typed. Typing goes from a field into MeetingEditTexts, whose signal writes back to the field
 * only when the two differ, so the loop ends there. Folder and template choices go straight to the
 * model, while title and tags wait for Return or for saveOnLeaving. A single-shot timer, armed
 * again by updateInfo at each pass, moves the duration along while the meeting has no end and the
 * header is visible.
 */
#include "MeetingDetailHeader.h"

#include "MeetingStatusLook.h"
#include "app/AppModel.h"
#include "clock/Clock.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/MenuText.h"
#include "kit/ShellLook.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"
#include "text/DurationFormatter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Participants beyond these are only counted, in one "+N" label after the chips.
constexpr int visibleParticipants = 5;
constexpr int tagsFieldWidth = 210;
constexpr int focusRingOutset = 4;

// Declarations without a selector: the tags field wraps them in its own QLineEdit rule.
const QString plainField = QStringLiteral("background: transparent; border: none; padding: 0px;");

// The style hint makes Qt fall back to another serif face where no family called "serif" exists.
QFont titleFont()
{
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(29);
    font.setWeight(QFont::Medium);
    return font;
}

// The tint is read from the palette at the time of the call and stays fixed in the pixmap.
QLabel* symbolLabel(const QString& symbol, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::tinted(symbol, ShellLook::palette().secondaryText).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

// A participant's name on a faint capsule.
class ChipLabel final : public QLabel {
public:
    ChipLabel(const QString& text, QWidget* parent)
        : QLabel(parent)
    {
        // A name is data, not markup: left to detect the format itself, QLabel would render
        // "<b>Ana</b>" in bold instead of showing it as it stands.
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(ListPage::font(11));
        setContentsMargins(8, 4, 8, 4);
        // The chip keeps the size of its text plus margins, so spare width in the row goes to the
        // stretch at its end and never widens the capsule.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, as a
            // widget can have only one active painter at a time. The capsule is painted first so
            // that the text lies on top of it.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // Looked up at each paint, so the chip takes the palette that holds at that moment.
            QColor back = ListPage::paletteFor(this).secondaryText;
            back.setAlphaF(0.09);
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            const QRectF r(rect());
            // A radius of half the height makes the ends full semicircles: a chip 24 pixels high
            // gets a radius of 12.
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

// The button has to come with its menu already set, because the constructor connects to menu() and
// the fill methods clear and refill that same menu.
QToolButton* metadataMenuButton(const QString& symbol, QWidget* parent)
{
    QToolButton* button = Kit::menuDropDown(parent);
    button->setIcon(Icons::icon(symbol));
    return button;
}
} // namespace

// ---- MeetingDetailHeader ----------------------------------------------------------------------

MeetingDetailHeader::MeetingDetailHeader(AppModel& model, const Meeting& meeting, MeetingEditTexts& texts,
                                         MeetingEditSeeds& seeds, QWidget* parent)
    : MeetingPartView(parent)
    , m_model(model)
    , m_meeting(meeting)
    , m_texts(texts)
    , m_seeds(seeds)
{
    // The meeting is copied, but the model, the texts and the seeds are held by reference and must
    // outlive this header.
    setObjectName(QStringLiteral("MeetingDetailHeader"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(19);

    // Title and information line.
    auto* header = new QVBoxLayout;
    header->setSpacing(11);
    // Plain text that grows from one line to three; Return submits and inserts no line break.
    m_title = new GrowingTextEdit({.minLines = 1,
                                   .maxLines = 3,
                                   .returnKey = GrowingTextEdit::ReturnKey::submits,
                                   .placeholder = QStringLiteral("Título"),
                                   .font = titleFont(),
                                   .plain = true,
                                   .barOnlyAtMaximum = true,
                                   .documentMargin = 0,
                                   .extraHeight = 6,
                                   .hintWidth = 400,
                                   .minimumHintWidth = 100},
                                  this);
    m_title->setObjectName(QStringLiteral("TitleEditor"));
    // Set before textChanged is connected below, so filling the field is not taken for an edit.
    m_title->setPlainText(texts.title());
    // Bare text to its edges: the focus ring lies just outside it.
    Style::ringFocusOf(m_title, m_title, 8, focusRingOutset);
    header->addWidget(m_title);
    auto* info = new QHBoxLayout;
    info->setSpacing(10);
    m_badge = new MeetingStatusBadge(meeting.status, this);
    m_badge->setObjectName(QStringLiteral("StatusBadge"));
    info->addWidget(m_badge);
    const QFont infoFont = ListPage::font(10.5);
    // Adds an icon with an empty label to the information line and returns the label; updateInfo
    // puts in the text at the end of the constructor.
    auto addInfo = [&](const QString& symbol, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(symbolLabel(symbol, 11, this));
        QLabel* label = ListPage::plainLabel(QString(), infoFont, this);
        label->setObjectName(name);
        label->setProperty("merivaneRole", QStringLiteral("secondary"));
        row->addWidget(label);
        info->addLayout(row);
        return label;
    };
    m_date = addInfo(QStringLiteral("calendar"), QStringLiteral("StartLabel"));
    m_duration = addInfo(QStringLiteral("clock"), QStringLiteral("DurationLabel"));
    info->addStretch(1);
    header->addLayout(info);
    layout->addLayout(header);

    // Metadata: menus, tags, participants.
    auto* metadata = new QVBoxLayout;
    metadata->setContentsMargins(0, 1, 0, 1);
    metadata->setSpacing(8);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(11);
    m_folder = metadataMenuButton(QStringLiteral("folder"), this);
    m_folder->setObjectName(QStringLiteral("FolderMenuButton"));
    m_template = metadataMenuButton(QStringLiteral("square.grid.2x2"), this);
    m_template->setObjectName(QStringLiteral("TemplateMenuButton"));
    controls->addWidget(m_folder);
    controls->addWidget(m_template);
    // Icon and field share one box, so that the focus ring goes round both and the width limit
    // covers them together.
    auto* tagsBox = new QWidget(this);
    tagsBox->setMaximumWidth(tagsFieldWidth);
    auto* tagsLayout = new QHBoxLayout(tagsBox);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    tagsLayout->setSpacing(7);
    tagsLayout->addWidget(symbolLabel(QStringLiteral("tag"), 12, tagsBox));
    m_tags = new QLineEdit(tagsBox);
    m_tags->setObjectName(QStringLiteral("TagsField"));
    m_tags->setFrame(false);
    m_tags->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(plainField));
    m_tags->setPlaceholderText(QStringLiteral("Etiquetas separadas por coma"));
    m_tags->setFont(ListPage::font(12));
    m_tags->setText(texts.tagsText());
    // A long list shows its first tags, not its end, until the user edits it.
    m_tags->setCursorPosition(0);
    tagsLayout->addWidget(m_tags, 1);
    Style::ringFocusOf(m_tags, tagsBox, 7, focusRingOutset);
    controls->addWidget(tagsBox, 1);
    controls->addStretch(0);
    metadata->addLayout(controls);

    m_participants = new QWidget(this);
    m_participants->setObjectName(QStringLiteral("ParticipantsRow"));
    // Kept as a member because updateParticipants empties and refills this layout rather than
    // building a new row.
    m_participantsLayout = new QHBoxLayout(m_participants);
    m_participantsLayout->setContentsMargins(0, 0, 0, 0);
    m_participantsLayout->setSpacing(8);
    metadata->addWidget(m_participants);
    layout->addLayout(metadata);

    // This signal also comes when the program sets the text, not only on typing; setTitle ignores
    // an equal value, so the echo stops there.
    connect(m_title, &QPlainTextEdit::textChanged, this, [this] { m_texts.setTitle(m_title->toPlainText()); });
    connect(&m_texts, &MeetingEditTexts::titleChanged, this, [this] {
        // Without this comparison each key typed would come back through titleChanged, reset the
        // whole text and throw the cursor to the end.
        if (m_title->toPlainText() != m_texts.title()) {
            m_title->setPlainText(m_texts.title());
            m_title->moveCursor(QTextCursor::End);
        }
    });
    connect(m_title, &GrowingTextEdit::submitted, this, &MeetingDetailHeader::submitTitle);
    // Unlike textChanged, textEdited is sent for the user's edits only, so the setText calls here
    // do not come back as typing.
    connect(m_tags, &QLineEdit::textEdited, this, [this](const QString& text) { m_texts.setTagsText(text); });
    connect(&m_texts, &MeetingEditTexts::tagsTextChanged, this, [this] {
        if (m_tags->text() != m_texts.tagsText()) {
            m_tags->setText(m_texts.tagsText());
            // setText leaves the cursor at the end of the text; that is kept while the user is in
            // the field, otherwise the first tags are shown again.
            if (!m_tags->hasFocus())
                m_tags->setCursorPosition(0);
        }
    });
    // Return finishes editing too, with the focus still in the field. The check leaves the cursor
    // alone then and moves it to the start only once the focus has gone.
    connect(m_tags, &QLineEdit::editingFinished, this, [this] {
        if (!m_tags->hasFocus())
            m_tags->setCursorPosition(0);
    });
    connect(m_tags, &QLineEdit::returnPressed, this, &MeetingDetailHeader::saveTags);
    // The entries are built anew at each opening, so they show the folders and templates the model
    // has at that moment.
    connect(m_folder->menu(), &QMenu::aboutToShow, this, &MeetingDetailHeader::fillFolderMenu);
    connect(m_template->menu(), &QMenu::aboutToShow, this, &MeetingDetailHeader::fillTemplateMenu);
    // Renaming or removing a folder can change the button's caption without any change to the
    // meeting itself.
    connect(&m_model, &AppModel::foldersChanged, this, &MeetingDetailHeader::updateMenus);
    connect(&m_model, &AppModel::templatesChanged, this, &MeetingDetailHeader::updateMenus);

    // One shot at a time, as the wait until the next whole minute differs and updateInfo works it
    // out anew.
    m_durationTick.setSingleShot(true);
    // A coarse timer may be some 5 percent off, about 3 seconds in a minute. Should it come early,
    // updateInfo shows the same text and waits for the rest of the minute.
    m_durationTick.setTimerType(Qt::CoarseTimer);
    connect(&m_durationTick, &QTimer::timeout, this, &MeetingDetailHeader::updateInfo);

    // Comes last because these fill widgets made above. The header is not visible yet, so the tick
    // does not start here but in showEvent.
    updateInfo();
    updateMenus();
    updateParticipants();
}

// Leaves the title and tags fields alone: their new values come through the texts, which
// MeetingDetailView reseeds before this call when the modification time has changed.
void MeetingDetailHeader::setMeeting(const Meeting& meeting)
{
    // Compared before the copy is replaced, since afterwards both sides would be equal. An
    // unchanged list keeps its chips instead of having them deleted and rebuilt.
    const bool participantsChanged = meeting.participants != m_meeting.participants;
    m_meeting = meeting;
    updateInfo();
    updateMenus();
    if (participantsChanged)
        updateParticipants();
}

// For example "ventas, ,norte," gives "ventas", " " and "norte": the blank piece is not empty, so
// it passes here, and storeTagsIfChanged leaves it out of its comparison.
QStringList MeetingDetailHeader::splitTags(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void MeetingDetailHeader::submitTitle()
{
    // Marked first: the model publishes the saved meeting before it returns, and
    // the field then shows the stored title.
    m_seeds.markTitle(m_texts.title());
    m_model.saveTitle(m_texts.title(), m_meeting.id);
}

void MeetingDetailHeader::saveTags()
{
    // Marked before storing, as with the title: a typed "a,b" then counts as settled, and the next
    // reseed can replace it with the joined form "a, b".
    m_seeds.markTags(m_texts.tagsText());
    storeTagsIfChanged();
}

// MeetingDetailView::leave calls this after cutting the model's signals to the screen. The title
// is compared with the last meeting given to setMeeting, the tags with what the model holds now.
void MeetingDetailHeader::saveOnLeaving()
{
    if (m_texts.title() != m_meeting.title)
        m_model.saveTitle(m_texts.title(), m_meeting.id);
    storeTagsIfChanged();
}

void MeetingDetailHeader::storeTagsIfChanged()
{
    // Compared as the model stores tags (trimmed, empty ones dropped): leaving a
    // meeting whose tags nobody changed writes nothing.
    const QStringList typed = splitTags(m_texts.tagsText());
    QStringList stored;
    for (const QString& tag : typed)
        if (!tag.trimmed().isEmpty())
            stored << tag.trimmed();
    // Asked of the model rather than of the local copy, which may be older. With "a", "b" stored,
    // the text " a,b ," compares equal and writes nothing, while "b, a" differs in order and is
    // written.
    const Meeting* current = m_model.meeting(m_meeting.id);
    // An unknown meeting counts as changed. The pieces go on as typed; the trimmed list serves the
    // comparison alone.
    if (!current || current->tags != stored)
        m_model.setTags(typed, m_meeting.id);
}

// The same caption serves a meeting without a folder and one whose folder id matches none of the
// model's folders.
QString MeetingDetailHeader::folderName() const
{
    if (m_meeting.folderID)
        for (const MeetingFolder& folder : m_model.folders())
            if (folder.id == *m_meeting.folderID)
                return folder.name;
    return QStringLiteral("Sin carpeta");
}

// Falls back like folderName: no template id, or an id not found among the templates, shows the
// general caption.
QString MeetingDetailHeader::templateName() const
{
    if (m_meeting.templateID)
        for (const NoteTemplate& t : m_model.templates())
            if (t.id == *m_meeting.templateID)
                return t.name;
    return QStringLiteral("Plantilla general");
}

void MeetingDetailHeader::fillFolderMenu()
{
    QMenu* menu = m_folder->menu();
    // The menu owns its actions, so clearing deletes those of the last opening along with their
    // connections.
    menu->clear();
    // Captured by value, so a choice goes to the meeting the menu was filled for even if
    // setMeeting replaces the copy while the menu is open.
    const QUuid id = m_meeting.id;
    menu->addAction(QStringLiteral("Sin carpeta"), this, [this, id] { m_model.setFolder(std::nullopt, id); });
    for (const MeetingFolder& folder : m_model.folders()) {
        // Copied out of the loop's reference, because the action runs later, when the model's list
        // may have changed.
        const QUuid folderID = folder.id;
        menu->addAction(literalMenuText(folder.name), this, [this, id, folderID] { m_model.setFolder(folderID, id); });
    }
}

// Has no entry for "none", unlike the folder menu: choosing here sets one of the model's
// templates.
void MeetingDetailHeader::fillTemplateMenu()
{
    QMenu* menu = m_template->menu();
    menu->clear();
    const QUuid id = m_meeting.id;
    for (const NoteTemplate& t : m_model.templates()) {
        const QUuid templateID = t.id;
        menu->addAction(literalMenuText(t.symbol + QLatin1Char(' ') + t.name), this,
                        [this, id, templateID] { m_model.setTemplate(templateID, id); });
    }
}

// Renews only the captions on the buttons; the entries wait until a menu opens.
void MeetingDetailHeader::updateMenus()
{
    m_folder->setText(literalMenuText(folderName()));
    m_template->setText(literalMenuText(templateName()));
}

void MeetingDetailHeader::updateInfo()
{
    m_badge->setStatus(m_meeting.status);
    m_date->setText(ViewDates::longDateTime(m_meeting.startedAt));
    const double seconds = m_meeting.duration(Clock::now());
    m_duration->setText(DurationFormatter::words(seconds));
    // An ended meeting has a fixed duration and a hidden header needs no refresh. The stop is
    // needed because an earlier call may have left the timer running; showEvent comes back here to
    // start it again.
    if (m_meeting.endedAt || !isVisible()) {
        m_durationTick.stop();
        return;
    }
    // The text changes as a whole minute passes (a little after, so that it has).
    const double toNextMinute = 60.0 - std::fmod(seconds, 60.0);
    // At 125.5 seconds, 5.5 are past the minute, so the wait is 54500 + 20 = 54520 ms. At exactly
    // 120 seconds it is a full minute, 60020 ms, never zero. Starting a running timer restarts it,
    // so repeated calls do not pile up.
    m_durationTick.start(int(std::ceil(toNextMinute * 1000)) + 20);
}

void MeetingDetailHeader::updateParticipants()
{
    // takeAt hands over the item but not the widget in it, so both are deleted here. The stretch
    // at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_participantsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The chips and the overflow label were deleted just above; these pointers must not outlive
    // them, as the accessors hand them out.
    m_chips.clear();
    m_overflow = nullptr;
    const std::vector<Participant>& people = m_meeting.participants;
    // Hidden when empty, so that the metadata column keeps no gap for the row.
    m_participants->setVisible(!people.empty());
    if (people.empty())
        return;
    // The loop above removed the icon as well, so it is made again with the chips.
    m_participantsLayout->addWidget(symbolLabel(QStringLiteral("person.2"), 13, m_participants));
    for (size_t i = 0; i < people.size() && i < visibleParticipants; ++i) {
        auto* chip = new ChipLabel(people[i].name, m_participants);
        chip->setObjectName(QStringLiteral("ParticipantChip"));
        m_participantsLayout->addWidget(chip);
        m_chips << chip;
    }
    // Seven people give five chips and "+2"; exactly five give no overflow label.
    if (people.size() > visibleParticipants) {
        m_overflow = ListPage::plainLabel(QStringLiteral("+%1").arg(people.size() - visibleParticipants), ListPage::font(11),
                                          m_participants);
        m_overflow->setObjectName(QStringLiteral("ParticipantOverflow"));
        m_overflow->setProperty("merivaneRole", QStringLiteral("secondary"));
        m_participantsLayout->addWidget(m_overflow);
    }
    m_participantsLayout->addStretch(1);
}

// isVisible() is already true when this event arrives, so updateInfo can start the tick here.
void MeetingDetailHeader::showEvent(QShowEvent* event)
{
    MeetingPartView::showEvent(event);
    // The duration of a meeting still running is as of this showing, and follows it from here.
    updateInfo();
}

void MeetingDetailHeader::hideEvent(QHideEvent* event)
{
    MeetingPartView::hideEvent(event);
    // Covers a minimised window too, which isVisible() still counts as visible.
    m_durationTick.stop();
}
