#include "app/banner.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace hbs::ui {

QLabel* makeBanner(QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("Hushbar"), parent);
    l->setObjectName(QStringLiteral("Image1"));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumHeight(72);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    l->setStyleSheet(QStringLiteral(
        "QLabel#Image1 { color: white; font-size: 30px; font-weight: bold; letter-spacing: 2px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1d3c6e, stop:1 #3f7fbf);"
        " border-radius: 4px; }"));
    return l;
}

void centreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // Before its first show a window has a default geometry, not its own:
    // let the layout give it the size it will be shown with. (The window
    // frame is known only once it has been shown; until then it counts 0.)
    if (!w->isVisible()) {
        if (QLayout* l = w->layout()) l->activate();
        if (!w->testAttribute(Qt::WA_Resized)) w->adjustSize();
    }
    const QSize size = w->frameGeometry().size();
    w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace hbs::ui
