#pragma once
// A combo box, spin box or slider on a page that scrolls takes the wheel only
// once the user has focused it; until then the wheel scrolls the page, so a
// setting never changes because the pointer passed over it.
class QWidget;

namespace WheelGuard {
// Focus by click or Tab only (not by the wheel), and the wheel of the unfocused
// control goes to the scroll area around it.
void install(QWidget* control);
} // namespace WheelGuard
