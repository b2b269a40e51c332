#include "app/keys.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace hbs::ui {

namespace {

const char* const CancelRole = "hbsCancelButton";

bool isEnter(const QKeyEvent* k) {
    return (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
           (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class DesktopKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (e->type() == QEvent::Show) {
            noAutoDefaults(w);
            return false;
        }
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (isEnter(k)) {
            // Key presses reach a button only while it has the focus.
            auto* b = qobject_cast<QPushButton*>(w);
            if (!b || !b->isEnabled()) return false;
            b->click();
            return true;
        }
        // Escape that the focused control left alone ends up at the window.
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && w->isWindow()) {
            if (QPushButton* c = cancelButton(w)) {
                c->click();
                return true;
            }
        }
        return false;
    }

private:
    // Qt makes the first auto-default button of a dialog without a default
    // its default when the dialog is shown (the dialog's own show event comes
    // just before): a window without a default button of its own would get a
    // hidden one. Its buttons are made plain ones (Enter on a focused button
    // is the filter's above). In a window with a default button they stay
    // auto-default, so the default frame moves to the button with the focus,
    // the one Enter presses. Message boxes keep Qt's own keys.
    static void noAutoDefaults(QWidget* w) {
        if (!w->isWindow() || !qobject_cast<QDialog*>(w) || qobject_cast<QMessageBox*>(w)) return;
        QList<QPushButton*> buttons;
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (b->window() != w) continue;
            if (b->isDefault()) return;
            buttons << b;
        }
        for (QPushButton* b : buttons) b->setAutoDefault(false);
    }
};

void installDesktopKeys() { QCoreApplication::instance()->installEventFilter(new DesktopKeys(QCoreApplication::instance())); }

}  // namespace

// Every application object of a program with these screens gets the keys.
Q_COREAPP_STARTUP_FUNCTION(installDesktopKeys)

void setCancelButton(QPushButton* button) { button->setProperty(CancelRole, true); }

QPushButton* cancelButton(const QWidget* window) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->window() == window && b->property(CancelRole).toBool() && b->isVisible() && b->isEnabled()) return b;
    return nullptr;
}

void setTabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* prev = nullptr;
    for (QWidget* w : widgets) {
        if (prev) QWidget::setTabOrder(prev, w);
        prev = w;
    }
}

}  // namespace hbs::ui
