// The floor for hbserver's cost per request: a server on a Qt event loop with
// the same framing (src/protocol/frame.h) that answers each request with its own
// event and payload, touching no database. Prints "listening on ADDR:PORT"
// like hbserver; serves until killed.
#include "protocol/frame.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

using namespace hbs::proto;

namespace {

// One connection: read a header, then its payload, then answer.
class EchoSession : public QObject {
public:
    explicit EchoSession(QTcpSocket* s) : QObject(s), socket_(s) {
        connect(s, &QTcpSocket::readyRead, this, &EchoSession::read);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }

private:
    void read() {
        for (;;) {
            if (have_ < frame::HeaderSize) {
                const qint64 n = socket_->read(reinterpret_cast<char*>(header_) + have_, frame::HeaderSize - have_);
                if (n <= 0) return;
                have_ += int(n);
                if (have_ < frame::HeaderSize) return;
                if (frame::decodeHeader(header_, h_) != frame::HeaderError::None) {
                    socket_->abort();
                    return;
                }
                payload_.resize(h_.length);
                got_ = 0;
            }
            if (got_ < h_.length) {
                const qint64 n = socket_->read(payload_.data() + got_, h_.length - got_);
                if (n <= 0) return;
                got_ += int(n);
                if (got_ < h_.length) return;
            }
            socket_->write(frame::encode(h_.event, payload_));
            have_ = 0;
        }
    }

    QTcpSocket* socket_;
    uint8_t header_[frame::HeaderSize] = {};
    int have_ = 0;
    frame::Header h_;
    QByteArray payload_;
    int got_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* s = server.nextPendingConnection()) new EchoSession(s);
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
    std::printf("listening on 127.0.0.1:%d\n", server.serverPort());
    std::fflush(stdout);
    return app.exec();
}
