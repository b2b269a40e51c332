#pragma once
// The owner record operations of the account screens: the signed-in
// account's read, update and delete, and the account creation of sign-up on
// a connection of its own. Each returns the reply's errCode; the record
// holds the reply.
#include "client/accounts.h"
#include "client/client.h"

#include <QString>

namespace hbs::client {

int32_t readOwner(client::snClientT& client, proto::OwnerRec& owner, int32_t ownerId);
// `owner` as readOwner left it, with the edited fields (trimmed) in place.
// `confirmCode`: the code mailed to a new address, when the server asked for one.
int32_t updateOwner(client::snClientT& client, proto::OwnerRec& owner, const AccountFields& trimmedFields,
                    const QString& confirmCode = {});
int32_t removeOwner(client::snClientT& client, proto::OwnerRec& owner);

// Sign-up's account creation: connects to server:port without a sign-in,
// sends addOwner (createAccount) and disconnects.
struct CreateOutcome {
    bool connected = false;
    QString connectError;  // the client's own message when it could not connect
    int32_t errCode = 0;
};
CreateOutcome createAccountOn(const QString& server, int port, const AccountFields& trimmedFields,
                              const QString& regCode, proto::OwnerRec& owner);

}  // namespace hbs::client
