#pragma once
// Every user setting, kept in the library as "settings.json". Reading is
// lenient: a missing or null key takes its default; a wrongly typed one fails.
#include "LocalJSONCoding.h"
#include "Transcript.h"

#include <QSet>
#include <QStringList>
#include <optional>

struct AppSettings {
    enum class Theme { system, light, dark };

    TranscriptionLanguage transcriptionLanguage = TranscriptionLanguage::spanishChile;
    QString summaryLanguage = QStringLiteral("Español");
    QStringList internalJargon;
    QSet<QString> selectedCalendarIDs;
    bool hasCustomCalendarSelection = false;
    bool showEventsWithoutParticipants = true;
    bool showUpcomingInMenuBar = true;
    bool notifyBeforeMeetings = false;
    bool meetingRecommendationsEnabled = true;
    qint64 meetingRecommendationLeadMinutes = 2;
    QSet<QString> dismissedMeetingRecommendationIDs;
    bool automaticCallDetection = false;
    QSet<QString> mutedCallAppBundleIDs;
    bool launchAtLogin = false;
    bool pauseMusicWhenRecording = false;
    bool showLiveIndicator = true;
    std::optional<qint64> autoDeleteTranscriptDays;
    Theme theme = Theme::system;

    // A default-constructed value is the default settings.
    static AppSettings defaults() { return {}; }

    QJsonObject toJson() const;
    static AppSettings fromJson(const JsonReader& r);
    bool operator==(const AppSettings&) const = default;
};
MERIVANE_JSON_ENUM(AppSettings::Theme, {AppSettings::Theme::system, QStringLiteral("system")},
                   {AppSettings::Theme::light, QStringLiteral("light")},
                   {AppSettings::Theme::dark, QStringLiteral("dark")});
