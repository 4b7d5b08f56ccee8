// Changes one event's title from a process of its own, as another calendar program would.
//   eds_calendar_touch SOURCE-UID EVENT-UID NEW-TITLE
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: eds_calendar_touch SOURCE-UID EVENT-UID NEW-TITLE\n");
        return 2;
    }
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    ESource* source = registry ? e_source_registry_ref_source(registry, argv[1]) : nullptr;
    // A wait of (guint32)-1 returns at once: a local calendar needs no connection.
    EClient* client = source ? e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, &error)
                             : nullptr;
    ICalComponent* comp = nullptr;
    bool ok = client && e_cal_client_get_object_sync(E_CAL_CLIENT(client), argv[2], nullptr, &comp, nullptr, &error);
    if (ok) {
        i_cal_component_set_summary(comp, argv[3]);
        ok = e_cal_client_modify_object_sync(E_CAL_CLIENT(client), comp, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                             nullptr, &error);
    }
    if (!ok)
        std::fprintf(stderr, "eds_calendar_touch: %s\n", error ? error->message : "no such calendar");
    g_clear_error(&error);
    if (comp)
        g_object_unref(comp);
    if (client)
        g_object_unref(client);
    if (source)
        g_object_unref(source);
    if (registry)
        g_object_unref(registry);
    return ok ? 0 : 1;
}
