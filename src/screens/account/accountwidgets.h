#pragma once
// Small helpers the account screens share for building their controls.
#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace hbs::ui::account {

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

inline QLineEdit* edit(QWidget* parent, const char* name, int maxLength, bool masked = false) {
    auto* e = named(new QLineEdit(parent), name);
    e->setMaxLength(maxLength);
    if (masked) e->setEchoMode(QLineEdit::Password);
    return e;
}

inline QLabel* label(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// The bold title line at the top of a screen.
inline QLabel* title(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    l->setFont(f);
    return l;
}

}  // namespace hbs::ui::account
