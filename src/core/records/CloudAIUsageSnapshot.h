#pragma once
// The account's use of the cloud intelligence service in the current period, as
// the model publishes it.
#include "LocalJSONCoding.h"
#include "Timestamp.h"

struct CloudAIUsageSnapshot {
    qint64 minutesUsed = 0;
    qint64 minutesLimit = 0;
    Timestamp periodEnd;
    qint64 summaryRequests = 0;
    qint64 chatRequests = 0;
    // Strict; throws JsonError. Read with the service's wire rules (CloudAIService.cpp).
    static CloudAIUsageSnapshot fromJson(const JsonReader& r);
    bool operator==(const CloudAIUsageSnapshot&) const = default;
};
