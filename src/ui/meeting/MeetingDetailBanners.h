#pragma once
// The banners of the meeting detail screen, between the metadata and the tab bar:
// at most one status banner (processing, failed, warning) and, apart from it, the
// Citavo banner with its offer or receipt; and the booking chooser the screen opens
// while the model offers bookings for its meeting.
#include "MeetingDetailContext.h"
#include "records/CitavoModels.h"

#include <QDialog>
#include <optional>
#include <vector>

class AppModel;
class QLabel;
class QProgressBar;
class QPushButton;

class MeetingDetailBanners : public MeetingPartView {
    Q_OBJECT
public:
    enum class Status { none, processing, failed, warning };

    MeetingDetailBanners(AppModel& model, const Meeting& meeting, QWidget* parent = nullptr);
    void setMeeting(const Meeting& meeting) override;

    // The one status banner for a meeting: its processing first, then a failure,
    // then any stored message (the empty one included).
    static Status statusFor(const std::optional<QUuid>& processingMeetingID, const Meeting& meeting);
    // Shown while a key is stored, or for good once the meeting was handed off.
    static bool showsCitavo(bool credentialsConfigured, const Meeting& meeting);
    // A summary or notes with more than white space.
    static bool hasSomethingToSend(const Meeting& meeting);
    // The progress as a whole percentage, truncated: 0.456 gives "45%".
    static QString percentText(double progress);

    Status status() const { return m_status; }
    bool isShowingCitavo() const;
    QWidget* processingBanner() const { return m_processing; }
    QWidget* failedBanner() const { return m_failed; }
    QWidget* warningBanner() const { return m_warning; }
    QWidget* citavoBanner() const { return m_citavo; }
    QLabel* stageLabel() const { return m_stage; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* failedMessage() const { return m_failedMessage; }
    QLabel* warningTitle() const { return m_warningTitle; }
    QLabel* warningMessage() const { return m_warningMessage; }
    // The warning's headline: it says processed only of a processed meeting.
    static QString warningTitleFor(Meeting::Status status);
    QLabel* citavoTitle() const { return m_citavoTitle; }
    QLabel* citavoDetail() const { return m_citavoDetail; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* citavoButton() const { return m_send; }

private:
    void refresh();

    AppModel& m_model;
    Meeting m_meeting;
    Status m_status = Status::none;
    QWidget* m_processing = nullptr;
    QWidget* m_failed = nullptr;
    QWidget* m_warning = nullptr;
    QWidget* m_citavo = nullptr;
    QLabel* m_stage = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_failedMessage = nullptr;
    QLabel* m_warningTitle = nullptr;
    QLabel* m_warningMessage = nullptr;
    QLabel* m_citavoIcon = nullptr;
    QLabel* m_citavoTitle = nullptr;
    QLabel* m_citavoDetail = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_send = nullptr;
};

// "¿A qué reunión de Citavo corresponde?": a button per booking and "Cancelar".
// Every way of closing it without the model closing it clears the model's offer.
class BookingChooser : public QDialog {
    Q_OBJECT
public:
    BookingChooser(AppModel& model, const QUuid& meetingID, const std::vector<CitavoBooking>& bookings,
                   QWidget* parent = nullptr);

    // The label of a booking's button: "title · date, time".
    static QString bookingLabel(const CitavoBooking& booking);
    QList<QPushButton*> bookingButtons() const { return m_buttons; }
    QPushButton* cancelButton() const { return m_cancel; }
    // Closes it because the model no longer offers bookings: nothing is cleared.
    void closeForModel();

private:
    AppModel& m_model;
    QList<QPushButton*> m_buttons;
    QPushButton* m_cancel = nullptr;
    bool m_closingForModel = false;
};
