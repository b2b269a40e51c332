#pragma once
// Desktop keys shared by every window: Enter on a focused push button presses
// that button (whatever the window's default button is); Enter elsewhere
// presses the window's default button and Escape its cancel button, as each
// screen sets them up; Tab follows the visual order given by setTabChain.
#include <initializer_list>

class QWidget;

namespace hbs::ui {

// Makes Enter (and the keypad's Enter) on any push button of `window` that has
// the focus press that button. Call once the window's buttons exist.
void useButtonKeys(QWidget* window);

// Tab goes from each widget to the next one of the list, in order.
void setTabChain(std::initializer_list<QWidget*> widgets);

}  // namespace hbs::ui
