#pragma once
// The pieces every settings section is made of: the binding of a control to one
// settings member, the switch, the caption, the permission and privacy rows, and
// the scrolling form of grouped boxes that each section is.
#include "app/AppModel.h"
#include "kit/WheelGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

class QFormLayout;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

// A two-way binding of one member of the settings: reading returns the model's
// settings afresh; writing changes the settings once, then persists them.
template <typename T>
struct SettingBinding {
    std::function<T()> read;
    std::function<void(const T&)> write;
};

template <typename T>
SettingBinding<T> settingBinding(AppModel& model, T AppSettings::*member)
{
    return {[&model, member] { return model.settings().*member; },
            [&model, member](const T& value) {
                model.updateSettings([member, &value](AppSettings& settings) { settings.*member = value; });
            }};
}

// A check box drawn as a switch at the right end of its row, its text at the left.
// The whole row takes the click.
class SettingsSwitch : public QCheckBox {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRect textRect(int width) const;
};

namespace SettingsUi {

// Shows the value, follows each later change of the settings (the switch's own
// signals blocked, so a shown value is never written back), and writes the
// user's toggles through the binding.
void bindSwitch(AppModel& model, QCheckBox* box, SettingBinding<bool> binding);
// A switch whose value is read by `read` and whose toggles call `write`.
void bindSwitch(AppModel& model, QCheckBox* box, std::function<bool()> read, std::function<void(bool)> write);

// A choice among fixed values: the entry whose value equals the setting is
// selected, none when no entry does (the stored value stays).
template <typename T>
void bindChoice(AppModel& model, QComboBox* combo, const std::vector<std::pair<QString, T>>& choices,
                std::function<T()> read, std::function<void(const T&)> write)
{
    WheelGuard::install(combo);
    for (const auto& choice : choices)
        combo->addItem(choice.first);
    auto show = [combo, choices, read] {
        const QSignalBlocker block(combo);
        const T value = read();
        int index = -1;
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].second == value)
                index = int(i);
        combo->setCurrentIndex(index);
    };
    show();
    QObject::connect(&model, &AppModel::settingsChanged, combo, show);
    QObject::connect(combo, &QComboBox::activated, combo, [choices, write](int index) {
        if (index >= 0 && index < int(choices.size()))
            write(choices[size_t(index)].second);
    });
}

template <typename T>
void bindChoice(AppModel& model, QComboBox* combo, const std::vector<std::pair<QString, T>>& choices,
                SettingBinding<T> binding)
{
    bindChoice<T>(model, combo, choices, binding.read, binding.write);
}

// An explanatory text under a control: caption size, secondary colour, wrapped.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A label showing only plain text.
QLabel* plain(const QString& text, QWidget* parent = nullptr);
// A row of a form: `label` at the left, centred on `field` however tall the field is
// (a form lays a label at the top of a taller row).
QLabel* addLabelledRow(QFormLayout* form, const QString& label, QWidget* field);
// A small push button of the forms.
QPushButton* button(const QString& text, const QString& objectName, QWidget* parent = nullptr);

} // namespace SettingsUi

// A system permission: its title and symbol, its state at the right, and a
// small button to ask for it unless it is granted ("Permitido": green, no button).
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    PermissionRow(const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent = nullptr);
    void setState(const QString& detail, const QString& actionTitle, bool isRequesting);

    QString title() const { return m_title; }
    QString detail() const;
    QLabel* detailLabel() const { return m_detail; }
    QPushButton* actionButton() const { return m_button; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void colourDetail();
    QString m_title;
    QLabel* m_detail;
    QPushButton* m_button;
};

// A fact: title and symbol at the left, its value in the secondary colour at the right.
class PrivacyStateRow : public QWidget {
    Q_OBJECT
public:
    PrivacyStateRow(const QString& title, const QString& value, const QString& symbol, QWidget* parent = nullptr);
    QString title() const { return m_title; }
    QString value() const { return m_value; }

private:
    QString m_title;
    QString m_value;
};

// One settings section: a scrolling column of titled groups, each a form. A
// section shows the model's state as it is now: refresh() runs at the end of
// construction and on every model signal the section names.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(AppModel& model, QWidget* parent = nullptr);

protected:
    QFormLayout* addGroup(const QString& title, const QString& objectName);
    void addStretch();
    template <typename... Changes>
    void refreshOn(Changes... changes)
    {
        (connect(&m_model, changes, this, [this] { refresh(); }), ...);
    }
    virtual void refresh() {}

    AppModel& m_model;

private:
    QVBoxLayout* m_column;
};
