#pragma once
// Tab follows the order a window shows its controls in, also for controls that
// arrive after it was shown (rows filled in when an answer comes, a tab built
// when chosen). Qt joins a new widget to the Tab order at its window's end, after
// every control laid out below it; once per turn of the event loop, and before
// any key is handled, the controls of each block that gained widgets are put in
// the order of its layouts, after the control that precedes the block.
class QApplication;

namespace TabOrder {
// Once per application; later calls do nothing.
void install(QApplication& app);
} // namespace TabOrder
