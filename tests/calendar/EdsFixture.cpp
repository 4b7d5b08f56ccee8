/*
 * Creates calendar sources in the Evolution Data Server registry and removes them again when the
 * fixture is destroyed. The constructor opens the registry that the other steps use, and
 * addCalendar records each uid it managed to create, which is the list the destructor works
 * through. The GLib headers come before the Qt ones because Qt may define `signals` as a macro, a
 * word GLib's headers use as an identifier.
 */
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include "EdsFixture.h"

#include <QUuid>

namespace {
ESourceRegistry* reg(void* p) { return static_cast<ESourceRegistry*>(p); }

// Takes the pointer by reference so that clearing it also sets the caller's variable to null,
// ready for another call. A failure that set no error still gives the text "failed".
QString takeError(GError*& error)
{
    const QString message = QString::fromUtf8(error ? error->message : "failed");
    g_clear_error(&error);
    return message;
}
} // namespace

EdsFixture::EdsFixture()
{
    GError* error = nullptr;
    m_registry = e_source_registry_new_sync(nullptr, &error);
    if (!m_registry)
        m_error = takeError(error);
}

EdsFixture::~EdsFixture()
{
    for (const QString& uid : m_created) {
        // Looks each source up again by uid, so one that has already gone is skipped. Removal
        // errors are ignored.
        if (ESource* source = e_source_registry_ref_source(reg(m_registry), uid.toUtf8().constData())) {
            e_source_remove_sync(source, nullptr, nullptr);
            g_object_unref(source);
        }
    }
    if (m_registry)
        g_object_unref(m_registry);
}

QString EdsFixture::uniqueUid(const QString& stem)
{
    return QStringLiteral("merivane-test-%1-%2").arg(stem, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool EdsFixture::addCalendar(const QString& uid, const QString& name, const QString& backend, const QString& color,
                             const QString& icsFile, const QString& parent)
{
    GError* error = nullptr;
    ESource* source = e_source_new_with_uid(uid.toUtf8().constData(), nullptr, &error);
    if (!source) {
        m_error = takeError(error);
        return false;
    }
    e_source_set_display_name(source, name.toUtf8().constData());
    if (!parent.isEmpty())
        e_source_set_parent(source, parent.toUtf8().constData());
    // The extension is created on first request and belongs to the source, so it is not released
    // here.
    auto* calendar = E_SOURCE_BACKEND(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    e_source_backend_set_backend_name(calendar, backend.toUtf8().constData());
    if (!color.isEmpty())
        e_source_selectable_set_color(E_SOURCE_SELECTABLE(calendar), color.toUtf8().constData());
    if (!icsFile.isEmpty()) {
        auto* local = E_SOURCE_LOCAL(e_source_get_extension(source, E_SOURCE_EXTENSION_LOCAL_BACKEND));
        GFile* file = g_file_new_for_path(icsFile.toUtf8().constData());
        e_source_local_set_custom_file(local, file);
        e_source_local_set_writable(local, TRUE);
        g_object_unref(file);
    }
    GList* list = g_list_append(nullptr, source);
    const bool created = e_source_registry_create_sources_sync(reg(m_registry), list, nullptr, &error);
    // Frees only the list's links; the source in it is released separately on the next line.
    g_list_free(list);
    g_object_unref(source);
    if (!created) {
        m_error = takeError(error);
        return false;
    }
    // Reached only after the registry accepted the source, so a failed creation leaves nothing for
    // the destructor to remove.
    m_created << uid;
    return true;
}
