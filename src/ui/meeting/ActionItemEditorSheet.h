#pragma once
// The sheet that edits one action item of a meeting, or a new one. It works on a
// copy and hands it over only on "Guardar"; the tasks tab decides what happens.
#include "records/Meeting.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// Which editor is open: on a copy of an existing item, or on a fresh one.
class ActionEditorMode {
public:
    static ActionEditorMode edit(const ActionItem& item) { return ActionEditorMode(item); }
    static ActionEditorMode newItem() { return ActionEditorMode(std::nullopt); }

    bool isEdit() const { return m_item.has_value(); }
    // The item being edited; absent for a new one.
    const std::optional<ActionItem>& item() const { return m_item; }
    // The item's UUID in upper-case text for an edit, "new" for a new item.
    QString id() const;

private:
    explicit ActionEditorMode(std::optional<ActionItem> item) : m_item(std::move(item)) {}
    std::optional<ActionItem> m_item;
};

class ActionItemEditorSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 430;

    explicit ActionItemEditorSheet(const ActionEditorMode& mode, QWidget* parent = nullptr);

    const ActionEditorMode& mode() const { return m_mode; }
    // The working copy as it stands.
    const ActionItem& item() const { return m_item; }
    bool hasDueDate() const { return m_hasDueDate; }

    QLabel* heading() const { return m_heading; }
    QPlainTextEdit* titleField() const { return m_title; }
    QLineEdit* ownerField() const { return m_owner; }
    QCheckBox* dueDateSwitch() const { return m_dueSwitch; }
    QDateEdit* datePicker() const { return m_picker; }
    QWidget* dateRow() const { return m_dateRow; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    // "Guardar": the edited item, without a due date when the switch is off.
    void saved(const ActionItem& item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();
    void fitTitle();
    void updateSave();
    void setHasDueDate(bool on);

    ActionEditorMode m_mode;
    ActionItem m_item;
    bool m_hasDueDate = false;
    // What the picker shows: the item's due date, else the time the sheet opened.
    Timestamp m_shownDate;

    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_title = nullptr;
    QLineEdit* m_owner = nullptr;
    QCheckBox* m_dueSwitch = nullptr;
    QWidget* m_dateRow = nullptr;
    QDateEdit* m_picker = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};
