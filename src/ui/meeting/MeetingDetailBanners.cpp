/*
 * Builds four banners once, hidden, and leaves it to one private refresh to choose which are shown
 * and what they say. That step reads a copy of the meeting together with the model's processing
 * and Citavo state, and runs at construction, on each new value of the meeting and on five model
 * signals. The three status banners exclude one another, while the Citavo banner is decided
 * separately. Buttons only call the model, and their effect comes back through those same signals
 * or a new meeting value. The booking dialog hands the chosen booking to the model, and tells it
 * to drop its offer unless the model itself closed the dialog.
 */
#include "MeetingDetailBanners.h"

#include "app/AppModel.h"
#include "kit/Icons.h"
#include "kit/ListPage.h"
#include "kit/MenuText.h"
#include "kit/SheetFrame.h"
#include "kit/ShellLook.h"
#include "kit/Spinner.h"
#include "kit/Style.h"
#include "kit/ViewKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {
// A padded row on a tinted rounded rectangle.
class Banner final : public QWidget {
public:
    Banner(QColor tint, double opacity, double radius, int padding, int spacing, Qt::Alignment alignment, QWidget* parent)
        : QWidget(parent)
        , m_tint(tint)
        , m_opacity(opacity)
        , m_radius(radius)
    {
        // The layout is installed on the banner itself, so widgets and layouts added later belong
        // to it. The alignment has to be stored before the first add(), which applies it to each
        // widget.
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(padding, padding, padding, padding);
        m_row->setSpacing(spacing);
        m_alignment = alignment;
    }
    // Alignment matters once a message wraps over several lines: AlignVCenter keeps an icon or
    // button at the middle of the row, AlignTop keeps it level with the title.
    void add(QWidget* w, int stretch = 0) { m_row->addWidget(w, stretch, m_alignment); }
    // Texts take the room the row leaves.
    void add(QLayout* l) { m_row->addLayout(l, 1); }
    void addStretch() { m_row->addStretch(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The opacity goes on a copy of the tint, so only the background is translucent; the child
        // labels and buttons paint themselves at full strength.
        QColor fill = m_tint;
        fill.setAlphaF(m_opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_tint;
    double m_opacity;
    double m_radius;
    Qt::Alignment m_alignment;
    QHBoxLayout* m_row;
};

QLabel* iconLabel(const QString& symbol, const QColor& color, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::tinted(symbol, color).pixmap(side, side));
    label->setFixedSize(side, side);
    return label;
}

QFont headline() { return ListPage::font(13, QFont::DemiBold); }
QFont caption() { return ListPage::font(10.5); }

QLabel* secondary(const QString& text, const QFont& font, QWidget* parent)
{
    QLabel* label = ListPage::plainLabel(text, font, parent);
    label->setProperty("merivaneRole", QStringLiteral("secondary"));
    // Long messages grow downwards instead of forcing the screen wider. A label that must stay on
    // one line has to turn this off again, as the percentage does.
    label->setWordWrap(true);
    return label;
}

// The column is returned without a parent and must be handed to Banner::add, which takes ownership
// of it. The labels are already children of their banner; the column only positions them.
QVBoxLayout* texts(int spacing, QLabel* first, QWidget* second)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    column->addWidget(first);
    column->addWidget(second);
    return column;
}
} // namespace

MeetingDetailBanners::MeetingDetailBanners(AppModel& model, const Meeting& meeting, QWidget* parent)
    : MeetingPartView(parent)
    , m_model(model)
    , m_meeting(meeting)
{
    setObjectName(QStringLiteral("MeetingDetailBanners"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(19);

    // Processing.
    auto* processing = new Banner(ShellLook::orange(), 0.1, 11, 14, 13, Qt::AlignVCenter, this);
    processing->setObjectName(QStringLiteral("ProcessingBanner"));
    processing->add(new Spinner(processing));
    m_stage = ListPage::plainLabel(QString(), headline(), processing);
    m_stage->setObjectName(QStringLiteral("ProcessingStage"));
    m_progress = new QProgressBar(processing);
    m_progress->setObjectName(QStringLiteral("ProcessingProgress"));
    // Thousandths of the whole, because the bar takes integers: refresh() turns a progress of 0.25
    // into 250.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(380);
    m_progress->setFixedHeight(6);
    auto* stageColumn = new QVBoxLayout;
    stageColumn->setSpacing(5);
    stageColumn->addWidget(m_stage);
    stageColumn->addWidget(m_progress);
    processing->add(stageColumn);
    m_percent = secondary(QString(), caption(), processing);
    m_percent->setWordWrap(false);
    m_percent->setObjectName(QStringLiteral("ProcessingPercent"));
    QFont digits = caption();
    digits.setStyleHint(QFont::Monospace);
    m_percent->setFont(digits);
    processing->add(m_percent);
    // The member is a plain QWidget because Banner exists only inside this source file, so
    // anything added to the row must go through the local variable.
    m_processing = processing;

    // Failed.
    auto* failed = new Banner(ShellLook::orange(), 0.09, 11, 14, 12, Qt::AlignVCenter, this);
    failed->setObjectName(QStringLiteral("FailedBanner"));
    failed->add(iconLabel(QStringLiteral("exclamationmark.triangle.fill"), ShellLook::orange(), 17, failed));
    m_failedMessage = secondary(QString(), caption(), failed);
    m_failedMessage->setObjectName(QStringLiteral("FailedMessage"));
    failed->add(texts(2, ListPage::plainLabel(QStringLiteral("El procesamiento necesita atención"), headline(), failed),
                      m_failedMessage));
    m_retry = new QPushButton(QStringLiteral("Reintentar"), failed);
    m_retry->setObjectName(QStringLiteral("RetryButton"));
    m_retry->setAutoDefault(false);
    Style::setButtonLook(m_retry, Style::ButtonLook::capsule);
    failed->add(m_retry);
    m_failed = failed;

    // Warning.
    auto* warning = new Banner(ShellLook::orange(), 0.08, 10, 13, 11, Qt::AlignTop, this);
    warning->setObjectName(QStringLiteral("WarningBanner"));
    warning->add(iconLabel(QStringLiteral("info.circle.fill"), ShellLook::orange(), 17, warning));
    m_warningMessage = secondary(QString(), caption(), warning);
    m_warningMessage->setObjectName(QStringLiteral("WarningMessage"));
    m_warningTitle = ListPage::plainLabel(warningTitleFor(meeting.status), headline(), warning);
    m_warningTitle->setObjectName(QStringLiteral("WarningTitle"));
    warning->add(texts(2, m_warningTitle, m_warningMessage));
    m_warning = warning;

    // Citavo.
    auto* citavo = new Banner(Style::blue(), 0.07, 10, 12, 12, Qt::AlignVCenter, this);
    citavo->setObjectName(QStringLiteral("CitavoBanner"));
    // Stays empty until refresh() picks the receipt or the offer icon. The fixed size keeps the
    // texts beside it from shifting when the icon changes.
    m_citavoIcon = new QLabel(citavo);
    m_citavoIcon->setFixedSize(17, 17);
    citavo->add(m_citavoIcon);
    m_citavoTitle = ListPage::plainLabel(QString(), ListPage::font(12.5, QFont::DemiBold), citavo);
    m_citavoTitle->setObjectName(QStringLiteral("CitavoTitle"));
    m_citavoDetail = secondary(QString(), caption(), citavo);
    m_citavoDetail->setObjectName(QStringLiteral("CitavoDetail"));
    citavo->add(texts(2, m_citavoTitle, m_citavoDetail));
    m_send = new QPushButton(citavo);
    m_send->setObjectName(QStringLiteral("CitavoSendButton"));
    m_send->setAutoDefault(false);
    Style::setButtonLook(m_send, Style::ButtonLook::capsule);
    citavo->add(m_send);
    m_citavo = citavo;

    // The explicit hide() keeps a banner from appearing along with its parent; from here on only
    // refresh() shows one. Hidden banners take no room in the layout, and the order of the list
    // puts the status banners above the Citavo one.
    for (QWidget* banner : {m_processing, m_failed, m_warning, m_citavo}) {
        banner->hide();
        layout->addWidget(banner);
    }

    // The id is read at the moment of the click, so the button acts on the meeting last given to
    // setMeeting().
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.processMeeting(m_meeting.id); });
    connect(m_send, &QPushButton::clicked, this, [this] { m_model.prepareCitavoSync(m_meeting.id); });
    // The braced list compiles only while the five signals have the same signature; one with other
    // parameters needs a connect of its own.
    for (auto signal : {&AppModel::processingMeetingIDChanged, &AppModel::processingStageChanged,
                        &AppModel::processingProgressChanged, &AppModel::citavoCredentialsConfiguredChanged,
                        &AppModel::citavoSyncingMeetingIDChanged})
        connect(&m_model, signal, this, &MeetingDetailBanners::refresh);
    // Must come last: refresh() uses the banners, labels and buttons built above without null
    // checks. The signals report later changes only, so this call gives the state at the start.
    refresh();
}

void MeetingDetailBanners::setMeeting(const Meeting& meeting)
{
    m_meeting = meeting;
    refresh();
}

MeetingDetailBanners::Status MeetingDetailBanners::statusFor(const std::optional<QUuid>& processingMeetingID,
                                                             const Meeting& meeting)
{
    // Checked first so that a meeting whose stored status is failed shows its progress, not the
    // failure and its retry button, while it is being processed. When another meeting is being
    // processed, the ids differ and the stored status decides.
    if (processingMeetingID && *processingMeetingID == meeting.id)
        return Status::processing;
    if (meeting.status == Meeting::Status::failed)
        return Status::failed;
    if (meeting.errorMessage)
        return Status::warning;
    return Status::none;
}

QString MeetingDetailBanners::warningTitleFor(Meeting::Status status)
{
    // A recording kept after an interruption, or with a system-audio problem, has
    // not been processed yet.
    return status == Meeting::Status::ready ? QStringLiteral("Reunión procesada con una advertencia")
                                            : QStringLiteral("Reunión grabada con una advertencia");
}

bool MeetingDetailBanners::showsCitavo(bool credentialsConfigured, const Meeting& meeting)
{
    return credentialsConfigured || meeting.citavoSync.has_value();
}

bool MeetingDetailBanners::hasSomethingToSend(const Meeting& meeting)
{
    // The summary may be absent, so it is tested before its text is read. Blank notes with no
    // summary give false, which keeps the send button disabled.
    const bool summary = meeting.summary && !meeting.summary->markdown.trimmed().isEmpty();
    return summary || !meeting.notes.trimmed().isEmpty();
}

QString MeetingDetailBanners::percentText(double progress)
{
    const double percent = progress * 100;
    // NaN, infinities and huge values become 0, since converting a double that does not fit the
    // integer type is undefined. Nothing is clamped to 100 here: 1.5 gives "150%" while the bar
    // stops at its end. Truncating keeps 0.999 at "99%".
    const qint64 whole = std::isfinite(percent) && std::fabs(percent) < 1e15 ? qint64(std::trunc(percent)) : 0;
    return QString::number(whole) + QLatin1Char('%');
}

// Asks for the banner's own hidden flag rather than isVisible(), which would also be false while
// the window or a parent is not on screen.
bool MeetingDetailBanners::isShowingCitavo() const { return !m_citavo->isHidden(); }

void MeetingDetailBanners::refresh()
{
    // Everything is worked out anew from the model and m_meeting, so the signals may arrive in any
    // order and any number of times.
    m_status = statusFor(m_model.processingMeetingID(), m_meeting);
    m_processing->setVisible(m_status == Status::processing);
    m_failed->setVisible(m_status == Status::failed);
    m_warning->setVisible(m_status == Status::warning);
    if (m_status == Status::processing) {
        const double progress = m_model.processingProgress();
        m_stage->setText(m_model.processingStage());
        // The finite test comes before the clamp because std::clamp lets NaN through, and
        // converting that to int is undefined. So NaN gives 0, -0.2 gives 0 and 1.7 gives 1000.
        m_progress->setValue(int(std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0) * 1000));
        m_percent->setText(percentText(progress));
    }
    // The stock sentence stands in only for a missing message; a stored empty one is shown as it
    // is.
    if (m_status == Status::failed)
        m_failedMessage->setText(m_meeting.errorMessage.value_or(QStringLiteral("No se pudo procesar la reunión.")));
    if (m_status == Status::warning) {
        m_warningTitle->setText(warningTitleFor(m_meeting.status));
        m_warningMessage->setText(m_meeting.errorMessage.value_or(QString()));
    }

    const bool citavo = showsCitavo(m_model.citavoCredentialsConfigured(), m_meeting);
    m_citavo->setVisible(citavo);
    // Without a banner the strip takes no place, nor the column's spacing around it.
    setHidden(m_status == Status::none && !citavo);
    // The labels of a hidden Citavo banner keep their old texts, which is harmless because they
    // are filled again before it is next shown.
    if (!citavo)
        return;
    // A receipt takes precedence over the offer whether or not credentials are configured, and
    // leaves nothing to press.
    if (const auto& receipt = m_meeting.citavoSync) {
        m_citavoIcon->setPixmap(Icons::tinted(QStringLiteral("checkmark.circle.fill"), ShellLook::green()).pixmap(17, 17));
        m_citavoTitle->setText(QStringLiteral("Guardado en Citavo"));
        m_citavoDetail->setText(receipt->bookingTitle + QStringLiteral(" \u00B7 ")
                                + ViewDates::abbreviatedDateTime(receipt->syncedAt));
        m_send->hide();
        return;
    }
    m_citavoIcon->setPixmap(Icons::tinted(QStringLiteral("arrow.up.right.circle"), Style::blue()).pixmap(17, 17));
    m_citavoTitle->setText(QStringLiteral("Citavo CRM"));
    m_citavoDetail->setText(QStringLiteral("Guarda el resultado comercial sin enviar el audio."));
    // One sync at a time for all meetings: if this meeting is syncing the button reads
    // "Buscando…", if another is it keeps "Enviar resumen", and in both cases it is disabled. With
    // none running, it is enabled when there is something to send.
    const std::optional<QUuid>& syncing = m_model.citavoSyncingMeetingID();
    m_send->setText(syncing && *syncing == m_meeting.id ? QStringLiteral("Buscando\u2026") : QStringLiteral("Enviar resumen"));
    m_send->setEnabled(!syncing && hasSomethingToSend(m_meeting));
    // Undoes the hide() of the receipt branch, in case a later value of the meeting has no
    // receipt.
    m_send->show();
}

// ---- BookingChooser ---------------------------------------------------------------------------

BookingChooser::BookingChooser(AppModel& model, const QUuid& meetingID, const std::vector<CitavoBooking>& bookings,
                               QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("BookingChooser"));
    setWindowTitle(QStringLiteral("Citavo"));
    Kit::SheetFrame frame(this, QStringLiteral("¿A qué reunión de Citavo corresponde?"),
                          QStringLiteral("Se enviarán el resumen, el resultado, las objeciones y el próximo paso. "
                                         "El audio y la transcripción completa permanecen en este equipo."));
    frame.body()->setSpacing(8);
    for (const CitavoBooking& booking : bookings) {
        auto* button = new QPushButton(this);
        // A button shows its text as it is; only "&" would be read as a shortcut mark.
        button->setText(literalMenuText(bookingLabel(booking)));
        button->setObjectName(QStringLiteral("BookingButton"));
        // The buttons share one object name, so this property is what tells their bookings apart.
        button->setProperty("bookingUID", booking.uid);
        // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter
        // could pick a booking nobody chose.
        button->setAutoDefault(false);
        Style::setButtonLook(button, Style::ButtonLook::capsule);
        frame.body()->addWidget(button);
        m_buttons << button;
        // The id and the booking are captured by value, because the constructor's references may
        // be gone by the time of the click.
        connect(button, &QPushButton::clicked, this, [this, meetingID, booking] {
            // The booking is handed over before accept(), which emits finished() and so makes the
            // handler below clear the model's offer.
            m_model.syncMeetingToCitavo(meetingID, booking);
            accept();
        });
    }
    m_cancel = frame.addButton(QStringLiteral("Cancelar"), Style::ButtonLook::capsule);
    m_cancel->setObjectName(QStringLiteral("BookingCancel"));
    setMinimumWidth(420);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Cancelling, Escape, the window's close button and a chosen booking all end in finished(), so
    // one handler covers them.
    connect(this, &QDialog::finished, this, [this] {
        if (m_closingForModel)
            return;
        m_model.clearPendingCitavoOffer();
    });
}

QString BookingChooser::bookingLabel(const CitavoBooking& booking)
{
    // The title is returned unescaped; whoever puts the label on a button must pass it through
    // literalMenuText, as the constructor does.
    return booking.title + QStringLiteral(" \u00B7 ") + ViewDates::abbreviatedDateTime(booking.startsAt);
}

void BookingChooser::closeForModel()
{
    // Set before done(), which emits finished() during the call; the other way round, the handler
    // would clear the model's offer. The flag is not reset, so a chooser closed this way should
    // not be reused for another offer.
    m_closingForModel = true;
    done(QDialog::Rejected);
}
