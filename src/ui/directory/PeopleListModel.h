#pragma once
// The rows of the people directory: the model's people, filtered by the search
// text, each with the meetings it takes part in. Those meetings are worked out
// once per change of the library (for every row at once, in one pass over the
// meetings) and only when a row first asks, never while painting.
#include "records/Meeting.h"
#include "text/TextFolder.h"

#include <QAbstractListModel>
#include <QHash>
#include <optional>
#include <vector>

class PeopleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PersonIDRole = Qt::UserRole + 100, EmailRole, CompanyRole };

    explicit PeopleListModel(QObject* parent = nullptr);

    // The first two space-separated words' first characters, upper-cased.
    static QString initials(const QString& name);
    // The e-mail, else the company, else "Sin datos de contacto".
    static QString contactLine(const Participant& person);
    // Whether `person` is shown for `search` (empty: everyone).
    static bool matches(const Participant& person, const QString& search);

    // `people` in the model's order, `meetings` newest first.
    void setLibrary(std::vector<Participant> people, const std::vector<Meeting>& meetings);
    void setSearch(const QString& search);
    const QString& search() const { return m_search; }
    const std::vector<Participant>& shownPeople() const { return m_shown; }

    struct Related {
        int count = 0;
        QUuid latestMeetingID; // the first related meeting in the library's order
    };
    // The meetings related to `person`, as the rows show them.
    Related related(const Participant& person) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void refilter();

    std::vector<Participant> m_people;
    std::vector<Participant> m_shown;
    std::vector<QString> m_searchable; // per person, kept while the library stays
    QString m_search;
    struct Entry {
        QUuid id;
        std::vector<Participant> participants;
    };
    // The library's meetings (newest first) and, once a row has asked, what each
    // person key relates to; dropped at every change of the library.
    std::vector<Entry> m_meetings;
    mutable std::optional<QHash<QString, Related>> m_related;
    const TextFolder m_folder{QLocale()}; // people are keyed through it, as the search keys them
    mutable QHash<QUuid, Related> m_byPerson;
};
