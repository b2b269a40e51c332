#include "client/signin.h"

namespace hbs::client {

using namespace hbs::proto;

QString signInRefusedText() { return QStringLiteral("Invalid login name or password, or account inactive."); }

SignInOutcome signIn(snClientT& client, const QString& server, int port, LoginRec& rec, const QString& loginId,
                     const QString& password, DeviceTable* devices, const QString& lastDevName) {
    SignInOutcome out;
    try {
        client.Connect(server, port);
    } catch (const snClientT::EsnClient& e) {
        out.kind = SignInOutcome::CannotConnect;
        out.message = e.message();
        return out;
    }
    rec.setLoginId(loginId);
    rec.setPassword(password);
    client.Login(rec);
    if (rec.errCode() != 0) {
        out.kind = SignInOutcome::Refused;
        out.message = signInRefusedText();
        return out;
    }
    out.ownerId = rec.ownerId();
    if (devices) devices->refresh(client, out.ownerId, lastDevName);
    return out;
}

}  // namespace hbs::client
