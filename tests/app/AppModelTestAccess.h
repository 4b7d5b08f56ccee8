/*
 * Forwards each call to the model's function of the same name, with no check or logic of its own.
 * Most calls set one value, so a test that needs a consistent state has to set the related values
 * itself. recoverInterruptedMeetings() differs: it runs an operation of the model on the caller's
 * list and returns its answer.
 */
#pragma once
// Stages the model's own state for a test or a benchmark (a recording running, a
// job in progress, a library already read), which views only read and the model's
// operations write.
#include "app/AppModel.h"

// Holds nothing but the reference, so one can be made for a single call, and several may serve the
// same model.
class AppModelTestAccess {
public:
    explicit AppModelTestAccess(AppModel& model) : m_model(model) {}
    void setMeetings(const std::vector<Meeting>& value) { m_model.setMeetings(value); }
    void setFolders(const std::vector<MeetingFolder>& value) { m_model.setFolders(value); }
    void setTemplates(const std::vector<NoteTemplate>& value) { m_model.setTemplates(value); }
    void setSalesPlaybooks(const std::vector<SalesPlaybook>& value) { m_model.setSalesPlaybooks(value); }
    void setChatThreads(const std::vector<ChatThread>& value) { m_model.setChatThreads(value); }
    void setCalendarEvents(const std::vector<CalendarEventSnapshot>& value) { m_model.setCalendarEvents(value); }
    void setCalendarOptions(const std::vector<CalendarOption>& value) { m_model.setCalendarOptions(value); }
    void setRecommendedEvent(const std::optional<CalendarEventSnapshot>& value) { m_model.setRecommendedEvent(value); }
    void setGoogleOAuthConfigured(bool value) { m_model.setGoogleOAuthConfigured(value); }
    void setGoogleOAuthConnected(bool value) { m_model.setGoogleOAuthConnected(value); }
    void setIsGoogleOAuthConnecting(bool value) { m_model.setIsGoogleOAuthConnecting(value); }
    void setAiUsage(const std::optional<CloudAIUsageSnapshot>& value) { m_model.setAiUsage(value); }
    void setCitavoAccount(const std::optional<CitavoAccount>& value) { m_model.setCitavoAccount(value); }
    void setCitavoCredentialsConfigured(bool value) { m_model.setCitavoCredentialsConfigured(value); }
    void setIsCitavoConnecting(bool value) { m_model.setIsCitavoConnecting(value); }
    void setCitavoSyncingMeetingID(const std::optional<QUuid>& value) { m_model.setCitavoSyncingMeetingID(value); }
    // RecordingToolbarButton reads this flag together with the paused flag and the start time. A
    // recording staged without setRecordingStartedAt() leaves its clock with whatever start the
    // model already had.
    void setIsRecording(bool value) { m_model.setIsRecording(value); }
    void setIsPaused(bool value) { m_model.setIsPaused(value); }
    void setRecordingStartedAt(const std::optional<Timestamp>& value) { m_model.setRecordingStartedAt(value); }
    // The meeting, the stage and the progress are separate values: clearing the id with nullopt
    // here passes nothing on for the other two.
    void setProcessingMeetingID(const std::optional<QUuid>& value) { m_model.setProcessingMeetingID(value); }
    void setProcessingStage(const QString& value) { m_model.setProcessingStage(value); }
    void setProcessingProgress(double value) { m_model.setProcessingProgress(value); }
    void setIsChatResponding(bool value) { m_model.setIsChatResponding(value); }
    void setSalesIntelligenceMeetingID(const std::optional<QUuid>& value) { m_model.setSalesIntelligenceMeetingID(value); }
    void setSalesIntelligenceStage(const QString& value) { m_model.setSalesIntelligenceStage(value); }
    // The start-up repair of meetings an earlier run left half-done, on meetings as read.
    bool recoverInterruptedMeetings(std::vector<Meeting>& read) { return m_model.recoverInterruptedMeetings(read); }

private:
    // Not owned: the model must outlive this object.
    AppModel& m_model;
};
