/*
 * Gives the time from the source set with setOverride, or the system's time while none is set; one
 * mutex guards that source.
 */
#include "Clock.h"

#include <mutex>

namespace {
std::mutex clockMutex;
std::function<Timestamp()>& clockOverride()
{
    static std::function<Timestamp()> f;
    return f;
}
} // namespace

Timestamp Clock::now()
{
    {
        std::lock_guard lock(clockMutex);
        // The source runs with the mutex held, so it must not call Clock itself.
        if (clockOverride())
            return clockOverride()();
    }
    return Timestamp::systemNow();
}

void Clock::setOverride(std::function<Timestamp()> source)
{
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(source);
}

ScopedClock::ScopedClock(Timestamp fixed) { Clock::setOverride([fixed] { return fixed; }); }
ScopedClock::ScopedClock(std::function<Timestamp()> source) { Clock::setOverride(std::move(source)); }
// Goes back to the system clock, not to an earlier override.
ScopedClock::~ScopedClock() { Clock::setOverride({}); }
