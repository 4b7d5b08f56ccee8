#pragma once
// CalendarStore on Evolution Data Server (libecal): the calendars the desktop
// synchronises, local ones and those of online accounts.
//
// Full access means the source registry could be opened on the session bus. It is
// denied when there is no session bus, when the registry service is not installed
// (unknown name, or activation fails) or when the bus refuses the call (a sandbox
// that may not talk to it). Any other failure is reported as the store's error.
//
// Every call is asynchronous and completes in the GLib main context, which Qt's event
// loop dispatches on Linux. Opened calendars are kept for later reads; a calendar that
// cannot be opened is skipped and tried again next time.
#include "CalendarStore.h"

#include <chrono>
#include <memory>

class EdsCalendarStore final : public CalendarStore {
public:
    // Changes arriving within this time of the first one are reported together.
    static constexpr std::chrono::milliseconds changeCoalescing{300};

    EdsCalendarStore();
    ~EdsCalendarStore() override;
    EdsCalendarStore(const EdsCalendarStore&) = delete;
    EdsCalendarStore& operator=(const EdsCalendarStore&) = delete;

    CalendarAuthorizationStatus authorizationStatus() const override;
    QCoro::Task<Expected<bool, CalendarStoreError>> requestFullAccess() override;
    QCoro::Task<bool> hasFullAccess() override;
    QCoro::Task<std::vector<CalendarStoreCalendar>> calendars() override;
    QCoro::Task<std::vector<CalendarStoreEvent>> events(Timestamp from, Timestamp through,
                                                        std::vector<QString> calendarIdentifiers) override;
    void setChangeHandler(std::function<void()> handler) override;

    struct State; // shared with the calls in flight, which may outlive the store

private:
    std::shared_ptr<State> m_state;
};
