/*
 * Turns the settings into a JSON object and back. The two functions are tied together only by
 * their key strings, which each spells out for itself, so a key has to read the same in both.
 */
#include "AppSettings.h"

// A new field needs a line here and one in fromJson(); with either missing, a changed value comes
// back from a round trip as the default. Renaming a key has the same effect on settings already
// stored under the old one.
QJsonObject AppSettings::toJson() const
{
    return JsonWriter()
        .set("transcriptionLanguage", transcriptionLanguage)
        .set("summaryLanguage", summaryLanguage)
        .set("internalJargon", internalJargon)
        .set("selectedCalendarIDs", selectedCalendarIDs)
        .set("hasCustomCalendarSelection", hasCustomCalendarSelection)
        .set("showEventsWithoutParticipants", showEventsWithoutParticipants)
        .set("showUpcomingInMenuBar", showUpcomingInMenuBar)
        .set("notifyBeforeMeetings", notifyBeforeMeetings)
        .set("meetingRecommendationsEnabled", meetingRecommendationsEnabled)
        .set("meetingRecommendationLeadMinutes", meetingRecommendationLeadMinutes)
        .set("dismissedMeetingRecommendationIDs", dismissedMeetingRecommendationIDs)
        .set("automaticCallDetection", automaticCallDetection)
        .set("mutedCallAppBundleIDs", mutedCallAppBundleIDs)
        .set("launchAtLogin", launchAtLogin)
        .set("pauseMusicWhenRecording", pauseMusicWhenRecording)
        .set("showLiveIndicator", showLiveIndicator)
        .set("autoDeleteTranscriptDays", autoDeleteTranscriptDays)
        .set("theme", theme);
}

AppSettings AppSettings::fromJson(const JsonReader& r)
{
    // The fallbacks come from a default-constructed value, so the initialisers in the struct are
    // the one place where defaults are set. Without a "meetingRecommendationLeadMinutes" key, for
    // instance, d holds 2 and s gets 2.
    const AppSettings d;
    AppSettings s;
    s.transcriptionLanguage = r.value("transcriptionLanguage", d.transcriptionLanguage);
    s.summaryLanguage = r.value("summaryLanguage", d.summaryLanguage);
    s.internalJargon = r.value("internalJargon", d.internalJargon);
    s.selectedCalendarIDs = r.value("selectedCalendarIDs", d.selectedCalendarIDs);
    s.hasCustomCalendarSelection = r.value("hasCustomCalendarSelection", d.hasCustomCalendarSelection);
    s.showEventsWithoutParticipants = r.value("showEventsWithoutParticipants", d.showEventsWithoutParticipants);
    s.showUpcomingInMenuBar = r.value("showUpcomingInMenuBar", d.showUpcomingInMenuBar);
    s.notifyBeforeMeetings = r.value("notifyBeforeMeetings", d.notifyBeforeMeetings);
    s.meetingRecommendationsEnabled = r.value("meetingRecommendationsEnabled", d.meetingRecommendationsEnabled);
    s.meetingRecommendationLeadMinutes = r.value("meetingRecommendationLeadMinutes", d.meetingRecommendationLeadMinutes);
    s.dismissedMeetingRecommendationIDs = r.value("dismissedMeetingRecommendationIDs", d.dismissedMeetingRecommendationIDs);
    s.automaticCallDetection = r.value("automaticCallDetection", d.automaticCallDetection);
    s.mutedCallAppBundleIDs = r.value("mutedCallAppBundleIDs", d.mutedCallAppBundleIDs);
    s.launchAtLogin = r.value("launchAtLogin", d.launchAtLogin);
    s.pauseMusicWhenRecording = r.value("pauseMusicWhenRecording", d.pauseMusicWhenRecording);
    s.showLiveIndicator = r.value("showLiveIndicator", d.showLiveIndicator);
    // Read without a fallback from d, because the default is to have no value: a missing key
    // leaves the optional empty, which stays distinct from a stored 0.
    s.autoDeleteTranscriptDays = r.optional<qint64>("autoDeleteTranscriptDays");
    s.theme = r.value("theme", d.theme);
    return s;
}
