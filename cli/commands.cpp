/*
 * Runs the connection, sign-in and listing commands, and formats datasets for output. Each command
 * opens its own snClientT, signs in through signIn, makes its request and disconnects. signIn
 * gives an owner id, or -1 after printing a refusal, and throws when it cannot connect.
 * printDataset writes either tab-separated lines escaped by tsvEscaped or JSON Lines built by
 * jsonCell and jsonString. dumpCellText fixes the date and time text and also feeds
 * datasetChecksum, so the checksum follows the dump's text.
 */
#include "commands.h"

#include "client/client.h"
#include "protocol/dataset.h"
#include "protocol/timetext.h"
#include "client/devicetable.h"
#include "client/signin.h"

#include <QFile>
#include <cmath>

namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;

int32_t signIn(snClientT& client, const Options& o, QTextStream& err, DeviceTable* devices) {
    LoginRec rec;
    // The login is trimmed but the password is passed as typed.
    const SignInOutcome outcome =
        client::signIn(client, o.server, o.port, rec, o.login.trimmed(), o.password, devices);
    switch (outcome.kind) {
    case SignInOutcome::SignedIn: return outcome.ownerId;
    case SignInOutcome::Refused: err << outcome.message << Qt::endl; return -1;
    case SignInOutcome::CannotConnect: break;
    }
    // CannotConnect leaves the switch and is thrown as a connection error carrying the outcome's
    // message.
    throw snClientT::EsncConnect(outcome.message);
}

int ping(const Options& o, QTextStream& out) {
    snClientT client;
    client.Connect(o.server, o.port);
    client.Disconnect();
    out << "ok " << o.server << ':' << o.port << Qt::endl;
    return ExitOk;
}

int login(const Options& o, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    out << owner << Qt::endl;
    client.Disconnect();
    return ExitOk;
}

int devices(const Options& o, QTextStream& out, QTextStream& err) {
    snClientT client;
    DeviceTable table;
    if (signIn(client, o, err, &table) < 0) return ExitRefused;
    // Device indices run from 1 to deviceCount. The current device is marked "*" in TSV or
    // "current":true in JSON.
    for (int i = 1; i <= table.deviceCount; ++i) {
        const DeviceEntry& e = table.entry(i);
        const bool current = i == table.currentDevice;
        if (o.json)
            out << "{\"index\":" << i << ",\"deviceId\":" << e.deviceId << ",\"devName\":" << jsonString(e.devName)
                << ",\"masterDeviceId\":" << e.masterDeviceId << ",\"current\":" << (current ? "true" : "false")
                << "}\n";
        else
            out << i << '\t' << e.deviceId << '\t' << tsvEscaped(e.devName) << '\t' << e.masterDeviceId << '\t'
                << (current ? "*" : "") << '\n';
    }
    out.flush();
    client.Disconnect();
    return ExitOk;
}

namespace {

// Signs in, asks for one of the account's lists and prints what came.
template <class Op>
int accountList(const Options& o, QTextStream& out, QTextStream& err, Op op) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    ListRequest r;
    r.setId(owner);
    Dataset ds;
    op(client, r, ds);
    // Rows are printed only when the request's errCode is callOk. Otherwise nothing is printed,
    // yet the command still returns ExitOk.
    if (r.errCode() == callOk) printDataset(ds, out, o.json);
    out.flush();
    client.Disconnect();
    return ExitOk;
}

}  // namespace

int recentCalls(const Options& o, QTextStream& out, QTextStream& err) {
    return accountList(o, out, err, [](snClientT& c, ListRequest& r, Dataset& ds) { c.lstRecentCalls(r, ds); });
}

int dailyCounts(const Options& o, QTextStream& out, QTextStream& err) {
    return accountList(o, out, err, [](snClientT& c, ListRequest& r, Dataset& ds) { c.lstDailyCounts(r, ds); });
}

QString dumpCellText(const Dataset& ds, int row, int col) {
    if (ds.isNull(row, col)) return QString();
    switch (ds.columns()[col].type) {
    // dayCountText gives "yyyy-mm-dd hh:nn:ss": a date keeps the first 10 characters, and a time
    // everything from index 11.
    case ftDate: return dayCountText(ds.cellDouble(row, col)).left(10);
    case ftTime: return dayCountText(ds.cellDouble(row, col)).mid(11);
    case ftDateTime: return dayCountText(ds.cellDouble(row, col));
    default: return ds.cellText(row, col);
    }
}

quint64 datasetChecksum(const Dataset& ds) {
    // The standard FNV-1a 64-bit offset basis and prime: each byte is XORed in, then multiplied.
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
            // The separators keep cell boundaries in the hash, so the cells ("ab", "c") and ("a",
            // "bc") hash differently.
            feed(0x1F);
        }
        feed(0x1E);
    }
    return h;
}

int datasetDump(const QString& file, bool checksum, bool json, QTextStream& out, QTextStream& err) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << file << ": " << f.errorString() << Qt::endl;
        return ExitFailure;
    }
    Dataset ds;
    ds.load(f.readAll());
    if (checksum) {
        // Written as 16 hex digits, zero-padded.
        out << QStringLiteral("%1").arg(datasetChecksum(ds), 16, 16, QLatin1Char('0')) << Qt::endl;
        return ExitOk;
    }
    printDataset(ds, out, json);
    return ExitOk;
}

QString tsvEscaped(const QString& cell) {
    QString out;
    out.reserve(cell.size());
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString jsonString(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

namespace {

// A cell as a JSON value.
QString jsonCell(const Dataset& ds, int row, int col) {
    if (ds.isNull(row, col)) return QStringLiteral("null");
    switch (ds.columns()[col].type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    // Integer types become JSON numbers, and a boolean becomes true or false by whether the
    // integer is non-zero.
    case ftLargeint: return QString::number(ds.cellInt(row, col));
    case ftBoolean: return ds.cellInt(row, col) ? QStringLiteral("true") : QStringLiteral("false");
    case ftFloat:
    case ftCurrency: {
        const double d = ds.cellDouble(row, col);
        // JSON has no NaN or infinity, so those become null. 17 significant digits are enough to
        // round-trip a double.
        return std::isfinite(d) ? QString::number(d, 'g', 17) : QStringLiteral("null");
    }
    default: return jsonString(dumpCellText(ds, row, col));
    }
}

}  // namespace

void printDataset(const Dataset& ds, QTextStream& out, bool json) {
    const int cols = int(ds.columns().size());
    if (json) {
        QStringList keys;
        // The quoted keys are built once per column, not once per cell.
        for (const DatasetColumn& c : ds.columns()) keys << jsonString(c.name) + QLatin1Char(':');
        for (int r = 0; r < ds.rowCount(); ++r) {
            out << '{';
            for (int c = 0; c < cols; ++c) {
                if (c) out << ',';
                out << keys.at(c) << jsonCell(ds, r, c);
            }
            out << "}\n";
        }
        out.flush();
        return;
    }
    QStringList header;
    for (const DatasetColumn& c : ds.columns()) header << tsvEscaped(c.name);
    // The header line is written even when rowCount is 0.
    out << header.join('\t') << '\n';
    for (int r = 0; r < ds.rowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c) out << '\t';
            out << tsvEscaped(dumpCellText(ds, r, c));
        }
        out << '\n';
    }
    out.flush();
}

}  // namespace hbs::cli
