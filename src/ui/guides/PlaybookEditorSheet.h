#pragma once
// The sales-playbook editor: a window-modal dialog over a working copy made once
// when it opens. Rows of criteria and fields are added and removed one by one,
// the others left as they are (a field being typed in keeps its focus). It never
// talks to the model: "Guardar" hands the copy over exactly as edited, "Cancelar"
// (or Escape, or closing the window) reports a cancel; the library closes it.
#include "records/SalesPlaybook.h"

#include "GuideLibraryView.h"
#include <map>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A new playbook: fresh identifier, empty name, "◎", one empty criterion, no fields.
SalesPlaybook blankSalesPlaybook();
// A custom copy of `p`: every identifier fresh (playbook, criteria, fields), the
// name followed by " — copia".
SalesPlaybook salesPlaybookCopy(const SalesPlaybook& p);
SalesPlaybookCriterion blankCriterion();
SalesPlaybookField blankField();
// Whether "Guardar" is enabled: a name that is not blank, at least one criterion,
// no blank criterion title and no blank field label.
bool playbookCanSave(const SalesPlaybook& p);
// The options of a single-choice field as typed: split at commas, each piece
// trimmed, the empty ones dropped.
QStringList parseOptionsText(const QString& text);
// The options as the line shows them: joined with ", ".
QString optionsText(const QStringList& options);

class PlaybookEditorSheet : public GuideEditorSheet {
    Q_OBJECT
public:
    PlaybookEditorSheet(const SalesPlaybook& playbook, QWidget* parent = nullptr);

    const SalesPlaybook& workingCopy() const { return m_playbook; }

    GrowingTextEdit* objectiveField() const { return m_objective; }
    QPushButton* addCriterionButton() const { return m_addCriterion; }
    QPushButton* addFieldButton() const { return m_addField; }
    // The row widgets, in the working copy's order.
    QList<QWidget*> criterionRows() const;
    QList<QWidget*> fieldRows() const;

signals:
    void saveRequested(const SalesPlaybook& playbook);

private:
    QWidget* makeRow(QVBoxLayout* list, const QUuid& id, QWidget* inputs, std::map<QUuid, QWidget*>& rows);
    QWidget* addCriterionRow(const SalesPlaybookCriterion& c);
    QWidget* addFieldRow(const SalesPlaybookField& f);
    SalesPlaybookCriterion* criterion(const QUuid& id);
    SalesPlaybookField* field(const QUuid& id);
    void refresh();
    // Tab in the order shown: criteria under their "Añadir", fields under theirs, then the buttons.
    void orderTabs();

    SalesPlaybook m_playbook;
    GrowingTextEdit* m_objective = nullptr;
    QPushButton* m_addCriterion = nullptr;
    QPushButton* m_addField = nullptr;
    QVBoxLayout* m_criteriaList = nullptr;
    QVBoxLayout* m_fieldsList = nullptr;
    std::map<QUuid, QWidget*> m_criterionRows;
    std::map<QUuid, QWidget*> m_fieldRows;
};
