#include "ViewKit.h"

#include <QDialog>

#include "AppModel.h"

#include "Icons.h"

#include <QPainter>
#include <QRegularExpression>

namespace {
// The locale's long date format without the weekday; the month abbreviated when asked.
QString dateFormat(const QLocale& locale, bool shortMonth)
{
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.\\s]*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(weekday);
    if (shortMonth) {
        static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
        format.remove(quoted).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    }
    format = format.replace(spaces, QStringLiteral(" ")).trimmed();
    while (format.endsWith(QLatin1Char(',')))
        format.chop(1);
    while (format.startsWith(QLatin1Char(',')))
        format = format.mid(1).trimmed();
    return format;
}

QString withTime(Timestamp when, const QLocale& locale, bool shortMonth)
{
    const QDateTime local = when.toDateTime().toLocalTime();
    return locale.toString(local.date(), dateFormat(locale, shortMonth)) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}
} // namespace

QString ViewDates::abbreviatedDateTime(Timestamp when, const QLocale& locale)
{
    const QDateTime local = when.toDateTime().toLocalTime();
    return ListPage::abbreviatedDate(when, locale) + QStringLiteral(", ")
           + locale.toString(local.time(), QLocale::ShortFormat);
}

QString ViewDates::longDateTime(Timestamp when, const QLocale& locale) { return withTime(when, locale, false); }

SymbolEmptyStateView::SymbolEmptyStateView(const QString& symbol, QWidget* parent)
    : EmptyStateView(ListPage::Symbol::circle, parent)
    , m_symbolName(symbol)
{
}

void SymbolEmptyStateView::setSymbol(const QString& symbol)
{
    if (symbol == m_symbolName)
        return;
    m_symbolName = symbol;
    update();
}

void SymbolEmptyStateView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect box(width() / 2 - 20, 80, 40, 40);
    Icons::tinted(m_symbolName, ListPage::paletteFor(this).secondaryText).paint(&painter, box);
}

void makeSheet(QDialog* dialog)
{
    // Spelled out: without the customise hint some window managers add minimise and maximise.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setWindowModality(Qt::WindowModal);
}

void openMeetingLater(AppModel& model, const QUuid& meetingID)
{
    AppModel* target = &model;
    QMetaObject::invokeMethod(target, [target, meetingID] { target->selectMeeting(meetingID, true); },
                              Qt::QueuedConnection);
}
