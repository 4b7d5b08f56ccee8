#pragma once
// The one form of a sheet: its heading and, under it, the description where it
// has one; its body; and, under a hairline, the footer of its buttons at the
// right (a note may stand at the left). The same padding on every side of every
// sheet. A body that may outgrow the screen scrolls between the heading and the
// footer, which stay put.
#include "Style.h"

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace Kit {

class SheetFrame {
public:
    enum class Body { fixed, scrolling };
    static constexpr int padding = 24;
    static constexpr int spacing = 18;

    // Makes `dialog` a sheet (makeSheet) and gives it this form; the dialog has no layout yet.
    SheetFrame(QDialog* dialog, const QString& title, const QString& description = QString(), Body body = Body::fixed);

    QLabel* heading() const { return m_heading; }
    QLabel* description() const { return m_description; }
    // What the fields are made in and laid out by: the dialog, or the page that scrolls.
    QWidget* bodyWidget() const { return m_bodyWidget; }
    QVBoxLayout* body() const { return m_body; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* footer() const { return m_footer; }
    // A button at the end of the footer, in the order added; never a default button
    // (Return belongs to the field that has the keyboard).
    QPushButton* addButton(const QString& text, Style::ButtonLook look);
    // A short text at the footer's left.
    QLabel* setNote(const QString& note);

private:
    QDialog* m_dialog;
    QLabel* m_heading = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_bodyWidget = nullptr;
    QVBoxLayout* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_buttons = nullptr;
};

} // namespace Kit
