/*
 * Each owner call sends one request and returns the errCode that the reply leaves in the record.
 * Only createAccountOn opens and closes a client of its own, so sign-up needs no signed-in
 * session.
 */
#include "client/owners.h"

namespace hbs::client {

using namespace hbs::proto;

int32_t readOwner(snClientT& client, OwnerRec& owner, int32_t ownerId) {
    owner.setOwnerId(ownerId);
    client.getOwner(owner);
    return owner.errCode();
}

int32_t updateOwner(snClientT& client, OwnerRec& owner, const AccountFields& trimmedFields,
                    const QString& confirmCode) {
    applyOwnerFields(owner, trimmedFields, confirmCode);
    client.updOwner(owner);
    return owner.errCode();
}

int32_t removeOwner(snClientT& client, OwnerRec& owner) {
    client.delOwner(owner);
    return owner.errCode();
}

CreateOutcome createAccountOn(const QString& server, int port, const AccountFields& trimmedFields,
                              const QString& regCode, OwnerRec& owner) {
    CreateOutcome out;
    snClientT client;
    try {
        client.Connect(server, port);
    } catch (const snClientT::EsnClient& e) {
        out.connectError = e.message();
        return out;
    }
    out.connected = true;
    createAccount(client, trimmedFields, regCode, owner);
    out.errCode = owner.errCode();
    client.Disconnect();
    return out;
}

}  // namespace hbs::client
