/*
 * Builds the bar's controls once, then keeps them in step with the model. Clicks go to AppModel;
 * its three recording signals come back to refresh(), which picks the visible page, feeds the
 * clock and swaps the pause symbol. A change of appearance takes the other path, through
 * changeEvent(), and redraws the icons. The pause icon is set on both paths, so both must choose
 * its symbol by the same rule.
 */
#include "WorkspaceTopBar.h"

#include "app/AppModel.h"
#include "kit/ElapsedClock.h"
#include "kit/ShellLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>

namespace {

// The red capsule behind the running recording's controls.
class RecordingCapsule final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = ShellLook::red();
        fill.setAlphaF(0.09);
        QColor stroke = ShellLook::red();
        stroke.setAlphaF(0.16);
        // The half-pixel inset keeps the outline inside the widget. A capsule 30 high gives a
        // rectangle 29 high and a corner radius of 14.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(stroke, 0.7));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The dot.
        p.setPen(Qt::NoPen);
        p.setBrush(ShellLook::red());
        // Centred by its height of 7: in a capsule 30 high its top is at 11.5.
        p.drawEllipse(QRectF(10, height() / 2.0 - 3.5, 7, 7));
    }
};

} // namespace

// ---- RecordingToolbarButton ---------------------------------------------------------------------

RecordingToolbarButton::RecordingToolbarButton(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // The start key (Ctrl+Shift+R) belongs to the "Reunión" command, which starts a
    // recording with no event too; a second owner of the key would make it ambiguous.
    m_newNote = new QPushButton(QStringLiteral("Nueva nota"), this);
    m_newNote->setToolTip(QStringLiteral("Nueva nota (Ctrl+Shift+R)"));
    Style::setButtonLook(m_newNote, Style::ButtonLook::capsule);
    connect(m_newNote, &QPushButton::clicked, this, [this] { m_model.startRecording(std::nullopt); });
    m_stack->addWidget(m_newNote);

    m_capsule = new RecordingCapsule(this);
    m_capsule->setFixedHeight(30);
    auto* row = new QHBoxLayout(m_capsule);
    // The left margin clears the painted dot: 10 before it, 7 for its width and 8 of gap put the
    // clock at x = 25. It must follow the ellipse in paintEvent().
    row->setContentsMargins(10 + 7 + 8, 0, 10, 0);
    row->setSpacing(8);
    m_clock = new ElapsedClock(m_capsule);
    m_clock->setFont(ShellLook::font(11.5, QFont::Medium));
    m_clock->setMinimumClockWidth(44);
    m_pause = new QToolButton(m_capsule);
    m_stop = new QToolButton(m_capsule);
    m_stop->setToolTip(QStringLiteral("Detener y procesar"));
    for (QToolButton* b : {m_pause, m_stop}) {
        b->setAutoRaise(true);
        b->setIconSize(QSize(12, 12));
        b->setFixedSize(22, 22);
    }
    connect(m_pause, &QToolButton::clicked, this, [this] { m_model.togglePause(); });
    connect(m_stop, &QToolButton::clicked, this, [this] { m_model.stopRecording(); });
    row->addWidget(m_clock);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    // The stack gives its page the whole area, so the holder is what lets the capsule keep its own
    // height, centred.
    auto* holder = new QWidget(this);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(m_capsule, 0, Qt::AlignVCenter);
    m_stack->addWidget(holder);

    // The order in which these arrive does not matter, since refresh() reads the whole state again
    // each time.
    for (auto signal : {&AppModel::isRecordingChanged, &AppModel::isPausedChanged, &AppModel::recordingStartedAtChanged})
        connect(&m_model, signal, this, &RecordingToolbarButton::refresh);
    restyle();
    refresh();
}

QString RecordingToolbarButton::clockText() const
{
    return m_clock->text();
}

void RecordingToolbarButton::refresh()
{
    const bool recording = m_model.isRecording();
    // The indices follow the order of the addWidget() calls in the constructor: 0 is the button, 1
    // the capsule's holder.
    m_stack->setCurrentIndex(recording ? 1 : 0);
    // The clock ticks by itself while the capsule is seen.
    m_clock->setStart(recording ? m_model.recordingStartedAt() : std::nullopt);
    // The pause button is out of sight while idle, so its look waits for the next recording.
    if (!recording)
        return;
    const bool paused = m_model.isPaused();
    // m_shownPaused starts empty, which equals neither true nor false, so the first recording sets
    // the icon and the tooltip; later only a change does.
    if (m_shownPaused == paused)
        return;
    m_shownPaused = paused;
    m_pause->setIcon(ShellLook::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    m_pause->setToolTip(paused ? QStringLiteral("Reanudar") : QStringLiteral("Pausar"));
}

void RecordingToolbarButton::restyle()
{
    m_styledDark = ShellLook::isDark();
    m_newNote->setIcon(ShellLook::icon(QStringLiteral("plus")));
    m_stop->setIcon(ShellLook::icon(QStringLiteral("stop.fill")));
    // Set here because refresh() returns early while the paused state is unchanged and would keep
    // the icon drawn for the old appearance.
    m_pause->setIcon(ShellLook::icon(m_model.isPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    ShellLook::setTextColor(m_clock, ShellLook::palette().text);
}

void RecordingToolbarButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        restyle();
}

// ---- WorkspaceTopBar ----------------------------------------------------------------------------

WorkspaceTopBar::WorkspaceTopBar(AppModel& model, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    // Takes the spare width, which pushes both controls to the right.
    row->addStretch(1);
    m_import = new QPushButton(QStringLiteral("Importar"), this);
    m_import->setToolTip(QStringLiteral("Importar una grabación de audio"));
    m_import->setIcon(ShellLook::icon(QStringLiteral("square.and.arrow.down")));
    Style::setButtonLook(m_import, Style::ButtonLook::capsule);
    // Holds the model by reference, so the model must outlive the bar.
    connect(m_import, &QPushButton::clicked, this, [&model] { model.importAudio(); });
    row->addWidget(m_import, 0, Qt::AlignVCenter);
    m_recording = new RecordingToolbarButton(model, this);
    row->addWidget(m_recording, 0, Qt::AlignVCenter);
}

void WorkspaceTopBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ShellLook::appearanceChanged(event, m_styledDark))
        m_import->setIcon(ShellLook::icon(QStringLiteral("square.and.arrow.down")));
}
