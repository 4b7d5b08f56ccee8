#pragma once
// What the meeting browser and detail tests share: meetings built in a line, and
// menus and list rows driven as a user would.
#include "AppTestSupport.h"
#include "ViewFixture.h"

#include <QAction>
#include <QMenu>
#include <QTest>

namespace MeetingViewTest {

inline Meeting meeting(const QString& title, double start, const QStringList& tags = {},
                       Meeting::Status status = Meeting::Status::ready)
{
    Meeting m = testMeeting(title, Timestamp::fromReferenceSeconds(start), status);
    m.endedAt = m.startedAt.addingSeconds(45 * 60);
    m.tags = tags;
    return m;
}

inline Participant person(const QString& name, const QString& company = QString())
{
    return Participant{QUuid::createUuid(), name, std::nullopt,
                       company.isEmpty() ? std::nullopt : std::optional<QString>(company)};
}

// The texts of a menu's items, separators left out.
inline QStringList actionTexts(const QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Triggers the item of `menu` with that text; false when there is none.
inline bool trigger(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator() && a->text() == text) {
            a->trigger();
            return true;
        }
    }
    return false;
}

// Opens a tool button's menu as a click would (its items filled as it shows), then closes it.
inline QMenu* openMenu(QAbstractButton* button, QMenu* menu)
{
    Q_UNUSED(button);
    emit menu->aboutToShow();
    return menu;
}

} // namespace MeetingViewTest
