#include "app/signin.h"

#include "app/dialogs.h"
#include "app/linktrust.h"
#include "app/session.h"
#include "client/signin.h"

namespace hbs::ui {

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// A server signed in to for the first time that does not answer TLS: on this
// machine the link stays plain without a word (it never leaves the machine);
// elsewhere only when the user says so.
bool goPlain(const QString& server) {
    const ServerLink& link = serverLink(server);
    if (link.remembered || !link.secure) return false;
    if (isLoopbackHost(server)) return true;
    return dialogs().question(
        QStringLiteral("Sign in without encryption?"),
        QStringLiteral("%1 does not offer a secure (TLS) connection.\n\nWithout encryption your password and "
                       "everything you see and change cross the network readable by anyone on the way.\n\n"
                       "Sign in without encryption?")
            .arg(server.trimmed()));
}

}  // namespace

bool signIn(const QString& server, const QString& loginId, const QString& password) {
    SessionState& s = session();
    for (;;) {
        // Replacing the client object closes the connection of an earlier attempt.
        s.client = std::make_unique<snClientT>();
        const SignInOutcome outcome = client::signIn(*s.client, server, s.effectivePort(), s.loginRec, loginId,
                                                   password, &s.devices, s.lastDevName);
        switch (outcome.kind) {
        case SignInOutcome::SignedIn: break;
        case SignInOutcome::CannotConnect: {
            QString text = QStringLiteral("Can't connect: ") + outcome.message;
            if (outcome.tlsReason == snClientT::EsncTls::NotOffered) {
                if (goPlain(server)) {
                    serverLink(server).secure = false;
                    continue;
                }
                text += QStringLiteral("\r\rClear \"Secure connection\" to sign in without encryption.");
            } else if (outcome.tlsReason == snClientT::EsncTls::PinChanged) {
                text += QStringLiteral("\r\r") + pinResetHint(server);
            }
            warningBox(text);
            return false;
        }
        case SignInOutcome::Refused: warningBox(outcome.message); return false;
        }
        s.ownerId = outcome.ownerId;
        return true;
    }
}

void refreshDeviceTable() {
    SessionState& s = session();
    s.devices.refresh(*s.client, s.ownerId, s.lastDevName);
}

}  // namespace hbs::ui
