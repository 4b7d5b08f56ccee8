#pragma once
// What the note-template and sales-playbook library tests share: typing into
// the editors' fields and the editors' keys.
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace GuideTest {

// Replaces a line edit's text the way typing does.
inline void retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Return never presses a button of the sheet (no default button, Return and
// Enter save nothing); Escape and closing the window cancel. Call from a test
// function; it returns early when a check fails.
template <typename Sheet>
void checkReturnNeverSavesEscapeCancels(Sheet& sheet)
{
    QSignalSpy saved(&sheet, &Sheet::saveRequested);
    QSignalSpy cancelled(&sheet, &Sheet::cancelRequested);
    sheet.show();
    QVERIFY(sheet.saveButton()->isEnabled());
    for (QPushButton* b : sheet.template findChildren<QPushButton*>())
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->text()));
    sheet.nameField()->setFocus();
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    QTest::keyClick(&sheet, Qt::Key_Enter);
    QCOMPARE(saved.size(), 0);
    QCOMPARE(cancelled.size(), 0);

    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCOMPARE(cancelled.size(), 1);
    sheet.close();
    QCOMPARE(cancelled.size(), 2);
    QCOMPARE(saved.size(), 0);
}

} // namespace GuideTest
