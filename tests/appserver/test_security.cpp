// krt-appserver as an attacker on the machine or the network would meet it:
// calls without a login, wrong and disabled users, guessing, log forging,
// hostile HTTP and bodies, TLS, and a stop while clients drip bytes. Each
// refusal is a clear error and a valid call in parallel still works.
#include "appserver/auth/users.h"
#include "framework/wire/callcodec.h"
#include "framework/wire/errors.h"
#include "framework/wire/httptransport.h"
#include "rawhttp.h"
#include "serverprocess.h"
#include "testdatabase.h"
#include "testpki.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using krt::Error;
using krt::Packet;
using krt::Variant;

namespace {

const QString kObject = QStringLiteral("Krt52600.rdmCancelaConsoli");

Variant day(int d)
{
    return Variant(QDateTime(QDate(2026, 3, d), QTime(0, 0)));
}

QString failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.text();
    }
    return QStringLiteral("<sem erro>");
}

std::unique_ptr<krt::HttpCallClient> demoClient(quint16 port, int timeoutMs = 30000)
{
    auto client =
        std::make_unique<krt::HttpCallClient>(QStringLiteral("127.0.0.1"), port, timeoutMs);
    client->setCredentials(QStringLiteral("demo"), QStringLiteral("demo"));
    return client;
}

// A raw call with the session token, for bodies and heads no client sends.
QByteArray rawCall(const QString& method, const QString& token, const QByteArray& extraHead,
                   const QByteArray& body)
{
    return "POST /call/Krt52600.rdmCancelaConsoli/" + method.toLatin1() +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-krt-call\r\nAuthorization: "
           "Bearer " +
           token.toLatin1() + "\r\n" + extraHead +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString replyText(const QByteArray& response)
{
    try {
        const krt::Reply reply = krt::decodeReplyFull(bodyOf(response));
        return reply.isError ? reply.errorText : QStringLiteral("<resultado>");
    } catch (const krt::Error& e) {
        return QStringLiteral("<ilegível: %1>").arg(e.text());
    }
}

int admin(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(qEnvironmentVariable("KRT_BIN_DIR") + QStringLiteral("/krt-admin"), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitCode();
}

class SecurityTest : public DatabaseTest
{
};

} // namespace

TEST_F(SecurityTest, CallsNeedALoginAndWrongOrDisabledUsersAreRefused)
{
    tdb->generate(smallConfig());
    ASSERT_EQ(
        admin({"user", "add", "caixa", "--branches", "0001", "--database", tdb->connectionText()},
              "senha-caixa\n"),
        0);
    ServerProcess server;
    ASSERT_TRUE(server.start(tdb->connectionText())) << server.error.toStdString();
    const qint64 invoices = tdb->count("SELECT COUNT(*) FROM NOTAFISCAL");
    const Packet list = demoClient(server.port())
                            ->call(kObject, "getPrincipal",
                                   {"0001", "LJ01", "", "T", "", "T", day(2), day(6), "S", ""})
                            .asPacket();
    ASSERT_GT(list.rowCount(), 0);

    // No credentials at all: refused before anything is read or changed.
    krt::HttpCallClient anonymous(QStringLiteral("127.0.0.1"), server.port(), 10000);
    EXPECT_TRUE(failure([&] {
                    anonymous.call(kObject, "setDeletaNF", {Variant("0001"), Variant(list)});
                }).contains(QStringLiteral("não autenticado")));
    // A wrong password, and a user the administrator disabled.
    krt::HttpCallClient wrong(QStringLiteral("127.0.0.1"), server.port(), 10000);
    wrong.setCredentials(QStringLiteral("caixa"), QStringLiteral("chute"));
    EXPECT_TRUE(failure([&] {
                    wrong.call(kObject, "getParamVend", {Variant("0001")});
                }).contains(QStringLiteral("Usuário ou senha inválidos")));
    krt::HttpCallClient caixa(QStringLiteral("127.0.0.1"), server.port(), 10000);
    caixa.setCredentials(QStringLiteral("caixa"), QStringLiteral("senha-caixa"));
    EXPECT_EQ(caixa.call(kObject, "getParamVend", {Variant("0001")}).asPacket().rowCount(), 1);
    // The user's branches hold through the wire too.
    EXPECT_TRUE(failure([&] {
                    caixa.call(kObject, "getParamVend", {Variant("0002")});
                }).contains(QStringLiteral("não tem acesso à filial 0002")));
    ASSERT_EQ(admin({"user", "disable", "caixa", "--database", tdb->connectionText()}), 0);
    // The live session dies with the user, and a new login is refused.
    EXPECT_TRUE(failure([&] {
                    caixa.call(kObject, "getParamVend", {Variant("0001")});
                }).contains(QStringLiteral("Usuário ou senha inválidos")));
    EXPECT_EQ(tdb->count("SELECT COUNT(*) FROM NOTAFISCAL"), invoices);

    // A user name made to forge a log line is written on one line, escaped.
    krt::HttpCallClient forger(QStringLiteral("127.0.0.1"), server.port(), 10000);
    forger.setCredentials(
        QStringLiteral(
            "x\n2026-03-05T10:12:01.250 #9 10.0.0.9:5 demo setDeletaNF ok rows=1 ms=1.0"),
        QStringLiteral("y"));
    failure([&] { forger.login(); });

    // Guessing from one address is slowed down: after five failures in a
    // row the address must wait, and is told so at once.
    QString last;
    for (int i = 0; i < 7; ++i)
        last = failure([&] { wrong.login(); });
    EXPECT_TRUE(last.contains(QStringLiteral("Muitas tentativas"))) << last.toStdString();

    ASSERT_TRUE(server.stopWith(SIGTERM));
    const QString log = server.log();
    for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.contains(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT")))
            << "forged or broken line: " << line.toStdString();
    EXPECT_TRUE(server.logged([](const LoggedCall& c) {
        return c.method == "login" && !c.ok &&
               c.user == QStringLiteral("x\n2026-03-05T10:12:01.250 #9 10.0.0.9:5 demo setDeletaNF "
                                        "ok rows=1 ms=1.0")
                             .left(60);
    })) << log.toStdString();
    EXPECT_TRUE(server.logged([](const LoggedCall& c) {
        return c.user == "caixa" && c.method == "login" && !c.ok && c.peer.startsWith("127.0.0.1:");
    })) << log.toStdString();
    EXPECT_TRUE(server.logged(
        [](const LoggedCall& c) { return c.error.contains(QStringLiteral("não autenticado")); }));
}

TEST_F(SecurityTest, HostileRequestsGetClearErrorsWhileAValidCallerIsServed)
{
    tdb->generate(smallConfig());
    ServerProcess server;
    ASSERT_TRUE(server.start(tdb->connectionText(), {"--max-body", "30000000"}))
        << server.error.toStdString();
    auto client = demoClient(server.port());
    client->login();
    const QString token = client->session().token;

    // A valid caller keeps calling the whole time.
    std::atomic<bool> done{false};
    std::atomic<int> served{0}, failed{0};
    std::thread valid([&] {
        auto other = demoClient(server.port());
        while (!done) {
            try {
                other->call(kObject, "getParamVend", {Variant("0001")});
                ++served;
            } catch (const Error&) {
                ++failed;
            }
        }
    });

    const QByteArray body = krt::encodeCall(kObject, "getParamVend", {Variant("0001")});
    auto exchange = [&](const QByteArray& request) {
        return rawExchange(server.port(), request, 10000);
    };
    // Many ranges of one answer: refused, never multiplied.
    QByteArray ranges = "Range: bytes=0-";
    for (int i = 0; i < 2700; ++i)
        ranges += ",0-";
    QByteArray res = exchange(rawCall("getParamVend", token, ranges + "\r\n", body));
    EXPECT_EQ(statusOf(res), 400) << res.left(200).toStdString();
    EXPECT_TRUE(replyText(res).contains("Range"));
    EXPECT_LT(res.size(), 1000);
    // Two lengths.
    res = exchange(rawCall("getParamVend", token,
                           "Content-Length: " + QByteArray::number(body.size()) + "\r\n", body));
    EXPECT_EQ(statusOf(res), 400);
    // A chunked body past --max-body is refused as it arrives.
    {
        RawConnection c(server.port());
        c.send("POST /call/Krt52600.rdmCancelaConsoli/getParamVend HTTP/1.1\r\nHost: x\r\n"
               "Content-Type: application/x-krt-call\r\nAuthorization: Bearer " +
               token.toLatin1() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray chunk = "100000\r\n" + QByteArray(0x100000, 'x') + "\r\n";
        std::thread sender([&] {
            for (int i = 0; i < 80; ++i)
                if (!c.send(chunk))
                    break;
        });
        res = c.readUntil("\r\n\r\n", 20000);
        sender.join();
        EXPECT_EQ(statusOf(res), 413) << res.left(200).toStdString();
    }
    // 20 million unassigned values in one argument: refused before they are
    // built, and the server's memory stays far below what they would take.
    const qint64 before = server.peakKb();
    {
        QByteArray call = krt::encodeCall(kObject, "getParamVend", {Variant()});
        call.chop(1); // the one unassigned argument...
        const quint32 count = 20000000;
        call.append(char(8)); // ...becomes an array of `count` of them
        call.append(reinterpret_cast<const char*>(&count), 4);
        call.append(QByteArray(qsizetype(count), '\0'));
        res = exchange(rawCall("getParamVend", token, {}, call));
        EXPECT_EQ(statusOf(res), 400) << res.left(200).toStdString();
        EXPECT_TRUE(replyText(res).contains(QStringLiteral("memória")))
            << replyText(res).toStdString();
    }
    const qint64 after = server.peakKb();
    std::cout << "[ info ] server peak memory " << before / 1024 << " MB before, " << after / 1024
              << " MB after a 20 MB array of unassigned values\n";
    if (before > 0) {
        EXPECT_LT(after - before, 300 * 1024) << "an array of unassigned values was decoded";
    }
    // A method the object does not have, before and after login.
    res = exchange(rawCall("dropTables", token, {}, krt::encodeCall(kObject, "dropTables", {})));
    EXPECT_EQ(statusOf(res), 404);
    res = exchange(rawCall("getParamVend", QStringLiteral("falso"), {}, body));
    EXPECT_EQ(statusOf(res), 401);
    // A call that fails in the database says so without the database's text
    // (which quotes the statement); the log keeps it.
    tdb->exec("DROP TABLE INFORPAD");
    const QString dbFailure =
        failure([&] { client->call(kObject, "getInforPad", {Variant("0001")}); });
    EXPECT_TRUE(dbFailure.contains(QStringLiteral("falha no banco de dados do servidor")))
        << dbFailure.toStdString();
    EXPECT_FALSE(dbFailure.contains(QStringLiteral("INFORPAD"))) << dbFailure.toStdString();
    try {
        client->call(kObject, "getInforPad", {Variant("0001")});
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), krt::ErrorCode::DatabaseFailure);
        EXPECT_EQ(e.method(), QStringLiteral("getInforPad"));
    }
    // The number the user is given finds the database's text in the log.
    const QString requestId = QRegularExpression("pedido #(\\d+)").match(dbFailure).captured(1);
    EXPECT_FALSE(requestId.isEmpty()) << dbFailure.toStdString();
    done = true;
    valid.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(failed.load(), 0);
    // A login that fails in the database says so the same way.
    tdb->exec("DROP TABLE KRTUSUARIOFILIAL");
    try {
        demoClient(server.port())->login();
        ADD_FAILURE() << "login without the user tables";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), krt::ErrorCode::DatabaseFailure);
        EXPECT_TRUE(e.text().contains(QStringLiteral("pedido #"))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(QStringLiteral("KRTUSUARIO"))) << e.text().toStdString();
    }

    ASSERT_TRUE(server.stopWith(SIGTERM));
    const QString log = server.log();
    EXPECT_TRUE(server.logged([](const LoggedCall& c) {
        return c.peer.startsWith("127.0.0.1:") && c.user.isEmpty() && c.method == "getParamVend" &&
               !c.ok && c.error.startsWith(QStringLiteral("Pedido HTTP inválido: Range"));
    })) << log.toStdString();
    EXPECT_TRUE(server.logged([&](const LoggedCall& c) {
        return c.requestId == requestId.toULongLong() && c.user == "demo" &&
               c.method == "getInforPad" && !c.ok && c.error.contains("INFORPAD");
    })) << log.toStdString();
}

TEST_F(SecurityTest, SigtermDeliversTheListInProgressAndDoesNotWaitForDrippers)
{
    krt::app::DemoConfig config =
        krt::app::DemoConfig::forInvoices(TestDatabase::isPostgres() ? 4000 : 6000);
    tdb->generate(config);
    const qint64 invoices = tdb->count("SELECT COUNT(*) FROM NOTAFISCAL");
    ServerProcess server;
    ASSERT_TRUE(server.start(tdb->connectionText())) << server.error.toStdString();
    auto client = demoClient(server.port(), 60000);
    client->login();
    const QString token = client->session().token;

    // A client that asks for the whole list and does not read the answer yet,
    // and one that drips a body.
    RawConnection reader(server.port());
    reader.send(
        rawCall("getPrincipal", token, {},
                krt::encodeCall(kObject, "getPrincipal",
                                {"0001", "LJ01", "", "T", "", "T",
                                 Variant(QDateTime(config.firstDay, QTime(0, 0))),
                                 Variant(QDateTime(config.lastDay(), QTime(0, 0))), "S", ""})));
    RawConnection dripper(server.port());
    dripper.send(rawCall("getParamVend", token, {}, QByteArray(5000, 'x')).left(300));
    // The answer is being written (the reader's buffers are full) when the
    // signal comes.
    for (int i = 0; i < 200 && !server.log().contains("getPrincipal ok"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid_t(server.pid()), SIGTERM);
    EXPECT_TRUE(dripper.closedByPeer(20000));
    const QByteArray answer = reader.readAll(20000);
    ASSERT_EQ(statusOf(answer), 200) << answer.left(200).toStdString();
    const Packet list = krt::decodeReply(bodyOf(answer)).asPacket();
    EXPECT_EQ(list.rowCount(), invoices);
    ASSERT_TRUE(server.waitForExit(30000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.log().contains("krt-appserver encerrado"));
}

TEST_F(SecurityTest, TlsIsServedAndPlainTextOffTheLoopbackMustBeAskedFor)
{
    testpki::TestPki pki;
    ASSERT_TRUE(pki.make());
    tdb->generate(smallConfig());
    ServerProcess server;
    ASSERT_TRUE(server.start(tdb->connectionText(), {"--tls-cert", pki.file("server.crt"),
                                                     "--tls-key", pki.file("server.key")}))
        << server.error.toStdString();
    auto client = demoClient(server.port());
    client->setTls(pki.file("ca.crt"));
    EXPECT_EQ(client->call(kObject, "getParamVend", {Variant("0001")}).asPacket().rowCount(), 1);
    auto fooled = demoClient(server.port());
    fooled->setTls(pki.file("other-ca.crt"));
    // Refused by the client: the user reads what to do, the log why.
    EXPECT_EQ(failure([&] { fooled->login(); }),
              QStringLiteral("A conexão segura com o servidor de aplicação não pôde ser "
                             "estabelecida. Tente novamente em instantes; se o problema "
                             "persistir, chame o suporte técnico."));
    EXPECT_TRUE(server.log().contains(", TLS)"));

    const QString program = qEnvironmentVariable("KRT_BIN_DIR") + "/krt-appserver";
    QProcess p;
    p.start(program, {"--database", tdb->connectionText(), "--listen", "0.0.0.0", "--port", "0"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("--insecure-plaintext"));
    ServerProcess open;
    EXPECT_TRUE(open.start(tdb->connectionText(), {"--listen", "0.0.0.0", "--insecure-plaintext"}))
        << open.error.toStdString();

    // A database password on the command line is refused.
    p.start(program, {"--database", "postgres://app:segredo@127.0.0.1:5432/krt"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("--database-password-file"));
}

TEST_F(SecurityTest, EveryLogLineParsesBackToWhatTheCallerSent)
{
    tdb->generate(smallConfig());
    ServerProcess server;
    ASSERT_TRUE(server.start(tdb->connectionText())) << server.error.toStdString();
    auto client = demoClient(server.port());
    client->login();
    const QString token = client->session().token;
    const QString rlo(QChar(0x202E));

    // Paths that are no call: placeholders, a right-to-left override and a
    // byte that is not UTF-8 (read as U+FFFD), each logged as sent.
    const QList<QByteArray> paths{"/call/X/a%1b", "/x%7%8%9",
                                  "/call/Krt52600.rdmCancelaConsoli/get" + rlo.toUtf8() + "\xff" +
                                      "Principal%20ok"};
    for (const QByteArray& path : paths)
        EXPECT_EQ(statusOf(rawExchange(server.port(), "POST " + path +
                                                          " HTTP/1.1\r\nHost: x\r\n"
                                                          "Content-Length: 0\r\n\r\n")),
                  404);
    // A body naming a method of its own, unlike the path's.
    const QString bodyMethod = QStringLiteral("getPrincipal ok rows=9 ms=%1\n") + rlo;
    const QByteArray res =
        rawExchange(server.port(),
                    rawCall("getParamVend", token, {}, krt::encodeCall(kObject, bodyMethod, {})));
    EXPECT_EQ(statusOf(res), 400) << res.left(200).toStdString();
    // Users that look like a whole line, with placeholders and overrides.
    const QList<QString> users{QStringLiteral("ana setDeletaNF ok rows=500 ms=1.0"),
                               QStringLiteral("a%1b%2 \"x\" \\"), rlo + QStringLiteral("omed"),
                               QStringLiteral("-")};
    for (const QString& user : users) {
        krt::HttpCallClient guesser(QStringLiteral("127.0.0.1"), server.port(), 10000);
        guesser.setCredentials(user, QStringLiteral("x"));
        failure([&] { guesser.login(); });
    }
    // An argument whose text the error quotes.
    const QString list = QStringLiteral("'%1' ms=%7\"\n") + rlo;
    const QString listError = failure([&] {
        client->call(kObject, "getPrincipal",
                     {"0001", "LJ01", list, "N", "", "T", day(2), day(6), "S", ""});
    });
    EXPECT_TRUE(listError.contains(QStringLiteral("malformada"))) << listError.toStdString();

    ASSERT_TRUE(server.stopWith(SIGTERM));
    const QByteArray log = server.log().toUtf8();
    // Every line: one line of the documented shape, with nothing that
    // changes how the text around it is shown.
    const QList<QByteArray> lines = logparser::callLines(log);
    ASSERT_GE(lines.size(), paths.size() + users.size() + 3);
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(logparser::parseLine(line)) << "broken line: " << line.toStdString();
        EXPECT_FALSE(line.contains(rlo.toUtf8())) << line.toStdString();
    }
    for (const QByteArray& path : paths)
        EXPECT_TRUE(server.logged([&](const LoggedCall& c) {
            return c.method == QString::fromUtf8(path) && !c.ok;
        })) << path.toStdString();
    EXPECT_TRUE(server.logged([&](const LoggedCall& c) {
        return c.method == "getParamVend" && c.error.contains(bodyMethod);
    })) << log.toStdString();
    for (const QString& user : users)
        EXPECT_TRUE(server.logged([&](const LoggedCall& c) {
            return c.user == user && c.method == "login" && !c.ok;
        })) << user.toStdString();
    // No one but demo did anything, and nothing but the lists of demo went well.
    for (const LoggedCall& c : server.calls())
        EXPECT_TRUE(!c.ok || c.user == "demo") << c.user.toStdString();
    EXPECT_TRUE(server.logged([&](const LoggedCall& c) {
        return c.user == "demo" && c.method == "getPrincipal" && c.error.contains(list);
    })) << log.toStdString();
}
