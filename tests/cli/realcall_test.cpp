// Real calls end to end: hbserver with its device interface, Kamailio with
// the configuration in packaging/kamailio, and SIP user agents (baresip) as
// the caller, the line's phone and the line's voice mail, all on loopback.
// Skipped, with the reason, where those programs are not installed.
#include "test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

constexpr const char* Line = "5551230001";  // Kitchen's phone number in the demo
constexpr const char* KitchenMac = "0050C2000001";  // the MAC of Kitchen in the demo

// A UDP port that is free for TCP too, and the next one for TCP (baresip
// takes the port for SIP over UDP and TCP, the next one for SIP over TLS).
int freePort() {
    for (int i = 0; i < 50; ++i) {
        QUdpSocket udp;
        if (!udp.bind(QHostAddress::LocalHost, 0) || udp.localPort() == 65535) continue;
        QTcpServer tcp, tls;
        if (tcp.listen(QHostAddress::LocalHost, udp.localPort()) &&
            tls.listen(QHostAddress::LocalHost, quint16(udp.localPort() + 1)))
            return udp.localPort();
    }
    return 0;
}

QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Waits, within a generous limit, until the file holds text matching `re`.
bool waitFor(const QString& path, const QRegularExpression& re) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        if (re.match(readFile(path)).hasMatch()) return true;
        QThread::msleep(50);
    }
    return false;
}

// A program run in the foreground for the test, its output in a file; ended
// with SIGTERM (Kamailio then ends its children), SIGKILL when it lingers.
class Program {
public:
    Program(const QString& program, const QStringList& args, const QString& log) : log_(log) {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.setStandardOutputFile(log);
        proc_.setStandardInputFile(QProcess::nullDevice());
        proc_.start(program, args);
        proc_.waitForStarted(10000);
    }
    ~Program() { stop(); }
    void stop() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.terminate();
        if (!proc_.waitForFinished(10000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    QString log() const { return readFile(log_); }
    const QString& logPath() const { return log_; }

private:
    QProcess proc_;
    QString log_;
};

struct CliRun {
    int code = -1;
    QString out;
};

CliRun hbsctl(int port, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HBS_PASSWORD", "demo");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HBSCTL_PATH), QStringList{"--port", QString::number(port), "--login", "demo"} + args);
    CliRun r;
    if (!p.waitForFinished(30000)) return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

QList<QJsonObject> jsonLines(const QString& out) {
    QList<QJsonObject> rows;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) rows << QJsonDocument::fromJson(line.toUtf8()).object();
    return rows;
}

class RealCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        kamailio_ = QStandardPaths::findExecutable("kamailio", {"/usr/sbin", "/usr/bin", "/sbin"});
        baresip_ = QStandardPaths::findExecutable("baresip");
        if (kamailio_.isEmpty() || baresip_.isEmpty())
            GTEST_SKIP() << "kamailio or baresip is not installed (scripts/install-deps installs them)";
        for (const char* module : {"http_client.so", "json.so", "uac.so"})
            if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/kamailio/modules/") + module))
                GTEST_SKIP() << "the Kamailio module " << module
                             << " is not installed (kamailio-utils-modules, kamailio-json-modules)";
        ASSERT_TRUE(dir_.isValid());
        db_ = testDatabase(dir_.filePath("calls.db"));
        ASSERT_FALSE(db_.isEmpty());
        server_.setLogFile(dir_.filePath("hbserver.log"));
        ASSERT_TRUE(server_.start(db_, {"--device-port", "0"})) << server_.error().toStdString();
        ASSERT_EQ(runHbserver({"demo", "--db", db_}), 0);
        // The account holder's way to the line's secret; shown only when issued.
        const CliRun token = hbsctl(server_.port(), {"devices", "token", "Kitchen"});
        ASSERT_EQ(token.code, 0) << token.out.toStdString();
        const QString secret = QRegularExpression("secret: (\\S+)").match(token.out).captured(1);
        ASSERT_EQ(secret.size(), 32) << token.out.toStdString();
        const CliRun again = hbsctl(server_.port(), {"devices", "token", "Kitchen"});
        ASSERT_EQ(again.code, 0);
        EXPECT_FALSE(again.out.contains("secret:")) << again.out.toStdString();

        proxyPort_ = freePort();
        phonePort_ = freePort();
        voicemailPort_ = freePort();
        ASSERT_TRUE(proxyPort_ && phonePort_ && voicemailPort_);

        // The shipped configuration, unchanged, with a lines file of the test's own.
        const QString kam = dir_.filePath("kamailio");
        ASSERT_TRUE(QDir().mkpath(kam));
        ASSERT_TRUE(QFile::copy(QStringLiteral(HBS_SOURCE_DIR "/packaging/kamailio/kamailio.cfg"), kam + "/kamailio.cfg"));
        writeFile(kam + "/lines.cfg",
                  QStringLiteral("route[LINE] {\n"
                                 "    switch ($rU) {\n"
                                 "        case \"%1\":\n"
                                 "            $var(mac) = \"%2\";\n"
                                 "            $var(secret) = \"%3\";\n"
                                 "            $var(line) = \"sip:kitchen@127.0.0.1:%4\";\n"
                                 "            $var(voicemail) = \"sip:voicemail@127.0.0.1:%5\";\n"
                                 "            return 1;\n"
                                 "    }\n"
                                 "    return -1;\n"
                                 "}\n")
                      .arg(Line, KitchenMac, secret)
                      .arg(phonePort_)
                      .arg(voicemailPort_));
        proxy_ = std::make_unique<Program>(
            kamailio_,
            QStringList{"-DD", "-E", "-f", kam + "/kamailio.cfg", "-Y", kam, "-A",
                        QStringLiteral("LISTEN=udp:127.0.0.1:%1").arg(proxyPort_), "-A",
                        QStringLiteral("HBS_URL=\"http://127.0.0.1:%1\"").arg(server_.devicePort())},
            dir_.filePath("kamailio.log"));
        ASSERT_TRUE(waitFor(proxy_->logPath(), QRegularExpression("udp: 127.0.0.1 \\[127.0.0.1\\]:\\d+")))
            << proxy_->log().toStdString();
        phone_ = userAgent("phone", "<sip:kitchen@127.0.0.1>", phonePort_, true);
        voicemail_ = userAgent("voicemail", "<sip:voicemail@127.0.0.1>", voicemailPort_, true);
        for (Program* ua : {phone_.get(), voicemail_.get()})
            ASSERT_TRUE(waitFor(ua->logPath(), QRegularExpression("baresip is ready"))) << ua->log().toStdString();
    }

    static void writeFile(const QString& path, const QString& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // A baresip with one account; `answers`: it picks up every call itself.
    std::unique_ptr<Program> userAgent(const QString& name, const QString& account, int port, bool answers,
                                       const QStringList& extra = {}) {
        const QString home = dir_.filePath(name);
        QDir().mkpath(home);
        writeFile(home + "/config", QStringLiteral("sip_listen 127.0.0.1:%1\n"
                                                   "sip_trans_def udp\n"
                                                   "module_path /usr/lib/baresip/modules\n"
                                                   "module g711.so\nmodule ausine.so\nmodule aufile.so\n"
                                                   "module account.so\nmodule menu.so\n"
                                                   "audio_source ausine,440\n"
                                                   "audio_player aufile,/dev/null\n"
                                                   "audio_alert aufile,/dev/null\n")
                                        .arg(port));
        writeFile(home + "/accounts",
                  account + (answers ? QStringLiteral(";regint=0;answermode=auto\n") : QStringLiteral(";regint=0\n")));
        return std::make_unique<Program>(baresip_, QStringList{"-f", home, "-s"} + extra, dir_.filePath(name + ".log"));
    }
    // Places a call to the line from `number` with the caller ID name `name`.
    std::unique_ptr<Program> call(const QString& number, const QString& name) {
        const QString account = QStringLiteral("<sip:%1@127.0.0.1>").arg(number);
        return userAgent("caller" + number, name.isEmpty() ? account : QStringLiteral("\"%1\" %2").arg(name, account),
                         freePort(), false,
                         {"-e", QStringLiteral("/dial sip:%1@127.0.0.1:%2").arg(Line).arg(proxyPort_)});
    }
    // The INVITEs the user agent received from `number`, as their From lines.
    static QStringList invitesFrom(const Program& ua, const QString& number) {
        QStringList from;
        QString message;
        for (const QString& part : ua.log().split(QRegularExpression("\\n(?=\\S+ sip:|SIP/2.0 )")))
            if (part.startsWith("INVITE sip:")) {
                const QRegularExpressionMatch m =
                    QRegularExpression("\\nFrom: ?([^\\n]*sip:" + number + "@[^\\n]*)").match(part);
                if (m.hasMatch()) from << m.captured(1).section(";tag", 0, 0).trimmed();
            }
        from.removeDuplicates();  // retransmissions
        return from;
    }

    QTemporaryDir dir_;
    QString db_;
    QString kamailio_, baresip_;
    ServerProcess server_;
    int proxyPort_ = 0, phonePort_ = 0, voicemailPort_ = 0;
    std::unique_ptr<Program> proxy_, phone_, voicemail_;

    void TearDown() override {
        phone_.reset();
        voicemail_.reset();
        proxy_.reset();
        server_.stop();
        if (!db_.isEmpty()) dropTestDatabase(db_);
    }
};

TEST_F(RealCallTest, TheProxyBlocksForwardsAndConnectsAsHbserverDecides) {
    struct Case {
        const char* number;
        const char* name;
        const char* action;
        const char* source;
        const char* shownName;  // the display name the phone gets; null: the phone does not ring
        const char* callerGets; // what the caller's user agent receives
    };
    // Names the demo's made-up calls do not have: each call is found again in the history.
    const Case cases[] = {
        {"7025550166", "LAS VEGAS NV", "Block", "Private", nullptr, "SIP/2.0 603 Decline"},
        {"4155550199", "Mom cell", "Connect", "Private", "\"MOM\"", "SIP/2.0 180 Ringing"},
        {"2125550147", "JOHN SMITH", "Connect", "Private", "\"JOHN SMITH\"", "SIP/2.0 180 Ringing"},
        {"6025550135", "PHOENIX AZ", "Forward", "Default", nullptr, "SIP/2.0 302 Moved Temporarily"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        std::unique_ptr<Program> caller = call(c.number, c.name);
        ASSERT_TRUE(waitFor(caller->logPath(), QRegularExpression(QRegularExpression::escape(c.callerGets))))
            << caller->log().toStdString() << proxy_->log().toStdString();
        if (c.shownName) {
            ASSERT_TRUE(waitFor(phone_->logPath(), QRegularExpression("\\nFrom: ?[^\\n]*sip:" + QString(c.number))));
            EXPECT_EQ(invitesFrom(*phone_, c.number),
                      QStringList{QStringLiteral("%1 <sip:%2@127.0.0.1>").arg(c.shownName, c.number)});
        } else {
            EXPECT_TRUE(invitesFrom(*phone_, c.number).isEmpty());
        }
        if (QString(c.action) == "Forward") {
            EXPECT_TRUE(caller->log().contains(QStringLiteral("Contact: <sip:voicemail@127.0.0.1:%1>").arg(voicemailPort_)));
            // The caller follows the redirect to the voice mail.
            EXPECT_TRUE(waitFor(voicemail_->logPath(), QRegularExpression("\\nFrom: ?[^\\n]*sip:" + QString(c.number))));
        }
        caller->stop();
    }

    // The call history: each call with its action and caller ID name, in the
    // log and among the dashboard's recent calls; its source in the entry.
    const CliRun log = hbsctl(server_.port(), {"log", "--days", "1", "--json"});
    ASSERT_EQ(log.code, 0) << log.out.toStdString();
    const CliRun recent = hbsctl(server_.port(), {"recent", "--json"});
    ASSERT_EQ(recent.code, 0) << recent.out.toStdString();
    QSqlDatabase sql = openTestDatabase(db_, "realcalls");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        int inLog = 0, inRecent = 0;
        for (const QJsonObject& row : jsonLines(log.out))
            if (row.value("phoneNo").toString() == c.number && row.value("cidName").toString() == c.name &&
                row.value("hbActionS").toString() == c.action && row.value("actDevName").toString() == "Kitchen")
                ++inLog;
        for (const QJsonObject& row : jsonLines(recent.out))
            if (row.value("phoneNo").toString() == c.number && row.value("cidName").toString() == c.name)
                ++inRecent;
        EXPECT_EQ(inLog, 1) << log.out.toStdString();
        EXPECT_EQ(inRecent, 1) << recent.out.toStdString();
        QSqlQuery q(sql);
        q.prepare("SELECT source FROM calls WHERE phone_no = ? AND demo = 0");
        q.addBindValue(QString(c.number));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toString(), c.source);
    }
    sql.close();
    sql = QSqlDatabase();
    QSqlDatabase::removeDatabase("realcalls");
}

// When hbserver does not answer in time, the call rings as it came.
TEST_F(RealCallTest, AServerThatDoesNotAnswerLetsTheCallThrough) {
    ASSERT_EQ(::kill(pid_t(server_.pid()), SIGSTOP), 0);
    std::unique_ptr<Program> caller = call("7025550166", "LAS VEGAS NV");  // Block, were the server asked
    const bool rang = waitFor(phone_->logPath(), QRegularExpression("\\nFrom: ?[^\\n]*sip:7025550166"));
    ::kill(pid_t(server_.pid()), SIGCONT);
    ASSERT_TRUE(rang) << caller->log().toStdString() << proxy_->log().toStdString();
    EXPECT_EQ(invitesFrom(*phone_, "7025550166"), QStringList{"\"LAS VEGAS NV\" <sip:7025550166@127.0.0.1>"});
    EXPECT_TRUE(proxy_->log().contains("no decision for 7025550166")) << proxy_->log().toStdString();
}

}  // namespace
