#pragma once
// snClientT: one TCP connection to the server, one blocking method per
// operation. Replies are copied over the caller's record; the caller looks at
// errCode. Failures are thrown as the kinds below (all derive from EsnClient)
// or as GeneralError for socket errors.
#include "net/dataset.h"
#include "net/errors.h"
#include "net/protocol.h"
#include "net/records.h"

#include <QDateTime>
#include <QString>
#include <memory>

class QTcpSocket;

namespace hbs::net {

// SHA-256 of the text's bytes as 64 upper-case hex digits.
QString sha256Hex(const QString& text);

class snClientT {
public:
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
    QDateTime idleDeadline() const { return idleDeadline_; }

    void Connect(const QString& host, int port);
    void Disconnect();
    void Login(LoginRec& r);

    void addDevice(DeviceRec& r);
    void delDevice(DeviceRec& r);
    void getDevice(DeviceRec& r);
    void lstDevice(DeviceListRec& r);
    void updDevice(DeviceRec& r);

    void addOwner(OwnerRec& r);
    void delOwner(OwnerRec& r);
    void getOwner(OwnerRec& r);
    void updOwner(OwnerRec& r);

    void getLog(LogRec& r);
    void lstLog(LogListRequest& r, Dataset& ds);

    void addRule(RuleRec& r);
    void delRule(RuleRec& r);
    void getRule(RuleRec& r);
    void lstRule(ListRequest& r, Dataset& ds);
    void updRule(RuleRec& r);
    void findRule(RuleRec& r);

    void addD2r(D2rRec& r);
    void delD2r(D2rRec& r);
    void getD2r(D2rRec& r);
    void updD2r(D2rRec& r);
    void lstStdRule(ListRequest& r, Dataset& ds);

    void makeScammer(ScammerRec& r);
    void getRegCode(RegCodeRec& r);
    void lstRecentCalls(ListRequest& r, Dataset& ds);
    void actionStatus(ActionStatusRec& r);
    void resetPass(ResetPassRec& r);
    void makeGenuine(GenuineRec& r);
    void lstDailyCounts(ListRequest& r, Dataset& ds);
    void putERep(ERepRec& r);
    void getERep(ERepRec& r);

    // Result code to text: -1..-4 have their own messages, others "Error Code: N".
    static QString resultMessage(int code);

private:
    template <class Kind, class Rec>
    void exchange(int32_t event, Rec& r, bool needsConnection = true);
    template <class Kind>
    void listExchange(int32_t event, uint8_t* rec, int size, Dataset& ds);
    template <class Kind>
    void exchangeRaw(int32_t event, uint8_t* rec, int size, bool needsConnection);

    void ensureConnected();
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

}  // namespace hbs::net
