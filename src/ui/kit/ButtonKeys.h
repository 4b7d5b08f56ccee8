#pragma once
// Return and Enter press the focused button, as Space does, wherever the button
// itself does nothing with them (Qt leaves that to buttons in dialogs only). A
// button that handles Return its own way keeps doing so, text fields keep their
// Return, and in a dialog with a default button Return still goes to that button.
// Check boxes and radio buttons keep Space alone.
class QApplication;

namespace ButtonKeys {
// Once per application; later calls do nothing.
void install(QApplication& app);
} // namespace ButtonKeys
