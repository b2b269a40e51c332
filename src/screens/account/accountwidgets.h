#pragma once
// Small helpers the account screens share for building their controls.
#include "app/helpers.h"
#include "app/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace hbs::ui::account {

inline QLineEdit* edit(QWidget* parent, const char* name, int maxLength, bool masked = false) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    if (masked) maskPassword(e);
    return e;
}

// The bold title line at the top of a screen.
inline QLabel* title(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    setTitleFont(l, 1.3);
    return l;
}

}  // namespace hbs::ui::account
