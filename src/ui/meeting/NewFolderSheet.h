#pragma once
// The sheet in which the user names a new folder. It only edits the text and
// reports the choice; the library window keeps the text and decides what happens.
#include <QDialog>

class QLineEdit;
class QPushButton;

class NewFolderSheet : public QDialog {
    Q_OBJECT
public:
    explicit NewFolderSheet(QWidget* parent = nullptr);

    QString name() const;
    void setName(const QString& name);
    QLineEdit* nameField() const { return m_field; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void nameEdited(const QString& name);
    // "Crear", or Return in the field whatever the name holds.
    void createRequested();
    void cancelRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateCreate();

    QLineEdit* m_field = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};
