#pragma once
// The companies directory: the company names the participants carry, each with
// its people, its meetings and a link to the latest one.
#include "DirectoryView.h"

class CompaniesListModel;

class CompaniesView : public DirectoryView {
    Q_OBJECT
public:
    CompaniesView(AppModel& model, const QString& search, QWidget* parent = nullptr);
    CompaniesListModel* listModel() const { return m_rows; }

private:
    CompaniesView(AppModel& model, const QString& search, CompaniesListModel* rows, QWidget* parent);
    void reload() override;

    CompaniesListModel* m_rows;
};
