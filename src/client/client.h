#pragma once
// snClientT: one TCP connection to the server, one blocking method per
// operation. Replies are copied over the caller's record; the caller looks at
// errCode. Failures are thrown as the kinds below (all derive from EsnClient)
// or as GeneralError for socket errors.
#include "protocol/dataset.h"
#include "protocol/digest.h"
#include "protocol/errors.h"
#include "protocol/protocol.h"
#include "protocol/records.h"
#include "protocol/results.h"  // the codes callers find in errCode
#include "client/tls.h"

#include <QDateTime>
#include <QString>
#include <memory>

class QTcpSocket;

namespace hbs::client {

class snClientT {
public:
    using GeneralError = proto::GeneralError;
#define HB_CLIENT_KIND(Kind, Base)                                    \
    class Kind : public Base {                                        \
    public:                                                           \
        using Base::Base;                                             \
        const char* className() const override { return #Kind; }     \
    };
    HB_CLIENT_KIND(EsnClient, GeneralError)
    HB_CLIENT_KIND(EsncConnect, EsnClient)
    HB_CLIENT_KIND(EsncDisconnect, EsnClient)
    HB_CLIENT_KIND(EsncLogin, EsnClient)
    HB_CLIENT_KIND(EsncForgotPass, EsnClient)
    HB_CLIENT_KIND(EsncGetRegCode, EsnClient)
    HB_CLIENT_KIND(EsncMakeGenuine, EsnClient)
    HB_CLIENT_KIND(EsncMakeScammer, EsnClient)
    HB_CLIENT_KIND(EsncAdd, EsnClient)
    HB_CLIENT_KIND(EsncDel, EsnClient)
    HB_CLIENT_KIND(EsncFind, EsnClient)
    HB_CLIENT_KIND(EsncGet, EsnClient)
    HB_CLIENT_KIND(EsncLst, EsnClient)
    HB_CLIENT_KIND(EsncUpd, EsnClient)
#undef HB_CLIENT_KIND
    // A secure connection that could not be made, and why: raised by Connect
    // as a kind of EsncConnect, so callers that report connection failures
    // report these too.
    class EsncTls : public EsncConnect {
    public:
        enum Reason { NotOffered, Untrusted, HostMismatch, Expired, PinChanged, Failed };
        EsncTls(Reason reason, const QString& message, QString fingerprint = {})
            : EsncConnect(message), reason(reason), fingerprint(std::move(fingerprint)) {}
        const char* className() const override { return "EsncTls"; }
        Reason reason;
        QString fingerprint;  // of the certificate the server showed, when it showed one
    };

    // Time limits. The payload and dataset waits are the protocol's; the
    // connect and reply-header limits keep a dead server from freezing the UI.
    struct Timeouts {
        int connectMs = 15000;
        int replyHeaderMs = 60000;
        int payloadMs = 1000;
        int datasetReadMs = 2000;
    };

    snClientT();
    ~snClientT();
    snClientT(const snClientT&) = delete;
    snClientT& operator=(const snClientT&) = delete;

    void setTimeouts(const Timeouts& t) { timeouts_ = t; }
    bool connected() const { return connected_; }
    // Whether the connection is encrypted, and how ("TLSv1.3, TLS_AES_256_GCM_SHA384").
    bool encrypted() const;
    QString encryption() const;
    QDateTime idleDeadline() const { return idleDeadline_; }

    void Connect(const QString& host, int port);
    void Disconnect();
    void Login(proto::LoginRec& r);

    void addDevice(proto::DeviceRec& r);
    void delDevice(proto::DeviceRec& r);
    void getDevice(proto::DeviceRec& r);
    void lstDevice(proto::DeviceListRec& r);
    void updDevice(proto::DeviceRec& r);
    // The device's secret for the device interface (proto::DeviceTokenRec).
    void deviceToken(proto::DeviceTokenRec& r);

    void addOwner(proto::OwnerRec& r);
    void delOwner(proto::OwnerRec& r);
    void getOwner(proto::OwnerRec& r);
    void updOwner(proto::OwnerRec& r);

    void getLog(proto::LogRec& r);
    void lstLog(proto::LogListRequest& r, proto::Dataset& ds);

    void addRule(proto::RuleRec& r);
    void delRule(proto::RuleRec& r);
    void getRule(proto::RuleRec& r);
    void lstRule(proto::ListRequest& r, proto::Dataset& ds);
    void updRule(proto::RuleRec& r);
    void findRule(proto::RuleRec& r);

    void addD2r(proto::D2rRec& r);
    void delD2r(proto::D2rRec& r);
    void getD2r(proto::D2rRec& r);
    void updD2r(proto::D2rRec& r);
    void lstStdRule(proto::ListRequest& r, proto::Dataset& ds);

    void makeScammer(proto::ScammerRec& r);
    void getRegCode(proto::RegCodeRec& r);
    void lstRecentCalls(proto::ListRequest& r, proto::Dataset& ds);
    void actionStatus(proto::ActionStatusRec& r);
    void resetPass(proto::ResetPassRec& r);
    void makeGenuine(proto::GenuineRec& r);
    void lstDailyCounts(proto::ListRequest& r, proto::Dataset& ds);
    void putERep(proto::ERepRec& r);
    void getERep(proto::ERepRec& r);

private:
    // Raises the exception kind of the operation kind with the message.
    [[noreturn]] static void raise(proto::OpKind kind, const QString& message);
    // The exception kind of each exchange is the event table's.
    template <class Rec>
    void exchange(int32_t event, Rec& r, bool needsConnection = true);
    void listExchange(int32_t event, uint8_t* rec, int size, proto::Dataset& ds);
    void exchangeRaw(int32_t event, uint8_t* rec, int size, bool needsConnection);

    void ensureConnected();
    // Opens socket_ as a TLS connection with the server's certificate checked
    // (Algorithms in the .cpp); may ask the trust policy once.
    void connectEncrypted(const QString& host, int port, const LinkSecurity& security, bool mayAsk);
    void sendPacket(int32_t event, const uint8_t* data, int length);
    int32_t receivePacket();
    void checkSocketError();
    // Closes the connection after a reply that broke the framing.
    void dropConnection();
    [[noreturn]] void framingError(const QString& message);
    QByteArray readDatasetStream();
    void touch();

    std::unique_ptr<QTcpSocket> socket_;
    bool connected_ = false;
    QDateTime idleDeadline_;
    QByteArray recvBuf_;  // payload of the last reply
    int recvLen_ = 0;
    Timeouts timeouts_;
};

}  // namespace hbs::client
