#include "app/keys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace hbs::ui {

namespace {

class ButtonEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // Key presses reach a button only while it has the keyboard focus.
        auto* b = qobject_cast<QPushButton*>(watched);
        if (!b || !b->isEnabled()) return false;
        b->click();
        return true;
    }
};

}  // namespace

void useButtonKeys(QWidget* window) {
    auto* filter = new ButtonEnter(window);
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // In a dialog an auto-default button shows the default frame while it
        // has the focus, which is the button Enter presses now.
        b->setAutoDefault(true);
        b->installEventFilter(filter);
    }
}

void setTabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* prev = nullptr;
    for (QWidget* w : widgets) {
        if (prev) QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

}  // namespace hbs::ui
