#pragma once
#include <QLabel>

namespace hbs::ui {

// The product banner across the top of the sign-in screen and the about box
// (named "Image1"): painted, no image files.
QLabel* makeBanner(QWidget* parent);

// Moves a top-level window to the centre of the screen it is on (the primary
// screen when it has none yet).
void centreOnScreen(QWidget* w);

}  // namespace hbs::ui
