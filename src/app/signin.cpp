#include "app/signin.h"

#include "app/dialogs.h"
#include "app/session.h"
#include "client/signin.h"

namespace hbs::ui {

using namespace hbs::proto;
using namespace hbs::client;

bool signIn(const QString& server, const QString& loginId, const QString& password) {
    SessionState& s = session();
    // Replacing the client object closes the connection of an earlier attempt.
    s.client = std::make_unique<snClientT>();
    const SignInOutcome outcome = client::signIn(*s.client, server, s.effectivePort(), s.loginRec, loginId, password,
                                               &s.devices, s.lastDevName);
    switch (outcome.kind) {
    case SignInOutcome::SignedIn: break;
    case SignInOutcome::CannotConnect: warningBox(QStringLiteral("Can't connect: ") + outcome.message); return false;
    case SignInOutcome::Refused: warningBox(outcome.message); return false;
    }
    s.ownerId = outcome.ownerId;
    return true;
}

void refreshDeviceTable() {
    SessionState& s = session();
    s.devices.refresh(*s.client, s.ownerId, s.lastDevName);
}

}  // namespace hbs::ui
