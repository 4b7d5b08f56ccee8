#pragma once
// Small pieces every destination view may use: the dates of rows and headers in
// the user's locale, and an empty state drawn with any named symbol.
#include "ListPage.h"
#include "Timestamp.h"

#include <QLocale>
#include <QString>
#include <QUuid>

class AppModel;
class QDialog;
class QScrollArea;

// Makes a dialog a sheet of the window it belongs to: modal to that window alone,
// centred on it when shown, with a title strip of its own (the title and a close
// button, no minimise or maximise) instead of the window manager's frame. Call
// before the dialog is first shown.
void makeSheet(QDialog* dialog);

// Lays the page of a scroll area (its widget, which has a layout) out as if the
// vertical scroll bar always showed: the bar coming and going moves nothing.
void keepScrollBarRoom(QScrollArea* area);

// Opens a meeting with reveal on the next turn of the event loop. Revealing it
// replaces the destination view, which must not be deleted inside its own click.
void openMeetingLater(AppModel& model, const QUuid& meetingID);

namespace ViewDates {
// The abbreviated date with the short time: "14 dic 2026, 10:30".
QString abbreviatedDateTime(Timestamp when, const QLocale& locale = QLocale());
// The long date without the weekday, with the short time: "14 de diciembre de 2026, 10:30".
QString longDateTime(Timestamp when, const QLocale& locale = QLocale());
} // namespace ViewDates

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
