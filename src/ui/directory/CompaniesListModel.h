#pragma once
// The rows of the companies directory: the model's company names, filtered by
// the search text, each with its people and meetings, counted once per change
// of the library when a row first asks.
#include "records/Meeting.h"

#include <QAbstractListModel>
#include <QHash>
#include <QStringList>
#include <optional>
#include <vector>

class CompaniesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CompaniesListModel(QObject* parent = nullptr);

    static QString peopleCountText(int count);

    void setLibrary(const QStringList& companies, const std::vector<Participant>& people,
                    const std::vector<Meeting>& meetings);
    void setSearch(const QString& search);
    const QStringList& shownCompanies() const { return m_shown; }

    struct Counts {
        int people = 0;
        int meetings = 0;
        QUuid latestMeetingID;
    };
    Counts counts(const QString& company) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void refilter();

    QStringList m_companies;
    QStringList m_shown;
    QString m_search;
    std::vector<std::optional<QString>> m_peopleCompanies;
    struct Entry {
        QUuid id;
        QStringList companies;
    };
    std::vector<Entry> m_meetings;
    mutable std::optional<QHash<QString, Counts>> m_counts;
};
