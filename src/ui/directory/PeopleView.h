#pragma once
// The people directory: everyone the meetings know, found by name, e-mail or
// company, each with the number of meetings and a link to the latest one.
#include "DirectoryView.h"

class PeopleListModel;

class PeopleView : public DirectoryView {
    Q_OBJECT
public:
    PeopleView(AppModel& model, const QString& search, QWidget* parent = nullptr);
    PeopleListModel* listModel() const { return m_rows; }

private:
    PeopleView(AppModel& model, const QString& search, PeopleListModel* rows, QWidget* parent);
    void reload() override;

    PeopleListModel* m_rows;
};
