#pragma once
// Desktop keys, the same on every window of the program. One event filter on
// the application object (installed when the application object is made, so
// a new window has these keys without asking for them):
// - Enter (or the keypad's Enter) on a focused push button presses that
//   button, whatever the window's default button is;
// - Enter elsewhere reaches the window, which presses its default button
//   (QPushButton::setDefault) when it has one, and nothing otherwise: in a
//   window without one no button becomes the default by itself, as Qt's
//   auto-default buttons would;
// - Escape that no control uses presses the window's cancel button
//   (setCancelButton); a dialog without one is rejected, as Qt does.
// Tab follows the visual order given by setTabChain.
#include <initializer_list>

class QPushButton;
class QWidget;

namespace hbs::ui {

// Makes `button` a cancel button of its window: Escape presses it while it is
// visible and enabled. A window may have several (one per stage, say); the
// first one that can be pressed answers.
void setCancelButton(QPushButton* button);
// The cancel button Escape would press now in `window`; nullptr when none.
QPushButton* cancelButton(const QWidget* window);

// Tab goes from each widget to the next one of the list, in order.
void setTabChain(std::initializer_list<QWidget*> widgets);

}  // namespace hbs::ui
