#pragma once
// Small helpers every screen uses to build its controls.
#include <QLabel>
#include <QLatin1String>
#include <QString>

class QLineEdit;

namespace hbs::ui {

// The widget, named as the product names it, so tests and the settings file
// find it.
template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

// Hints are written with CR LF pairs; a tool tip wants plain line breaks.
QString hint(const QString& text);

// A label for `buddy`: its accelerator ("&") moves the focus there.
QLabel* label(const QString& text, QWidget* buddy, QWidget* parent);

// A password box: typed characters show as "*".
void maskPassword(QLineEdit* edit);

// Shows `text` whole in an edit whose limit `limit` holds for typing: a
// longer stored text is neither cut on screen nor, later, when it is saved.
void setLimitedText(QLineEdit* edit, const QString& text, int limit);

}  // namespace hbs::ui
