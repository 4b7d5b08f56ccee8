/*
 * Converts playbooks, with their criteria and fields, to and from JSON, and tells whether an
 * identifier is a built-in playbook's. Each struct writes its own keys and its fromJson asks for
 * the same ones as required, so the two must change together. Reading fills a default-made struct
 * key by key and checks no key against another.
 */
#include "SalesPlaybook.h"

#include <algorithm>

QJsonObject SalesPlaybookCriterion::toJson() const
{
    return JsonWriter().set("id", id).set("title", title).set("guidance", guidance);
}

SalesPlaybookCriterion SalesPlaybookCriterion::fromJson(const JsonReader& r)
{
    SalesPlaybookCriterion c;
    c.id = r.required<QUuid>("id");
    c.title = r.required<QString>("title");
    c.guidance = r.required<QString>("guidance");
    return c;
}

QJsonObject SalesPlaybookField::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("label", label)
        .set("type", type)
        .set("guidance", guidance)
        .set("options", options)
        .set("isRequired", isRequired);
}

SalesPlaybookField SalesPlaybookField::fromJson(const JsonReader& r)
{
    SalesPlaybookField f;
    f.id = r.required<QUuid>("id");
    f.label = r.required<QString>("label");
    f.type = r.required<SalesFieldType>("type");
    f.guidance = r.required<QString>("guidance");
    // Not matched against the type just read: a singleChoice field with an empty list is accepted
    // here.
    f.options = r.required<QStringList>("options");
    f.isRequired = r.required<bool>("isRequired");
    return f;
}

QJsonObject SalesPlaybook::toJson() const
{
    return JsonWriter()
        .set("id", id)
        .set("name", name)
        .set("symbol", symbol)
        .set("context", context)
        .set("criteria", criteria)
        .set("fields", fields)
        .set("isBuiltIn", isBuiltIn);
}

SalesPlaybook SalesPlaybook::fromJson(const JsonReader& r)
{
    SalesPlaybook p;
    p.id = r.required<QUuid>("id");
    p.name = r.required<QString>("name");
    p.symbol = r.required<QString>("symbol");
    p.context = r.required<QString>("context");
    p.criteria = r.required<std::vector<SalesPlaybookCriterion>>("criteria");
    p.fields = r.required<std::vector<SalesPlaybookField>>("fields");
    p.isBuiltIn = r.required<bool>("isBuiltIn");
    return p;
}

// Goes by the fixed identifiers of builtIns(), not by the isBuiltIn flag, which fromJson takes
// from the JSON as it stands.
bool SalesPlaybook::isBuiltInID(const QUuid& id)
{
    const auto& list = builtIns();
    return std::any_of(list.begin(), list.end(), [&](const SalesPlaybook& p) { return p.id == id; });
}
