#pragma once
// The pop-up menu of the call lists (the dashboard's recent calls and the
// call history) with its one-click rule actions, on the session's connection
// and working rule record.
#include <QString>
#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace hbs::ui {

// The items of the menu, each a named QAction: "&Connect", "&Forward",
// "&Block" (checkable: the number's active rule), "&Log Detail" (F3),
// "&411" (F4) and "&Refresh " (F5); the screens with the menu have them as
// their own members. The menu's last item, "C&opy to Clipboard", is named by
// each screen.
struct CallMenuItems {
    QAction* ConnectItem = nullptr;
    QAction* forwardItem = nullptr;
    QAction* blockItem = nullptr;
    QAction* logDetailItem = nullptr;
    QAction* i411Item = nullptr;
    QAction* refreshItem = nullptr;

    // The rule item of an action code (0 Connect, 1 Forward, 2 Block); nullptr for others.
    QAction* ruleItem(int32_t action) const;
    // The action code of a rule item; -1 for the other items.
    int32_t actionOf(const QAction* item) const;
};

// Makes the menu, owned by `owner` and named `menuName`, fills `items` and
// `*copyItem` (named `copyItemName`).
QMenu* makeCallMenu(QWidget* owner, const char* menuName, CallMenuItems& items, const char* copyItemName,
                    QAction** copyItem);

// Puts the check mark on the rule item that matches the action of the
// number's active rule (exact, else the longest prefix), and removes the others'.
void showRuleMenuState(const CallMenuItems& menu, int32_t deviceId, const QString& number);

// Opens the rule editor on a rule of a device; true when the rule was saved
// or deleted. The composition root hands it to the screens.
using OpenRule = std::function<bool(int32_t deviceId, int32_t ruleId)>;

// The rule item `item` clicked for a call: makes the number's rule connect,
// forward or block, adding an active rule for exactly the number (the
// caller name as its comment) when it has none of its own; with the item
// checked, switches the number's own rule off. A rule for a range of numbers
// is never changed: unchecking a mark that comes from one asks "Covered by
// the rule 888 (Block). Open it?" and on Yes opens it with `openRule`.
// True when a rule changed (so what the screen showed from the rules may be
// stale). Unexpected result codes raise proto::GeneralError.
bool quickRuleAction(const CallMenuItems& menu, QAction* item, int32_t deviceId, const QString& number,
                     const QString& callerName, const OpenRule& openRule);

}  // namespace hbs::ui
