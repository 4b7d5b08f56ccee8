// Return and Enter on a focused button press it as Space does, in a panel as in a
// dialog; text fields, default buttons and buttons with their own Return keep it.
#include "UiTestSupport.h"
#include "ViewFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A button that chooses on Return by itself, as the sidebar's rows do.
class OwnReturnButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    int ownReturns = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return) {
            ++ownReturns;
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

} // namespace

class ButtonKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { UiTest::applyLook(false); }
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void returnOpensAButtonsMenu();
    void dialogDefaultButtonKeepsReturn();
    void ownReturnIsNotDoubled();
};

void ButtonKeysTest::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<int>("clicks");
    QTest::newRow("push button, Return") << "push" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << 1;
    QTest::newRow("push button, keypad Enter") << "push" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                               << false << 1;
    QTest::newRow("push button in a dialog") << "push" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << 1;
    QTest::newRow("plain tool button") << "tool" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << 1;
    QTest::newRow("tool button in a dialog") << "tool" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << 1;
    // A shortcut's chord is not a press of the button.
    QTest::newRow("Ctrl+Return") << "push" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                 << 0;
    // A check box keeps Space as its one key.
    QTest::newRow("check box") << "check" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << 0;
}

void ButtonKeysTest::returnPressesTheFocusedButton()
{
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, inDialog);
    QFETCH(int, clicks);
    std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
    auto* layout = new QVBoxLayout(window.get());
    auto* field = new QLineEdit(window.get());
    layout->addWidget(field);
    QAbstractButton* button = nullptr;
    if (kind == QLatin1String("push")) {
        auto* push = new QPushButton(QStringLiteral("Guardar"), window.get());
        push->setAutoDefault(false); // as the views' buttons are
        button = push;
    } else if (kind == QLatin1String("tool")) {
        auto* tool = new QToolButton(window.get());
        tool->setAutoRaise(true);
        tool->setText(QStringLiteral("Copiar"));
        button = tool;
    } else {
        button = new QCheckBox(QStringLiteral("Mostrar completadas"), window.get());
    }
    layout->addWidget(button);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QSignalSpy fieldReturn(field, &QLineEdit::returnPressed);
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    UiTest::keyboardFocus(button);
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key(key), modifiers);
    QTRY_COMPARE(clicked.size(), clicks);
    QTRY_VERIFY(!button->isDown()); // no press under way that would click later
    QCOMPARE(clicked.size(), clicks);
    // Held down: one press, not one per repeat.
    if (clicks) {
        QKeyEvent repeat(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(button, &repeat);
        QVERIFY(!button->isDown());
        ViewTest::drainEvents();
        QCOMPARE(clicked.size(), clicks);
    }

    // The field keeps its own Return.
    UiTest::keyboardFocus(field);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(fieldReturn.size(), 1);
    QCOMPARE(clicked.size(), clicks);
}

void ButtonKeysTest::returnOpensAButtonsMenu()
{
    // A button that opens a menu (the detail's folder and template pickers) opens it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new QToolButton(&window);
    picker->setAutoRaise(true);
    picker->setPopupMode(QToolButton::InstantPopup);
    picker->setText(QStringLiteral("Sin carpeta"));
    auto* menu = new QMenu(picker);
    menu->addAction(QStringLiteral("Clientes"));
    picker->setMenu(menu);
    layout->addWidget(picker);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    UiTest::keyboardFocus(picker);
    QTRY_VERIFY(picker->hasFocus());
    bool opened = false;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&opened, menu] {
        opened = true;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    QTest::keyClick(picker, Qt::Key_Return);
    QTRY_VERIFY(opened);
}

void ButtonKeysTest::dialogDefaultButtonKeepsReturn()
{
    // In a dialog with a default button, Return on another button still goes to the default.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* other = new QPushButton(QStringLiteral("Otra"), &dialog);
    other->setAutoDefault(false);
    auto* accept = new QPushButton(QStringLiteral("Aceptar"), &dialog);
    accept->setDefault(true);
    layout->addWidget(other);
    layout->addWidget(accept);
    QSignalSpy otherClicked(other, &QAbstractButton::clicked);
    QSignalSpy acceptClicked(accept, &QAbstractButton::clicked);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    UiTest::keyboardFocus(other);
    QTRY_VERIFY(other->hasFocus());
    QTest::keyClick(other, Qt::Key_Return);
    QTRY_COMPARE(acceptClicked.size(), 1);
    QVERIFY(!other->isDown());
    ViewTest::drainEvents();
    QCOMPARE(otherClicked.size(), 0);
}

void ButtonKeysTest::ownReturnIsNotDoubled()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new OwnReturnButton(QStringLiteral("Chat"), &window);
    layout->addWidget(button);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    UiTest::keyboardFocus(button);
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Return);
    QCOMPARE(button->ownReturns, 1);
    QVERIFY(!button->isDown()); // no press of ours under way either
    ViewTest::drainEvents();
    QCOMPARE(clicked.size(), 0);
}

QTEST_MAIN(ButtonKeysTest)
#include "tst_button_keys.moc"
