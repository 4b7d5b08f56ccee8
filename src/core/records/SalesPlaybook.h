#pragma once
// Sales playbooks: what a kind of sales conversation should achieve (criteria)
// and what should be learnt from it (fields).
#include "LocalJSONCoding.h"
#include "SalesFieldType.h"

#include <QStringList>
#include <QUuid>
#include <vector>

struct SalesPlaybookCriterion {
    QUuid id;
    QString title;
    QString guidance; // may be empty

    QJsonObject toJson() const;
    static SalesPlaybookCriterion fromJson(const JsonReader& r);
    bool operator==(const SalesPlaybookCriterion&) const = default;
};

struct SalesPlaybookField {
    QUuid id;
    QString label;
    SalesFieldType type = SalesFieldType::text;
    QString guidance;    // may be empty
    QStringList options; // the choices of a singleChoice field
    bool isRequired = false;

    QJsonObject toJson() const;
    static SalesPlaybookField fromJson(const JsonReader& r);
    bool operator==(const SalesPlaybookField&) const = default;
};

struct SalesPlaybook {
    QUuid id;
    QString name;
    QString symbol;
    QString context; // the objective: when and how to use it
    std::vector<SalesPlaybookCriterion> criteria;
    std::vector<SalesPlaybookField> fields;
    bool isBuiltIn = false;

    // The four playbooks every library has, with fixed identifiers for the
    // playbooks, their criteria and their fields.
    static const std::vector<SalesPlaybook>& builtIns();
    // Whether an identifier belongs to a built-in playbook (the library store's one rule).
    static bool isBuiltInID(const QUuid& id);

    QJsonObject toJson() const;
    static SalesPlaybook fromJson(const JsonReader& r);
    bool operator==(const SalesPlaybook&) const = default;
};
