#pragma once
// The session's shared state: settings, sign-in results, the client object and
// the device table. One instance for the whole run, used on the UI thread.
#include "client/client.h"
#include "protocol/records.h"
#include "client/devicetable.h"

#include <QMap>
#include <QString>
#include <memory>

namespace hbs::ui {

// The server host name used when the settings file names none.
QString defaultServerName();

// What the client keeps of one server (by host name, in lower case): whether
// its link is encrypted, whether that choice came from the settings file (a
// server signed in to before), and the certificate pinned for it.
struct ServerLink {
    bool secure = true;  // a new server starts secure
    bool remembered = false;
    QString pin;  // SHA-256 of its trusted self-signed certificate, or empty
};

struct SessionState {
    int32_t serverPort = 0;  // 0: DefaultPort
    QString serverName;
    QString loginId;
    bool savePass = false;
    QString password;  // plain; empty unless savePass
    bool startLogWin = false;
    int32_t menuTop = -1;
    int32_t menuLeft = -1;
    QString lastDevName;  // as read from the settings file at start-up
    int32_t ownerId = 0;
    bool openLogPending = false;
    std::unique_ptr<client::snClientT> client;
    QMap<QString, ServerLink> servers;  // see serverLink()

    proto::LoginRec loginRec;  // one record serves every sign-in attempt
    client::DeviceTable devices;
    // The rule record the rule editor and the quick rule actions fill and
    // send; fields a routine does not set keep what the last reply left.
    proto::RuleRec workRule;
    QString lookupPhoneNo;

    // The port sign-in and the other connections use.
    int effectivePort() const { return serverPort == 0 ? proto::DefaultPort : serverPort; }
};

SessionState& session();
// The entry of a host name (trimmed, lower case), made on first use.
ServerLink& serverLink(const QString& host);
// Back to the state before start-up (tests).
void resetSession();

// The session's connection: whether it has been idle past its deadline (a
// millisecond or less past it still counts as the deadline), and closing it
// (nothing when there is none or it is closed).
bool linkIdleTooLong();
void closeLink();

}  // namespace hbs::ui
