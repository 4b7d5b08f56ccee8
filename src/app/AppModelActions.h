#pragma once
// What the application delegate needs of the application model. The model
// implements it; the delegate holds it weakly.
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AppModelActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AppModelActions() override = default;

    virtual bool isRecording() const = 0;
    // From a start request until the recorder has started or the start has failed;
    // recordingStartSettled() is emitted when it ends.
    virtual bool isRecordingStarting() const { return false; }
    // Stops and saves the running recording; never fails (problems are shown by the model).
    virtual QCoro::Task<> finishRecording(bool processAfterStopping) = 0;
    virtual void handleMeetingNotificationAction(const QString& actionIdentifier, const std::optional<QString>& eventID,
                                                 const std::optional<QString>& title) = 0;

signals:
    void recordingStartSettled();
};
