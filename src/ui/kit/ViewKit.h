#pragma once
// Small pieces every destination view may use: the dates of rows and headers in
// the user's locale, and an empty state drawn with any named symbol.
#include "ListPage.h"
#include "records/Timestamp.h"

#include <QLocale>
#include <QRect>
#include <QString>
#include <QUuid>

#include <QWidget>

#include "Style.h"

class AppModel;
class QAbstractItemView;
class QComboBox;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QPainter;
class QToolButton;
class QScrollArea;

// Makes a dialog a sheet of the window it belongs to: modal to that window alone,
// centred on it when shown, with a title strip of its own (the title and a close
// button, no minimise or maximise) instead of the window manager's frame. Call
// before the dialog is first shown; a second call changes nothing.
void makeSheet(QDialog* dialog);

// Lays the page of a scroll area (its widget, which has a layout) out as if the
// vertical scroll bar always showed: the bar coming and going moves nothing.
void keepScrollBarRoom(QScrollArea* area);

// The scroll area takes no Tab stop of its own, where nothing would show it
// focused: the controls on its page take the keyboard, the page scrolls to show
// the control the keyboard reaches (from inside or outside the area), and the
// keys a control leaves unused (PageUp, PageDown, the arrows) scroll the page.
void scrollWithTheKeyboard(QScrollArea* area, int margin = 16);

// Tab goes from `anchor` on into the controls of `content`, in their own order,
// and from the last of them on to what followed `anchor`. For content built after
// the controls laid out below it (a new widget joins the Tab order at its end).
// Returns the last of those controls (`anchor` when there is none).
QWidget* tabIntoAfter(QWidget* anchor, QWidget* content);

// The kit's own controls. Each carries the dynamic property "merivaneControl"
// ("dropDown", "dateField", "calendar" and its "calendarPopup", "searchField") by which the application's
// style sheet draws it, so every view shows the same drop-down, date field and
// search field, and a plain one stands out in the look tests.
namespace Kit {
// A choice among a few values, drawn as a capsule with a chevron.
QComboBox* dropDown(QWidget* parent = nullptr);
// The same drop-down for a choice made through a menu of commands (a folder, a
// template, a playbook: entries that act, not only items): a button that shows
// the current choice and opens its menu. Add the entries to its menu().
QToolButton* menuDropDown(QWidget* parent = nullptr);
// A date field whose calendar pops up in the kit's colours.
QDateEdit* dateField(QWidget* parent = nullptr);
// The heading of a dialog or sheet.
QLabel* sheetHeading(const QString& text, QWidget* parent = nullptr);
// The search palette's field: bare text across the palette's header, which is
// its frame (the palette is a search box as a whole). Every other search field is
// a SearchField.
void markPaletteField(QLineEdit* field);
// `r` moved into `room` (a screen's free area), its top left edges first where it
// is larger: a window or sheet placed there has its title bar on the screen.
QRect movedInside(QRect r, const QRect& room);
} // namespace Kit

// The search field of the views: a rounded box with a magnifying glass and a
// borderless text field, ringed while it has the focus.
class SearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 32;
    static constexpr int glassSide = 13;
    // Where the text starts: after the glass.
    static constexpr int textStart = 11 + glassSide + 7;

    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);
    QLineEdit* lineEdit() const { return m_edit; }
    // A button at the end that empties the field, shown while the field has text.
    QToolButton* addClearButton();
    // The box and its glass, for a control that looks like the field (the sidebar's search button).
    static void paintBox(QPainter& painter, const QRectF& box, const Style::Palette& palette, bool pressed = false);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void tint();
    QLineEdit* m_edit;
    QToolButton* m_clear = nullptr;
};

// Opens a meeting with reveal on the next turn of the event loop. Revealing it
// replaces the destination view, which must not be deleted inside its own click.
void openMeetingLater(AppModel& model, const QUuid& meetingID);
// The keyboard's Return on a row of `list` opens the meeting its `role` names, as a click would.
void openMeetingOnActivation(QAbstractItemView* list, AppModel& model, int role);

namespace ViewDates {
// The abbreviated date with the short time: "14 dic 2026, 10:30".
QString abbreviatedDateTime(Timestamp when, const QLocale& locale = QLocale());
// The long date without the weekday, with the short time: "14 de diciembre de 2026, 10:30".
QString longDateTime(Timestamp when, const QLocale& locale = QLocale());
} // namespace ViewDates

// While the model reads the library aside, what a view shows where it would say
// that there is nothing: the library is not known to be empty yet.
namespace LibraryReading {
// "Leyendo la biblioteca…"
QString title();
// "1.240 de 20.000": the meetings read so far of all; empty while the number is unknown.
QString progress(const AppModel& model);
QString progress(qsizetype read, qsizetype all);
// A sentence under the title: how far the reading is.
QString description(const AppModel& model);
// One line for above or under what was read so far: "Leyendo la biblioteca… 1.240 de 20.000".
QString line(const AppModel& model);
// The symbol of the reading state.
QString symbol();
} // namespace LibraryReading

// The empty state of a page with a named symbol ("folder", "star", "archivebox", ...).
class SymbolEmptyStateView : public EmptyStateView {
    Q_OBJECT
public:
    explicit SymbolEmptyStateView(const QString& symbol, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return m_symbolName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName;
};

namespace LibraryReading {
// Gives an empty state the reading's texts (and symbol) while the library is read,
// the page's own once it is.
void setEmptyTexts(EmptyStateView& view, const AppModel& model, const QString& title, const QString& description);
void setEmptyState(SymbolEmptyStateView& view, const AppModel& model, const QString& symbol, const QString& title,
                   const QString& description);
} // namespace LibraryReading
