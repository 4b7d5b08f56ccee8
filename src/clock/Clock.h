#pragma once
// The application's "now": the system's time, or the time a test sets in its
// place so that time-dependent results are exact. The model, the services and the
// views read it; the core takes its time from them and keeps no clock of its own.
#include "records/Timestamp.h"

#include <functional>

class Clock {
public:
    static Timestamp now();
    static void setOverride(std::function<Timestamp()> source); // empty = system clock
};

// Sets a fixed (or moving) time for the life of a test scope.
class ScopedClock {
public:
    explicit ScopedClock(Timestamp fixed);
    explicit ScopedClock(std::function<Timestamp()> source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};
