#include "app/quickrules.h"

#include "app/busycursor.h"
#include "app/session.h"
#include "client/quickrules.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>

using namespace hbs::proto;
using namespace hbs::client;

namespace hbs::ui {

void setRecentCalls(int32_t deviceId, const QString& number, const QString& callerName, int32_t action, bool checked) {
    const BusyCursor busy;
    client::setRecentCalls(*session().client, session().workRule, deviceId, number, callerName, action, checked,
                         QDateTime::currentDateTime());
}

void setShownMark(QAction* item, bool checked);

void showRuleMenuState(QMenu* menu, int32_t deviceId, const QString& number) {
    static const QString captions[] = {QStringLiteral("&Connect"), QStringLiteral("&Forward"), QStringLiteral("&Block")};
    QAction* items[3] = {nullptr, nullptr, nullptr};
    for (QAction* a : menu->actions())
        for (int i = 0; i < 3; ++i)
            if (a->text() == captions[i]) {
                items[i] = a;
                setShownMark(a, false);
            }
    const BusyCursor busy;
    const int32_t action = client::activeRuleAction(*session().client, deviceId, number);
    if (action >= 0 && items[action]) setShownMark(items[action], true);
}

void setShownMark(QAction* item, bool checked) {
    item->setChecked(checked);
    item->setProperty("shownMark", checked);
}

bool takeShownMark(QAction* item) {
    const bool shown = item->property("shownMark").toBool();
    item->setChecked(shown);  // a checkable item flips its own mark when triggered
    return shown;
}

}  // namespace hbs::ui
