#include "commands.h"

#include "net/client.h"
#include "net/dataset.h"
#include "core/devicetable.h"
#include "core/signin.h"

#include <QFile>

namespace hbs::cli {

using namespace hbs::net;
using namespace hbs::core;

int32_t signIn(snClientT& client, const Options& o, QTextStream& out, DeviceTable* devices) {
    LoginRec rec;
    const SignInOutcome outcome =
        core::signIn(client, o.server, o.port, rec, o.login.trimmed(), o.password, devices);
    switch (outcome.kind) {
    case SignInOutcome::SignedIn: return outcome.ownerId;
    case SignInOutcome::Refused: out << outcome.message << Qt::endl; return -1;
    case SignInOutcome::CannotConnect: break;
    }
    throw snClientT::EsncConnect(outcome.message);
}

int ping(const Options& o, QTextStream& out) {
    snClientT client;
    client.Connect(o.server, o.port);
    client.Disconnect();
    out << "ok " << o.server << ':' << o.port << Qt::endl;
    return ExitOk;
}

int login(const Options& o, QTextStream& out) {
    snClientT client;
    const int32_t owner = signIn(client, o, out);
    if (owner < 0) return ExitRefused;
    out << owner << Qt::endl;
    client.Disconnect();
    return ExitOk;
}

int devices(const Options& o, QTextStream& out) {
    snClientT client;
    DeviceTable table;
    if (signIn(client, o, out, &table) < 0) return ExitRefused;
    for (int i = 1; i <= table.deviceCount; ++i) {
        const DeviceEntry& e = table.entry(i);
        out << i << '\t' << e.deviceId << '\t' << e.devName << '\t' << e.masterDeviceId << '\t'
            << (i == table.currentDevice ? "*" : "") << '\n';
    }
    out.flush();
    client.Disconnect();
    return ExitOk;
}

namespace {

// Signs in, asks for one of the account's lists and prints what came.
template <class Op>
int accountList(const Options& o, QTextStream& out, Op op) {
    snClientT client;
    const int32_t owner = signIn(client, o, out);
    if (owner < 0) return ExitRefused;
    ListRequest r;
    r.setId(owner);
    Dataset ds;
    op(client, r, ds);
    if (r.errCode() == 0) printDataset(ds, out);
    out.flush();
    client.Disconnect();
    return ExitOk;
}

}  // namespace

int recentCalls(const Options& o, QTextStream& out) {
    return accountList(o, out, [](snClientT& c, ListRequest& r, Dataset& ds) { c.lstRecentCalls(r, ds); });
}

int dailyCounts(const Options& o, QTextStream& out) {
    return accountList(o, out, [](snClientT& c, ListRequest& r, Dataset& ds) { c.lstDailyCounts(r, ds); });
}

QString dumpCellText(const Dataset& ds, int row, int col) {
    if (ds.isNull(row, col)) return QString();
    switch (ds.columns()[col].type) {
    case ftDate: return fromDayCount(ds.cellDouble(row, col)).toString(QStringLiteral("yyyy-MM-dd"));
    case ftTime: return fromDayCount(ds.cellDouble(row, col)).toString(QStringLiteral("hh:mm:ss"));
    case ftDateTime:
        return fromDayCount(ds.cellDouble(row, col)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    default: return ds.cellText(row, col);
    }
}

quint64 datasetChecksum(const Dataset& ds) {
    quint64 h = 14695981039346656037ULL;
    auto feed = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ULL;
    };
    const int cols = int(ds.columns().size());
    for (int r = 0; r < ds.rowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const QByteArray text = dumpCellText(ds, r, c).toUtf8();
            for (char ch : text) feed(uint8_t(ch));
            feed(0x1F);
        }
        feed(0x1E);
    }
    return h;
}

int datasetDump(const QString& file, bool checksum, QTextStream& out, QTextStream& err) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << file << ": " << f.errorString() << Qt::endl;
        return ExitFailure;
    }
    Dataset ds;
    ds.load(f.readAll());
    if (checksum) {
        out << QStringLiteral("%1").arg(datasetChecksum(ds), 16, 16, QLatin1Char('0')) << Qt::endl;
        return ExitOk;
    }
    printDataset(ds, out);
    return ExitOk;
}

void printDataset(const Dataset& ds, QTextStream& out) {
    const int cols = int(ds.columns().size());
    QStringList header;
    for (const DatasetColumn& c : ds.columns()) header << c.name;
    out << header.join('\t') << '\n';
    for (int r = 0; r < ds.rowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c) out << '\t';
            out << dumpCellText(ds, r, c);
        }
        out << '\n';
    }
    out.flush();
}

}  // namespace hbs::cli
