// GLib headers come first: Qt's keyword macros would clash with their member names.
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "EdsCalendarStore.h"

#include <QColor>
#include <QDateTime>
#include <QTimeZone>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <coroutine>
#include <map>
#include <set>

namespace {

// ---- small GLib ownership helpers ----------------------------------------------------------
template <typename T>
class GRef {
public:
    GRef() = default;
    // Takes over a reference the caller already owns, as GLib functions that return a new object
    // hand it out. Using it on a borrowed pointer would release a reference that belongs to
    // someone else.
    static GRef adopt(T* p)
    {
        GRef r;
        r.m_p = p;
        return r;
    }
    // For borrowed pointers, such as list elements or callback arguments: adds a reference of its
    // own, which the destructor gives back. Null stays null.
    static GRef ref(T* p) { return adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
    GRef(const GRef& o) : m_p(o.m_p ? static_cast<T*>(g_object_ref(o.m_p)) : nullptr) {}
    GRef(GRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    // Taking the argument by value serves copy and move alike: the old pointer leaves in o and is
    // released when o goes, so assigning an object to itself is harmless too.
    GRef& operator=(GRef o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~GRef()
    {
        if (m_p)
            g_object_unref(m_p);
    }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Owns the GError a GLib call may set. GLib wants the pointer to be null before a call, so each
// call gets a holder of its own.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    GError** out() { return &error; }
    QString message() const
    {
        if (!error)
            return {};
        // Cuts the "GDBus.Error:...:" prefix off in place, which leaves the readable part. Domain
        // and code stay as they are, so isDenial() gives the same answer before and after.
        g_dbus_error_strip_remote_error(error);
        return QString::fromUtf8(error->message);
    }
};

QString text(const gchar* s) { return s ? QString::fromUtf8(s) : QString(); }
// For functions that return a newly allocated string: copies it and frees the original. Strings
// that still belong to their object go through text() instead.
QString takeText(gchar* s)
{
    QString t = text(s);
    g_free(s);
    return t;
}

// Awaits one GLib asynchronous call; the coroutine resumes in the main context with the
// call's result, which the caller hands to the matching _finish function.
class GAsyncCall {
public:
    using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
    explicit GAsyncCall(Start start) : m_start(std::move(start)) {}
    bool await_ready() const noexcept { return false; }
    // The address of this object travels through GLib as user data. It stays valid because the
    // awaiter lives in the suspended coroutine's frame until the call is done. The waiter is
    // stored before the start so that done() finds it.
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_waiter = waiter;
        m_start(&GAsyncCall::done, this);
    }
    GRef<GAsyncResult> await_resume() { return std::move(m_result); }

private:
    static void done(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<GAsyncCall*>(data);
        // GLib lends the result only for the length of the callback, while the coroutine may use
        // it for longer, hence a reference of its own.
        self->m_result = GRef<GAsyncResult>::ref(result);
        // Must stay the last statement: the resumed coroutine can run on and destroy this awaiter
        // before resume() returns, so self must not be touched afterwards.
        self->m_waiter.resume();
    }
    Start m_start;
    std::coroutine_handle<> m_waiter;
    GRef<GAsyncResult> m_result;
};

const char* const registryServiceName = "org.gnome.evolution.dataserver.Sources5";

// Tells "there is no calendar service here, or it may not be used" from a real failure.
// openRegistry() turns the first into the status denied and a plain false, the second into a
// CalendarStoreError. Errors of another domain, a cancelled call among them, are not denials.
bool isDenial(const GError* error)
{
    if (!error || error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        return true;
    default:
        return false;
    }
}

// ---- accounts and colours ----------------------------------------------------------------------
QString backendName(ESource* source, const char* extension)
{
    // The extension is tested first because e_source_get_extension() creates a missing one, which
    // would make the source look like something it is not. A null source is allowed, so describe()
    // can pass on a missing parent.
    if (!source || !e_source_has_extension(source, extension))
        return {};
    return text(e_source_backend_get_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source, extension))));
}

// An unknown or empty backend name ends as other, so a calendar with a new kind of backend is
// still listed.
CalendarSourceType sourceType(const QString& calendarBackend)
{
    if (calendarBackend == u"local")
        return CalendarSourceType::local;
    if (calendarBackend == u"caldav" || calendarBackend == u"google")
        return CalendarSourceType::calDAV;
    if (calendarBackend == u"ews" || calendarBackend == u"microsoft365" || calendarBackend == u"mapi")
        return CalendarSourceType::exchange;
    if (calendarBackend == u"webcal")
        return CalendarSourceType::subscribed;
    if (calendarBackend == u"contacts")
        return CalendarSourceType::birthdays;
    return CalendarSourceType::other;
}

// Colours are written as "#rgb", "#rrggbb" and the like, a colour name, or CSS
// "rgb(r,g,b)" / "rgba(r,g,b,a)" with numbers or percentages.
std::optional<CalendarColor> parseColor(const QString& spec)
{
    static const QRegularExpression css(
        QStringLiteral(R"(^\s*rgba?\(\s*([\d.]+%?)\s*,\s*([\d.]+%?)\s*,\s*([\d.]+%?)\s*(?:,\s*[\d.]+%?\s*)?\)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = css.match(spec); m.hasMatch()) {
        CalendarColor c;
        double* out[] = {&c.red, &c.green, &c.blue};
        // A percentage is divided by 100 and a plain number by 255, then clamped: "rgb(50%, 0,
        // 300)" gives 0.5, 0 and, from 300 / 255 = 1.18, 1. One unreadable part discards the whole
        // colour.
        for (int i = 0; i < 3; ++i) {
            QString part = m.captured(i + 1);
            bool ok = false;
            double v;
            if (part.endsWith(u'%')) {
                part.chop(1);
                v = part.toDouble(&ok) / 100.0;
            } else {
                v = part.toDouble(&ok) / 255.0;
            }
            if (!ok)
                return std::nullopt;
            *out[i] = std::clamp(v, 0.0, 1.0);
        }
        return c;
    }
    const QColor color(spec.trimmed());
    if (!color.isValid())
        return std::nullopt;
    const QColor rgb = color.toRgb();
    return CalendarColor{rgb.redF(), rgb.greenF(), rgb.blueF()};
}

// ---- iCalendar helpers -----------------------------------------------------------------------------
ICalTimezone* resolveZone(const gchar* tzid, gpointer clientData, GCancellable*, GError**)
{
    // Null means "not found", and callers then keep their default zone. The returned zone is
    // borrowed and must not be released by the caller. The signature is the one
    // e_cal_recur_generate_instances_sync() expects, so the same lookup serves the general
    // expansion.
    if (!tzid || !*tzid)
        return nullptr;
    if (g_strcmp0(tzid, "UTC") == 0)
        return i_cal_timezone_get_utc_timezone();
    // The calendar's own definition goes before a built-in zone with the same identifier, as the
    // events were written against it. The lookup reads only the client's cache; readCalendar()
    // fills that beforehand.
    if (clientData)
        if (ICalTimezone* zone = e_timezone_cache_get_timezone(E_TIMEZONE_CACHE(clientData), tzid))
            return zone;
    // Tries the argument first as a full libical identifier and then, in the last line, as a plain
    // location name such as "Europe/Berlin".
    if (ICalTimezone* zone = i_cal_timezone_get_builtin_timezone_from_tzid(tzid))
        return zone;
    return i_cal_timezone_get_builtin_timezone(tzid);
}

QString parameterText(ICalProperty* prop, ICalParameterKind kind, const gchar* (*get)(const ICalParameter*))
{
    // The getter returns text that belongs to the parameter, so it is copied into a QString before
    // param is released on return.
    GRef<ICalParameter> param = GRef<ICalParameter>::adopt(i_cal_property_get_first_parameter(prop, kind));
    return param ? text(get(param.get())) : QString();
}

struct PropertyTime {
    time_t unix = 0;
    bool isDate = false;
};

// The time of a DTSTART, DTEND or RECURRENCE-ID property, its TZID resolved through the
// calendar's own time zones; floating times are in the default zone.
std::optional<PropertyTime> propertyTime(ICalComponent* comp, ICalPropertyKind kind, ECalClient* client,
                                         ICalTimezone* defaultZone)
{
    GRef<ICalProperty> prop = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, kind));
    if (!prop)
        return std::nullopt;
    GRef<ICalTime> value;
    // libical has a getter of its own for each property kind, so a new kind needs a case here; any
    // other yields no time.
    switch (kind) {
    case I_CAL_DTSTART_PROPERTY: value = GRef<ICalTime>::adopt(i_cal_property_get_dtstart(prop.get())); break;
    case I_CAL_DTEND_PROPERTY: value = GRef<ICalTime>::adopt(i_cal_property_get_dtend(prop.get())); break;
    case I_CAL_RECURRENCEID_PROPERTY:
        value = GRef<ICalTime>::adopt(i_cal_property_get_recurrenceid(prop.get()));
        break;
    default: return std::nullopt;
    }
    if (!value || i_cal_time_is_null_time(value.get()))
        return std::nullopt;
    // Order of choice: a UTC value keeps UTC, a pure date takes the default zone, and other values
    // take their TZID if it can be resolved. An all-day event thus begins at local midnight: in a
    // zone two hours ahead of UTC that is 22:00 UTC of the day before.
    ICalTimezone* zone = defaultZone;
    if (i_cal_time_is_utc(value.get())) {
        zone = i_cal_timezone_get_utc_timezone();
    } else if (!i_cal_time_is_date(value.get())) {
        const QString tzid = parameterText(prop.get(), I_CAL_TZID_PARAMETER, &i_cal_parameter_get_tzid);
        if (!tzid.isEmpty())
            if (ICalTimezone* z = resolveZone(tzid.toUtf8().constData(), client, nullptr, nullptr))
                zone = z;
    }
    return PropertyTime{i_cal_time_as_timet_with_zone(value.get(), zone), bool(i_cal_time_is_date(value.get()))};
}

// Every TZID the component's times name.
void collectTzids(ICalComponent* comp, std::set<QByteArray>& out)
{
    // These are the properties whose zones the later steps need: the first three for
    // propertyTime(), EXDATE for expandSimpleSeries(), and RDATE for the general expansion. A zone
    // left out here would not be fetched ahead.
    for (ICalPropertyKind kind : {I_CAL_DTSTART_PROPERTY, I_CAL_DTEND_PROPERTY, I_CAL_RECURRENCEID_PROPERTY,
                                  I_CAL_EXDATE_PROPERTY, I_CAL_RDATE_PROPERTY}) {
        // The component keeps a single cursor for its properties, which first and next share. The
        // loop body must not start another property walk on the same component.
        for (GRef<ICalProperty> p = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, kind)); p;
             p = GRef<ICalProperty>::adopt(i_cal_component_get_next_property(comp, kind))) {
            const QString tzid = parameterText(p.get(), I_CAL_TZID_PARAMETER, &i_cal_parameter_get_tzid);
            // UTC needs no fetching, as resolveZone() answers it directly. The set keeps one entry
            // for a zone that many events name.
            if (!tzid.isEmpty() && tzid != u"UTC")
                out.insert(tzid.toUtf8());
        }
    }
}

// What one component says about its occurrences (a series shares it among them).
struct ComponentData {
    QString uid;
    std::optional<QString> title;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    std::vector<CalendarStoreAttendee> attendees;
    bool isCancelled = false;
};

// Null means the property is absent and gives no value; a property that is present but empty gives
// an empty string.
std::optional<QString> optionalText(const gchar* s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(s);
}

ComponentData componentData(ICalComponent* comp)
{
    // Reads only what does not depend on a particular occurrence. Times are left to propertyTime()
    // and endOf(), so one result can be used for all generated instances of a series.
    ComponentData d;
    d.uid = text(i_cal_component_get_uid(comp));
    d.title = optionalText(i_cal_component_get_summary(comp));
    d.location = optionalText(i_cal_component_get_location(comp));
    d.notes = optionalText(i_cal_component_get_description(comp));
    if (GRef<ICalProperty> p = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY))) {
        const QUrl url(text(i_cal_property_get_url(p.get())));
        // A URL that does not parse, or is empty, counts as none, so an event never carries an
        // unusable QUrl.
        if (url.isValid() && !url.isEmpty())
            d.url = url;
    }
    for (GRef<ICalProperty> p = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, I_CAL_ATTENDEE_PROPERTY));
         p; p = GRef<ICalProperty>::adopt(i_cal_component_get_next_property(comp, I_CAL_ATTENDEE_PROPERTY))) {
        QString address = text(i_cal_property_get_attendee(p.get()));
        // URL schemes are case-insensitive; calendars write "MAILTO:" as often as "mailto:".
        if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            address.replace(0, 7, QStringLiteral("mailto:"));
        d.attendees.push_back({address, parameterText(p.get(), I_CAL_CN_PARAMETER, &i_cal_parameter_get_cn)});
    }
    d.isCancelled = i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED;
    return d;
}

// Written in UTC, so one instant gives one text whatever zone the series uses: 0 becomes
// "19700101T000000Z". The text ends up in event identifiers, so changing its form changes the
// identifiers of recurring events.
QString recurrenceText(time_t rid)
{
    return QDateTime::fromSecsSinceEpoch(qint64(rid), Qt::UTC).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Both ranges are half-open. For the window 100 to 200, an event from 50 to 100 is outside, one
// from 150 to 300 is inside, and one from 200 to 210 is outside. An event without length counts as
// a moment, so one at 100 is inside, which the plain test end > from would miss.
bool overlaps(time_t start, time_t end, time_t from, time_t through)
{
    if (end <= start)
        return start >= from && start < through;
    return end > from && start < through;
}

// On success the caller owns both the list and the components in it. An empty result is a null
// list with ok set to true, so only ok tells failure from "nothing found".
GSList* takeComponents(ECalClient* client, GAsyncResult* result, GErrorHolder& error, bool& ok)
{
    GSList* comps = nullptr;
    ok = e_cal_client_get_object_list_finish(client, result, &comps, error.out());
    return comps;
}

} // namespace

// ---- shared state --------------------------------------------------------------------------------
struct EdsCalendarStore::State {
    // The client is set by openCalendar(); the view stays null until startView() has finished, or
    // for good while nobody watches.
    struct OpenCalendar {
        GRef<ECalClient> client;
        GRef<ECalClientView> view;
    };

    // Shared by the asynchronous calls of this store, so that one cancel at destruction ends those
    // still in flight.
    GRef<GCancellable> cancellable = GRef<GCancellable>::adopt(g_cancellable_new());
    GRef<ESourceRegistry> registry;
    CalendarAuthorizationStatus status = CalendarAuthorizationStatus::notDetermined;
    std::map<QString, OpenCalendar> calendars; // by source UID
    // Calendars whose view is being set up. It closes the gap in which view is still null although
    // startView() is already at work, so a second call does not create a second view.
    std::set<QString> viewsStarting;
    std::function<void()> changeHandler;
    QTimer changeTimer;
    // Set once by startWatching() and not cleared when the handler is removed; noteChange() then
    // simply drops the signals.
    bool watching = false;
    bool closed = false;

    State()
    {
        changeTimer.setSingleShot(true);
        changeTimer.setInterval(changeCoalescing);
        QObject::connect(&changeTimer, &QTimer::timeout, [this] {
            // Works on a copy, because the handler may call setChangeHandler() and so replace the
            // function that is just running.
            if (auto handler = changeHandler)
                handler();
        });
    }

    ~State() { disconnectAll(); }

    // The signal handlers hold this state as a bare pointer. Registry, clients and views are
    // reference-counted and may outlive it, so the handlers have to be removed before the state
    // goes.
    void disconnectAll()
    {
        if (registry)
            g_signal_handlers_disconnect_by_data(registry.get(), this);
        for (auto& [uid, open] : calendars) {
            if (open.view)
                g_signal_handlers_disconnect_by_data(open.view.get(), this);
            if (open.client)
                g_signal_handlers_disconnect_by_data(open.client.get(), this);
        }
    }

    void noteChange()
    {
        // A running timer is not restarted: changes that keep coming cannot push the call back
        // forever. The first change starts the wait, those during it are covered by the same call,
        // and the next one after it starts a new wait.
        if (changeHandler && !closed && !changeTimer.isActive())
            changeTimer.start();
    }

    // Drops the cached client and view, so the next openCalendar() connects afresh. Handlers are
    // disconnected first, since a read in flight may still hold the client and keep it emitting
    // signals. An unknown identifier does nothing.
    void forget(const QString& uid)
    {
        auto it = calendars.find(uid);
        if (it == calendars.end())
            return;
        if (it->second.view)
            g_signal_handlers_disconnect_by_data(it->second.view.get(), this);
        if (it->second.client)
            g_signal_handlers_disconnect_by_data(it->second.client.get(), this);
        calendars.erase(it);
    }
};

namespace {

using State = EdsCalendarStore::State;

// The registry also reports changes of sources that have nothing to do with calendars. An account
// counts if at least one calendar names it as parent, because describe() takes the account's title
// from there. Disabled calendars are searched as well.
bool isCalendarOrAccountOfOne(State* s, ESource* source)
{
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
        return true;
    bool parent = false;
    GList* list = e_source_registry_list_sources(s->registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = list; l && !parent; l = l->next)
        parent = g_strcmp0(e_source_get_parent(E_SOURCE(l->data)), e_source_get_uid(source)) == 0;
    g_list_free_full(list, g_object_unref);
    return parent;
}

QCoro::Task<Expected<bool, CalendarStoreError>> openRegistry(std::shared_ptr<State> s);
QCoro::Task<ECalClient*> openCalendar(std::shared_ptr<State> s, GRef<ESource> source);
QCoro::Task<> startView(std::shared_ptr<State> s, QString uid);

void onSourceListChanged(ESourceRegistry*, ESource* source, gpointer data)
{
    auto* s = static_cast<State*>(data);
    if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR))
        return;
    // Added, removed, enabled or disabled, the open client no longer fits the source. Forgetting
    // it makes the next read open it again, and openCalendar() then also starts its view if the
    // store is watching.
    s->forget(text(e_source_get_uid(source)));
    s->noteChange();
}

void onSourceChanged(ESourceRegistry*, ESource* source, gpointer data)
{
    // The client stays open here: a changed name or colour is read from the source itself at the
    // next calendars().
    auto* s = static_cast<State*>(data);
    if (isCalendarOrAccountOfOne(s, source))
        s->noteChange();
}

void onViewObjects(ECalClientView*, gpointer, gpointer data) { static_cast<State*>(data)->noteChange(); }

void onBackendDied(EClient* client, gpointer data)
{
    auto* s = static_cast<State*>(data);
    // A client whose backend process has ended cannot serve further reads. It is dropped, and the
    // change notice prompts the handler's owner to read again, which opens a new one.
    s->forget(text(e_source_get_uid(e_client_get_source(client))));
    s->noteChange();
}

// Watching needs the registry and an open calendar with a live view per calendar.
void startWatching(const std::shared_ptr<State>& s)
{
    // Can be called at any time and in any order: it acts only when registry and handler are both
    // present, and only once. That is why both openRegistry() and setChangeHandler() call it
    // without further checks.
    if (s->watching || !s->registry || !s->changeHandler || s->closed)
        return;
    // Set before the calendars are opened below, because openCalendar() starts a view only if it
    // finds this flag set.
    s->watching = true;
    ESourceRegistry* r = s->registry.get();
    g_signal_connect(r, "source-added", G_CALLBACK(onSourceListChanged), s.get());
    g_signal_connect(r, "source-removed", G_CALLBACK(onSourceListChanged), s.get());
    g_signal_connect(r, "source-enabled", G_CALLBACK(onSourceListChanged), s.get());
    g_signal_connect(r, "source-disabled", G_CALLBACK(onSourceListChanged), s.get());
    g_signal_connect(r, "source-changed", G_CALLBACK(onSourceChanged), s.get());
    // Calendars that were read before anyone watched are open but have no view yet; this catches
    // up on them. The loop further down opens the enabled ones that are not open so far.
    for (auto& [uid, open] : s->calendars)
        if (!open.view)
            startView(s, uid);
    GList* list = e_source_registry_list_enabled(r, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = list; l; l = l->next) {
        const QString uid = text(e_source_get_uid(E_SOURCE(l->data)));
        // The lambda captures nothing and takes its values as parameters: those are copied into
        // the coroutine's frame, whereas captures would vanish with the lambda at the end of this
        // statement. The source gets its own reference because the list is freed before the
        // opening is done.
        if (!s->calendars.count(uid))
            [](std::shared_ptr<State> s, GRef<ESource> source) -> QCoro::Task<> {
                co_await openCalendar(s, source);
            }(s, GRef<ESource>::ref(E_SOURCE(l->data)));
    }
    g_list_free_full(list, g_object_unref);
}

QCoro::Task<Expected<bool, CalendarStoreError>> openRegistry(std::shared_ptr<State> s)
{
    // The usual way after the first success. The registry is kept for the life of the state, so
    // later calls return without touching the bus.
    if (s->registry)
        co_return true;

    GRef<GAsyncResult> busResult = co_await GAsyncCall(
        [&](GAsyncReadyCallback cb, gpointer d) { g_bus_get(G_BUS_TYPE_SESSION, s->cancellable.get(), cb, d); });
    GErrorHolder busError;
    GRef<GDBusConnection> bus = GRef<GDBusConnection>::adopt(g_bus_get_finish(busResult.get(), busError.out()));
    // Checked after each wait: the store may have been destroyed meanwhile. The shared state is
    // still there, but nobody wants the result, so the call ends with false and leaves the status
    // alone.
    if (s->closed)
        co_return false;
    if (!bus) {
        s->status = CalendarAuthorizationStatus::denied; // no session bus to find calendars on
        co_return false;
    }

    // The registry object opens on any bus, empty when nothing serves it: ask the bus to
    // start (or find) the registry service first.
    GRef<GAsyncResult> startResult = co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
        // StartServiceByName takes the name and a flags word, 0 here, and answers with one number.
        // The number is not looked at, since a service that was already running is as good as one
        // just started.
        g_dbus_connection_call(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "StartServiceByName", g_variant_new("(su)", registryServiceName, 0u),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, s->cancellable.get(), cb, d);
    });
    GErrorHolder startError;
    GVariant* started = g_dbus_connection_call_finish(bus.get(), startResult.get(), startError.out());
    if (started)
        g_variant_unref(started);
    if (s->closed)
        co_return false;
    if (!started) {
        // Only a denial changes the status. After another failure, such as a time-out, the status
        // stays as it was, the caller gets the message, and a later call tries everything again.
        if (isDenial(startError.error)) {
            s->status = CalendarAuthorizationStatus::denied;
            co_return false;
        }
        co_return unexpected(CalendarStoreError{startError.message()});
    }

    GRef<GAsyncResult> result = co_await GAsyncCall(
        [&](GAsyncReadyCallback cb, gpointer d) { e_source_registry_new(s->cancellable.get(), cb, d); });
    GErrorHolder error;
    GRef<ESourceRegistry> registry = GRef<ESourceRegistry>::adopt(e_source_registry_new_finish(result.get(), error.out()));
    if (s->closed)
        co_return false;
    if (!registry) {
        if (isDenial(error.error)) {
            s->status = CalendarAuthorizationStatus::denied;
            co_return false;
        }
        co_return unexpected(CalendarStoreError{error.message()});
    }
    // Two calls may have passed the check at the top before either was done. The first to arrive
    // stores its registry; the other drops its own here and still reports success, so the signal
    // handlers are bound to one registry only.
    if (!s->registry) {
        s->registry = std::move(registry);
        s->status = CalendarAuthorizationStatus::fullAccess;
        // A handler set before the registry existed has been waiting for this moment; without a
        // handler the call does nothing.
        startWatching(s);
    }
    co_return true;
}

// Returns a borrowed pointer owned by the calendars map, or null if the calendar cannot be opened.
// forget() can drop it at any later wait, so a caller that goes on waiting must take its own
// reference first.
QCoro::Task<ECalClient*> openCalendar(std::shared_ptr<State> s, GRef<ESource> source)
{
    const QString uid = text(e_source_get_uid(source.get()));
    if (auto it = s->calendars.find(uid); it != s->calendars.end())
        co_return it->second.client.get();

    // Never wait for a remote account to come online: it opens offline, with what it cached.
    GRef<GAsyncResult> result = co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
        e_cal_client_connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), s->cancellable.get(), cb, d);
    });
    GErrorHolder error;
    EClient* opened = e_cal_client_connect_finish(result.get(), error.out());
    GRef<ECalClient> client = GRef<ECalClient>::adopt(opened ? E_CAL_CLIENT(opened) : nullptr);
    // The reason for the failure is not passed on: callers treat null as a calendar to be skipped,
    // and as nothing is stored, the next call tries again.
    if (s->closed || !client)
        co_return nullptr;
    if (auto it = s->calendars.find(uid); it != s->calendars.end())
        co_return it->second.client.get(); // another call opened it meanwhile

    // Floating times are the user's local times.
    if (ICalTimezone* local = e_cal_util_get_system_timezone())
        e_cal_client_set_default_timezone(client.get(), local);
    // Connected only after the check for a parallel opening, so a client that loses that race is
    // released without a handler that points to the state.
    g_signal_connect(client.get(), "backend-died", G_CALLBACK(onBackendDied), s.get());
    // Taken before the move, which empties client. The object itself does not move, so the pointer
    // stays good.
    ECalClient* raw = client.get();
    s->calendars[uid].client = std::move(client);
    // The view is set up in the background. The caller gets its client at once and does not wait
    // for change notices to work.
    if (s->watching)
        startView(s, uid);
    co_return raw;
}

QCoro::Task<> startView(std::shared_ptr<State> s, QString uid)
{
    auto it = s->calendars.find(uid);
    // Also covers the case that the calendar was forgotten between the decision to watch it and
    // this call.
    if (it == s->calendars.end() || it->second.view || s->viewsStarting.count(uid))
        co_return;
    s->viewsStarting.insert(uid);
    // A reference of its own keeps the client alive through the waits below, even if forget()
    // removes it from the map meanwhile.
    GRef<ECalClient> client = it->second.client;
    GRef<GAsyncResult> result = co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
        // The query "#t" is true for any object, so the view covers the whole calendar.
        e_cal_client_get_view(client.get(), "#t", s->cancellable.get(), cb, d);
    });
    ECalClientView* raw = nullptr;
    GErrorHolder error;
    const bool ok = e_cal_client_get_view_finish(client.get(), result.get(), &raw, error.out());
    GRef<ECalClientView> view = GRef<ECalClientView>::adopt(ok ? raw : nullptr);
    // The iterator from before the wait may point to an erased entry, so the calendar is looked up
    // again.
    it = s->calendars.find(uid);
    // The client is compared as well as the identifier: after a forget() and a new opening the
    // entry exists again, but with another client, and this view would belong to the old one.
    if (s->closed || !view || it == s->calendars.end() || it->second.client.get() != client.get()) {
        s->viewsStarting.erase(uid);
        co_return;
    }

    // Connected before the view is started, so that no change can fall between start and
    // connection.
    g_signal_connect(view.get(), "objects-added", G_CALLBACK(onViewObjects), s.get());
    g_signal_connect(view.get(), "objects-modified", G_CALLBACK(onViewObjects), s.get());
    g_signal_connect(view.get(), "objects-removed", G_CALLBACK(onViewObjects), s.get());
    // Setting a view up waits on the calendar server, for as long as D-Bus allows when
    // it hangs: off the interface thread, which resumes here once it is done.
    co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
        GTask* task = g_task_new(view.get(), nullptr, cb, d);
        // The thread gets the view as the task's source object, on which the task holds a
        // reference. Nothing in the thread touches the state, which belongs to the main thread.
        // Errors of the three view calls are not reported: reading works without a view.
        g_task_run_in_thread(task, [](GTask* t, gpointer source, gpointer, GCancellable*) {
            auto* v = E_CAL_CLIENT_VIEW(source);
            // Only changes matter, not the objects already there, and only their identity.
            e_cal_client_view_set_flags(v, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
            GSList* fields = g_slist_append(nullptr, const_cast<char*>("UID"));
            e_cal_client_view_set_fields_of_interest(v, fields, nullptr);
            g_slist_free(fields);
            e_cal_client_view_start(v, nullptr);
            g_task_return_boolean(t, TRUE);
        });
        // g_task_run_in_thread() holds its own reference until the task has finished; this gives
        // back the one from g_task_new().
        g_object_unref(task);
    });
    s->viewsStarting.erase(uid);
    it = s->calendars.find(uid);
    if (s->closed || it == s->calendars.end() || it->second.client.get() != client.get()) {
        // Not kept, so nothing else would disconnect it; the state may go before the view.
        g_signal_handlers_disconnect_by_data(view.get(), s.get());
        co_return;
    }
    // Stored only now that the view runs, so a view in the map is one that has been started.
    it->second.view = std::move(view);
}

// The parameters are taken by value because they must survive the wait inside the coroutine's
// frame. No value means the query failed; a null list means it succeeded and found nothing. The
// caller owns the list and its components.
QCoro::Task<std::optional<GSList*>> objectList(std::shared_ptr<State> s, GRef<ECalClient> client, QByteArray sexp)
{
    GRef<GAsyncResult> result = co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
        e_cal_client_get_object_list(client.get(), sexp.constData(), s->cancellable.get(), cb, d);
    });
    GErrorHolder error;
    bool ok = false;
    GSList* comps = takeComponents(client.get(), result.get(), error, ok);
    if (!ok) {
        g_slist_free_full(comps, g_object_unref);
        co_return std::nullopt;
    }
    co_return comps;
}

// Carries the arguments of one expansion through GLib's untyped user data. It holds borrowed
// pointers only, which is enough because the generator runs synchronously while readCalendar()
// keeps their targets alive.
struct ExpansionContext {
    ECalClient* client;
    ICalTimezone* defaultZone;
    const ComponentData* data;
    const std::set<time_t>* overridden;
    time_t from, through;
    std::vector<std::pair<time_t, time_t>>* out;
};

gboolean addGeneratedInstance(ICalComponent*, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**)
{
    auto* ctx = static_cast<ExpansionContext*>(data);
    auto toUnix = [&](ICalTime* t) {
        // A time that knows its zone is converted with it; a floating one falls back to the
        // calendar's default zone, the same rule as in propertyTime().
        ICalTimezone* zone = i_cal_time_is_utc(t) ? i_cal_timezone_get_utc_timezone() : i_cal_time_get_timezone(t);
        return i_cal_time_as_timet_with_zone(t, zone ? zone : ctx->defaultZone);
    };
    const time_t s = toUnix(start), e = end ? toUnix(end) : s;
    // A slot that a changed occurrence replaces is left out, since readCalendar() has already
    // dealt with that occurrence. A missing end makes the instance a moment at its start.
    if (!ctx->overridden->count(s) && overlaps(s, e, ctx->from, ctx->through))
        ctx->out->emplace_back(s, e);
    // TRUE asks the generator to go on; FALSE would end the series at this instance.
    return TRUE;
}

// A series with one RRULE and nothing else that adds occurrences is walked with the rule
// iterator started close to the window: endless series begun years ago would otherwise
// be stepped through from their first occurrence on every read. False: not such a series.
bool expandSimpleSeries(ICalComponent* comp, ECalClient* client, ICalTimezone* defaultZone, time_t duration,
                        const std::set<time_t>& overridden, time_t from, time_t through,
                        std::vector<std::pair<time_t, time_t>>& out)
{
    // RDATE, EXRULE or a second rule need several sources of occurrences merged, which a single
    // iterator cannot do. Those series go to the general generator in readCalendar().
    if (i_cal_component_count_properties(comp, I_CAL_RRULE_PROPERTY) != 1
        || i_cal_component_count_properties(comp, I_CAL_RDATE_PROPERTY) != 0
        || i_cal_component_count_properties(comp, I_CAL_EXRULE_PROPERTY) != 0)
        return false;
    GRef<ICalProperty> startProp = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, I_CAL_DTSTART_PROPERTY));
    GRef<ICalProperty> ruleProp = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, I_CAL_RRULE_PROPERTY));
    if (!startProp || !ruleProp)
        return false;
    GRef<ICalTime> start = GRef<ICalTime>::adopt(i_cal_property_get_dtstart(startProp.get()));
    // All-day series are left to the general generator as well. On each false up to here and
    // below, out is still untouched, so the caller can start over with the same vector.
    if (!start || i_cal_time_is_null_time(start.get()) || i_cal_time_is_date(start.get()))
        return false;
    ICalTimezone* zone = defaultZone;
    if (i_cal_time_is_utc(start.get())) {
        zone = i_cal_timezone_get_utc_timezone();
    } else {
        const QString tzid = parameterText(startProp.get(), I_CAL_TZID_PARAMETER, &i_cal_parameter_get_tzid);
        if (!tzid.isEmpty())
            if (ICalTimezone* z = resolveZone(tzid.toUtf8().constData(), client, nullptr, nullptr))
                zone = z;
    }
    GRef<ICalRecurrence> rule = GRef<ICalRecurrence>::adopt(i_cal_property_get_rrule(ruleProp.get()));
    if (!rule)
        return false;
    GRef<ICalRecurIterator> it = GRef<ICalRecurIterator>::adopt(i_cal_recur_iterator_new(rule.get(), start.get()));
    if (!it)
        return false;
    // Example for the jump: with a window from 1,000,000 and a duration of 3600, it goes to
    // 1,000,000 - 3600 - 86400 = 910,000. The duration is taken off because an occurrence that
    // starts before the window may still reach into it.
    const time_t first = i_cal_time_as_timet_with_zone(start.get(), zone);
    // A day's margin covers a daylight-saving shift between the window and the jump.
    const time_t jump = from - duration - 86400;
    // A rule with COUNT has to be counted from its first occurrence, as a jump would lose track of
    // how many are used up. If the target is not after the first occurrence, there is nothing to
    // skip.
    if (i_cal_recurrence_get_count(rule.get()) == 0 && jump > first) {
        GRef<ICalTime> at = GRef<ICalTime>::adopt(i_cal_time_new_from_timet_with_zone(jump, FALSE, zone));
        i_cal_recur_iterator_set_start(it.get(), at.get());
    }

    // Exclusions are compared as instants, not as written: an EXDATE of 07:00 UTC removes the
    // 09:00 occurrence of a series two hours ahead of UTC. Without a resolvable TZID of its own,
    // an EXDATE takes the zone of the series.
    std::set<time_t> excluded;
    for (GRef<ICalProperty> p = GRef<ICalProperty>::adopt(i_cal_component_get_first_property(comp, I_CAL_EXDATE_PROPERTY)); p;
         p = GRef<ICalProperty>::adopt(i_cal_component_get_next_property(comp, I_CAL_EXDATE_PROPERTY))) {
        GRef<ICalTime> t = GRef<ICalTime>::adopt(i_cal_property_get_exdate(p.get()));
        if (!t)
            continue;
        ICalTimezone* z = zone;
        if (i_cal_time_is_utc(t.get())) {
            z = i_cal_timezone_get_utc_timezone();
        } else {
            const QString tzid = parameterText(p.get(), I_CAL_TZID_PARAMETER, &i_cal_parameter_get_tzid);
            if (!tzid.isEmpty())
                if (ICalTimezone* r = resolveZone(tzid.toUtf8().constData(), client, nullptr, nullptr))
                    z = r;
        }
        excluded.insert(i_cal_time_as_timet_with_zone(t.get(), z));
    }

    // Occurrences come in rising order, so the first one at or after the window's end finishes the
    // walk; a rule without an end would otherwise never stop. A null time marks the end of a
    // finite rule. Those that lie before the window are passed over by overlaps().
    for (;;) {
        GRef<ICalTime> t = GRef<ICalTime>::adopt(i_cal_recur_iterator_next(it.get()));
        if (!t || i_cal_time_is_null_time(t.get()))
            break;
        const time_t s = i_cal_time_as_timet_with_zone(t.get(), zone);
        if (s >= through)
            break;
        if (!excluded.count(s) && !overridden.count(s) && overlaps(s, s + duration, from, through))
            out.emplace_back(s, s + duration);
    }
    // True even if no occurrence was found: the series has been dealt with, and the caller must
    // not expand it a second time.
    return true;
}

// Reads in stages: query the window, fetch changed occurrences of the series found, fetch missing
// time zones, then build the events without any further wait. The client comes as an owned
// reference, because the map may drop its own during the waits.
QCoro::Task<std::vector<CalendarStoreEvent>> readCalendar(std::shared_ptr<State> s, GRef<ECalClient> client,
                                                          QString sourceUid, QString calendarTitle, time_t from,
                                                          time_t through)
{
    std::vector<CalendarStoreEvent> out;
    gchar* isoFrom = isodate_from_time_t(from);
    gchar* isoThrough = isodate_from_time_t(through);
    const QByteArray rangeQuery = QByteArrayLiteral("(occur-in-time-range? (make-time \"") + isoFrom
        + QByteArrayLiteral("\") (make-time \"") + isoThrough + QByteArrayLiteral("\"))");
    g_free(isoFrom);
    g_free(isoThrough);

    std::optional<GSList*> inRange = co_await objectList(s, client, rangeQuery);
    if (s->closed)
        co_return out;
    if (!inRange) {
        s->forget(sourceUid); // reopened on the next read
        co_return out;
    }
    std::vector<GRef<ICalComponent>> comps;
    // Each component's reference moves into comps, so afterwards only the cells of the list are
    // freed, not what they pointed to.
    for (GSList* l = *inRange; l; l = l->next)
        comps.push_back(GRef<ICalComponent>::adopt(I_CAL_COMPONENT(l->data)));
    g_slist_free(*inRange);

    // A series' moved occurrences may lie outside the window while their original slot
    // lies inside it: fetch every changed occurrence of the series in range.
    GString* seriesQuery = g_string_new("(or");
    bool anySeries = false;
    for (const auto& c : comps) {
        // Picks the series themselves: not single events, nor instances, which can carry the same
        // UID. The query grows to the form (or (uid? "a") (uid? "b")).
        if (e_cal_util_component_has_recurrences(c.get()) && !e_cal_util_component_is_instance(c.get())) {
            g_string_append(seriesQuery, " (uid? ");
            // Quotes and escapes the UID, which comes from calendar data and could otherwise end
            // the string early and change the query.
            e_sexp_encode_string(seriesQuery, i_cal_component_get_uid(c.get()));
            g_string_append(seriesQuery, ")");
            anySeries = true;
        }
    }
    g_string_append(seriesQuery, ")");
    const QByteArray seriesSexp(seriesQuery->str, qsizetype(seriesQuery->len));
    g_string_free(seriesQuery, TRUE);
    if (anySeries) {
        std::optional<GSList*> series = co_await objectList(s, client, seriesSexp);
        if (s->closed)
            co_return out;
        // If this second query fails, the read goes on with what the first one delivered.
        if (series) {
            for (GSList* l = *series; l; l = l->next) {
                auto comp = GRef<ICalComponent>::adopt(I_CAL_COMPONENT(l->data));
                // The query by UID returns the series itself too, which is already in comps and
                // would otherwise be expanded twice. Changed occurrences may now be there twice;
                // the set seen below sorts that out.
                if (e_cal_util_component_is_instance(comp.get()))
                    comps.push_back(std::move(comp));
            }
            g_slist_free(*series);
        }
    }

    // Time zones the calendar defines itself are fetched ahead, so the expansion below
    // never waits on the bus.
    std::set<QByteArray> tzids;
    for (const auto& c : comps)
        collectTzids(c.get(), tzids);
    for (const QByteArray& tzid : tzids) {
        // Already known from an earlier read through the same client, so no call over the bus is
        // needed.
        if (e_timezone_cache_get_timezone(E_TIMEZONE_CACHE(client.get()), tzid.constData()))
            continue;
        GRef<GAsyncResult> result = co_await GAsyncCall([&](GAsyncReadyCallback cb, gpointer d) {
            e_cal_client_get_timezone(client.get(), tzid.constData(), s->cancellable.get(), cb, d);
        });
        ICalTimezone* zone = nullptr;
        GErrorHolder ignored; // an unknown zone falls back to the built-in one or the local zone
        e_cal_client_get_timezone_finish(client.get(), result.get(), &zone, ignored.out());
        if (s->closed)
            co_return out;
    }

    // openCalendar() has set this to the system's zone where there is one; UTC is the last resort,
    // so the code below can rely on a zone that is not null.
    ICalTimezone* defaultZone = e_cal_client_get_default_timezone(client.get());
    if (!defaultZone)
        defaultZone = i_cal_timezone_get_utc_timezone();
    ECalClient* cl = client.get();

    const QString idPrefix = sourceUid + u'/';
    auto makeEvent = [&](const ComponentData& d, time_t start, time_t end, bool allDay, std::optional<time_t> rid) {
        CalendarStoreEvent e;
        // For calendar "work", UID "abc" and the slot at 0 this gives "work/abc/19700101T000000Z".
        // The slot is the original start, not the present one, so a moved occurrence keeps its
        // identifier. Single events have no third part.
        e.identifier = idPrefix + d.uid;
        if (rid)
            e.identifier += u'/' + recurrenceText(*rid);
        e.title = d.title;
        e.startDate = Timestamp::fromUnixSeconds(double(start));
        e.endDate = Timestamp::fromUnixSeconds(double(end));
        e.isAllDay = allDay;
        e.isCancelled = d.isCancelled;
        e.calendarIdentifier = sourceUid;
        e.calendarTitle = calendarTitle;
        e.location = d.location;
        e.notes = d.notes;
        e.url = d.url;
        e.attendees = d.attendees;
        return e;
    };
    // An explicit DTEND goes before a DURATION, which is added in seconds to the start. With
    // neither, the end equals the start, and overlaps() treats the event as a moment.
    auto endOf = [&](ICalComponent* comp, time_t start) -> time_t {
        if (auto end = propertyTime(comp, I_CAL_DTEND_PROPERTY, cl, defaultZone))
            return end->unix;
        if (i_cal_component_get_first_property(comp, I_CAL_DURATION_PROPERTY)) {
            GRef<ICalDuration> duration = GRef<ICalDuration>::adopt(i_cal_component_get_duration(comp));
            return start + (duration ? i_cal_duration_as_int(duration.get()) : 0);
        }
        return start;
    };

    // Changed occurrences by series and original start; each replaces its generated slot.
    std::map<QString, std::set<time_t>> overridden;
    std::set<std::pair<QString, time_t>> seen;
    // Changed occurrences are handled in a pass of their own, because the expansion below needs
    // the complete set of replaced slots whatever order the components came in.
    for (const auto& c : comps) {
        if (!e_cal_util_component_is_instance(c.get()))
            continue;
        auto rid = propertyTime(c.get(), I_CAL_RECURRENCEID_PROPERTY, cl, defaultZone);
        auto start = propertyTime(c.get(), I_CAL_DTSTART_PROPERTY, cl, defaultZone);
        if (!rid || !start)
            continue;
        const ComponentData d = componentData(c.get());
        // Recorded before the test against the window: an occurrence moved from inside the window
        // to a day outside it yields no event, yet its old slot must not be generated either.
        overridden[d.uid].insert(rid->unix);
        if (!seen.insert({d.uid, rid->unix}).second)
            continue;
        const time_t end = endOf(c.get(), start->unix);
        // Tested with the new times, so an occurrence moved into the window appears although its
        // original slot lies elsewhere.
        if (overlaps(start->unix, end, from, through))
            out.push_back(makeEvent(d, start->unix, end, start->isDate, rid->unix));
    }

    for (const auto& c : comps) {
        if (e_cal_util_component_is_instance(c.get()))
            continue;
        auto start = propertyTime(c.get(), I_CAL_DTSTART_PROPERTY, cl, defaultZone);
        if (!start)
            continue;
        const ComponentData d = componentData(c.get());
        if (!e_cal_util_component_has_recurrences(c.get())) {
            const time_t end = endOf(c.get(), start->unix);
            if (overlaps(start->unix, end, from, through))
                out.push_back(makeEvent(d, start->unix, end, start->isDate, std::nullopt));
            continue;
        }
        // Lets the reference below bind to an empty set when the series has no changed
        // occurrences; being static, it outlives the loop.
        static const std::set<time_t> none;
        const auto ov = overridden.find(d.uid);
        std::vector<std::pair<time_t, time_t>> instances;
        const std::set<time_t>& changed = ov == overridden.end() ? none : ov->second;
        // The length of the first occurrence is used for the whole series. The simple way is tried
        // first, and only its false leads to the general generator below.
        if (expandSimpleSeries(c.get(), cl, defaultZone, endOf(c.get(), start->unix) - start->unix, changed, from,
                               through, instances)) {
            // An untouched instance passes its own start as the slot. If it is changed later, its
            // RECURRENCE-ID names the same instant, and the identifier stays the same.
            for (const auto& [is, ie] : instances)
                out.push_back(makeEvent(d, is, ie, start->isDate, is));
            continue;
        }
        ExpansionContext ctx{cl, defaultZone, &d, &changed, from, through, &instances};
        GRef<ICalTime> rangeStart = GRef<ICalTime>::adopt(
            i_cal_time_new_from_timet_with_zone(from, FALSE, i_cal_timezone_get_utc_timezone()));
        GRef<ICalTime> rangeEnd = GRef<ICalTime>::adopt(
            i_cal_time_new_from_timet_with_zone(through, FALSE, i_cal_timezone_get_utc_timezone()));
        // Runs synchronously and calls addGeneratedInstance() for the instances. The client goes
        // in as the data of resolveZone(), so zones come from the cache filled above.
        e_cal_recur_generate_instances_sync(c.get(), rangeStart.get(), rangeEnd.get(), &addGeneratedInstance, &ctx,
                                            &resolveZone, cl, defaultZone, nullptr, nullptr);
        for (const auto& [is, ie] : instances)
            out.push_back(makeEvent(d, is, ie, start->isDate, is));
    }

    // Events with the same start are ordered by identifier, so that two reads of unchanged data
    // give the same sequence.
    std::sort(out.begin(), out.end(), [](const CalendarStoreEvent& a, const CalendarStoreEvent& b) {
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        return a.identifier < b.identifier;
    });
    co_return out;
}

QCoro::Task<std::vector<CalendarStoreEvent>> readOneCalendar(std::shared_ptr<State> s, QString uid, time_t from,
                                                             time_t through)
{
    // Needs an open registry, which events() checks before it calls. An identifier the registry
    // does not know gives an empty result, not an error.
    GRef<ESource> source = GRef<ESource>::adopt(e_source_registry_ref_source(s->registry.get(), uid.toUtf8().constData()));
    if (!source)
        co_return std::vector<CalendarStoreEvent>{};
    const QString title = takeText(e_source_dup_display_name(source.get()));
    ECalClient* client = co_await openCalendar(s, source);
    if (s->closed || !client)
        co_return std::vector<CalendarStoreEvent>{}; // cannot be opened now (module missing, failing): skipped
    // The borrowed pointer is turned into an owned reference before the next wait, during which
    // forget() could release the map's own.
    co_return co_await readCalendar(s, GRef<ECalClient>::ref(client), uid, title, from, through);
}

CalendarStoreCalendar describe(ESourceRegistry* registry, ESource* source)
{
    CalendarStoreCalendar c;
    c.identifier = text(e_source_get_uid(source));
    c.title = takeText(e_source_dup_display_name(source));
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
        auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        const QString color = takeText(e_source_selectable_dup_color(selectable));
        if (!color.isEmpty())
            c.color = parseColor(color);
    }
    const QString calendarBackend = backendName(source, E_SOURCE_EXTENSION_CALENDAR);
    const gchar* parentUid = e_source_get_parent(source);
    GRef<ESource> parent = GRef<ESource>::adopt(parentUid && *parentUid ? e_source_registry_ref_source(registry, parentUid)
                                                                        : nullptr);
    // The account's kind leads its identifier, so an online account is known by its
    // kind even when its name is only an address.
    QString kind = backendName(parent.get(), E_SOURCE_EXTENSION_COLLECTION);
    // Without a parent, or with one that is no online account, the calendar's own backend stands
    // in. An account "a1" of backend "google" gives "google:a1"; a local calendar "c1" without a
    // parent gives "local:c1".
    if (kind.isEmpty())
        kind = calendarBackend;
    if (parent) {
        c.source.title = takeText(e_source_dup_display_name(parent.get()));
        c.source.sourceIdentifier = kind + u':' + text(e_source_get_uid(parent.get()));
    } else {
        c.source.sourceIdentifier = kind + u':' + c.identifier;
    }
    // Taken from the calendar's backend, not the account's: an account may hold calendars of
    // different kinds, so two calendars with the same account can differ in type.
    c.source.type = sourceType(calendarBackend);
    return c;
}

std::vector<GRef<ESource>> enabledCalendarSources(ESourceRegistry* registry)
{
    std::vector<GRef<ESource>> sources;
    GList* list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    // Takes a reference per source, because freeing the list releases the ones it holds.
    for (GList* l = list; l; l = l->next)
        sources.push_back(GRef<ESource>::ref(E_SOURCE(l->data)));
    g_list_free_full(list, g_object_unref);
    // The registry's own order is arbitrary; the identifier gives a stable one.
    std::sort(sources.begin(), sources.end(), [](const GRef<ESource>& a, const GRef<ESource>& b) {
        return g_strcmp0(e_source_get_uid(a.get()), e_source_get_uid(b.get())) < 0;
    });
    return sources;
}

} // namespace

// ---- the store ---------------------------------------------------------------------------------------
EdsCalendarStore::EdsCalendarStore() : m_state(std::make_shared<State>()) {}

EdsCalendarStore::~EdsCalendarStore()
{
    // Calls still in flight keep the state alive; they see it closed and end quietly.
    m_state->closed = true;
    // Clearing the handler releases whatever it has captured now, even if a call in flight keeps
    // the state itself for longer.
    m_state->changeHandler = nullptr;
    m_state->changeTimer.stop();
    m_state->disconnectAll();
    // Comes after closed is set, so the calls that it ends find the flag and neither store
    // anything nor change the status.
    g_cancellable_cancel(m_state->cancellable.get());
}

CalendarAuthorizationStatus EdsCalendarStore::authorizationStatus() const { return m_state->status; }

QCoro::Task<Expected<bool, CalendarStoreError>> EdsCalendarStore::requestFullAccess()
{
    // The state is handed over as a shared pointer, so the wait does not depend on this object
    // still being there.
    co_return co_await openRegistry(m_state);
}

QCoro::Task<bool> EdsCalendarStore::hasFullAccess()
{
    // Opens the registry in the same way as requestFullAccess(), as no question to the user is
    // involved; it may therefore start the service and update the status. An error counts as no
    // access.
    const Expected<bool, CalendarStoreError> open = co_await openRegistry(m_state);
    co_return open.has_value() && *open;
}

QCoro::Task<std::vector<CalendarStoreCalendar>> EdsCalendarStore::calendars()
{
    std::shared_ptr<State> s = m_state;
    std::vector<CalendarStoreCalendar> out;
    // Does not open the registry itself: until requestFullAccess() or hasFullAccess() has
    // succeeded, the list is empty.
    if (!s->registry)
        co_return out;
    for (const GRef<ESource>& source : enabledCalendarSources(s->registry.get()))
        out.push_back(describe(s->registry.get(), source.get()));
    co_return out;
}

QCoro::Task<std::vector<CalendarStoreEvent>> EdsCalendarStore::events(Timestamp from, Timestamp through,
                                                                      std::vector<QString> calendarIdentifiers)
{
    // A local share of the state, because this object may be destroyed while the reads below are
    // awaited; m_state must not be used after the first wait.
    std::shared_ptr<State> s = m_state;
    std::vector<CalendarStoreEvent> out;
    if (!s->registry)
        co_return out;
    // Widens the window to whole seconds, so nothing at its edges is lost: 10.4 to 20.2 becomes 10
    // to 21.
    const time_t start = time_t(std::floor(from.unixSeconds()));
    const time_t end = time_t(std::ceil(through.unixSeconds()));
    // Each calendar is served on its own, so all are asked at once; results keep the
    // order of the identifiers.
    std::vector<QCoro::Task<std::vector<CalendarStoreEvent>>> reads;
    // A QCoro task starts running when it is created, so filling this vector already sends the
    // first requests; awaiting the tasks one after another below does not make them run one after
    // another.
    reads.reserve(calendarIdentifiers.size());
    for (const QString& uid : calendarIdentifiers)
        reads.push_back(readOneCalendar(s, uid, start, end));
    for (auto& read : reads) {
        std::vector<CalendarStoreEvent> events = co_await std::move(read);
        std::move(events.begin(), events.end(), std::back_inserter(out));
    }
    co_return out;
}

void EdsCalendarStore::setChangeHandler(std::function<void()> handler)
{
    // A change noted for the previous handler is dropped, not delivered to the new one.
    m_state->changeTimer.stop();
    m_state->changeHandler = std::move(handler);
    if (!m_state->changeHandler)
        return;
    // With the registry open, watching can begin at once, or goes on if it already runs. Otherwise
    // openRegistry() is started in the background and calls startWatching() when it succeeds; its
    // error is not reported here.
    if (m_state->registry)
        startWatching(m_state);
    else
        [](std::shared_ptr<State> s) -> QCoro::Task<> { co_await openRegistry(s); }(m_state);
}
