#pragma once
// A stand-in for the global search palette until it exists: a sheet that only
// closes.
#include <QDialog>

class AppModel;

class GlobalSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit GlobalSearchDialog(AppModel& model, QWidget* parent = nullptr);
};
