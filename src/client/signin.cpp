/*
 * Connects, logs in and refreshes the device table in that order, stopping at the first failure;
 * only the connection's own exception is caught.
 */
#include "client/signin.h"

namespace hbs::client {

using namespace hbs::proto;

SignInOutcome signIn(snClientT& client, const QString& server, int port, LoginRec& rec, const QString& loginId,
                     const QString& password, DeviceTable* devices, const QString& lastDevName) {
    SignInOutcome out;
    try {
        client.Connect(server, port);
    } catch (const snClientT::EsnClient& e) {
        out.kind = SignInOutcome::CannotConnect;
        out.message = e.message();
        // tlsReason stays -1 unless the exception is the TLS subtype.
        if (const auto* tls = dynamic_cast<const snClientT::EsncTls*>(&e)) out.tlsReason = tls->reason;
        return out;
    }
    rec.setLoginId(loginId);
    rec.setPassword(password);
    client.Login(rec);
    if (rec.errCode() != sesOk) {  // any code refuses; a busy server says so
        out.kind = SignInOutcome::Refused;
        // Every code but sesBusy is turned into sesRefused before the text is looked up, so users
        // see one refusal message.
        out.message = outcomeText(evLogin, rec.errCode() == sesBusy ? sesBusy : sesRefused);
        return out;
    }
    out.ownerId = rec.ownerId();
    if (devices) devices->refresh(client, out.ownerId, lastDevName);
    return out;
}

}  // namespace hbs::client
