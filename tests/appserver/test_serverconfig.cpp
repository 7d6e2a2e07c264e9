// How krt-appserver reads what it is told: the configuration file below the
// command line, a bad entry named by its line, secrets handed over by systemd
// as credentials, the log on standard output when that is the journal, and
// SIGHUP.
#include "appserver/server/journal.h"
#include "appserver/server/serveroptions.h"
#include "framework/wire/httptransport.h"
#include "serverprocess.h"
#include "testpki.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using krt::app::readServerStartup;
using krt::app::ServerStartupRead;

namespace {

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

ServerStartupRead read(QStringList args)
{
    args.prepend(QStringLiteral("krt-appserver"));
    return readServerStartup(args);
}

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

} // namespace

TEST(ServerConfig, FileSetsEveryOptionAndTheCommandLineWins)
{
    QTemporaryDir dir;
    const QString config = write(dir, "appserver.conf",
                                 "\xEF\xBB\xBF# store 12\n\n"
                                 "database = sqlite:/var/lib/krt-appserver/loja12.db\n"
                                 "listen = 10.1.2.3\n"
                                 "port = 9000\n"
                                 "threads = 4\n"
                                 "max-body = 2048\n"
                                 "max-body-total = 4096\n"
                                 "keep-alive = 9\n"
                                 "max-connections-per-address = 0\n"
                                 "log = \"/var/log/krt-appserver/calls.log\"\n"
                                 "insecure-plaintext = sim\n"
                                 "database-password-file = /etc/krt/db.pass\n");
    ServerStartupRead r = read({"--config", config});
    ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    const krt::app::ServerStartup& s = r.startup;
    EXPECT_EQ(s.database.path, "/var/lib/krt-appserver/loja12.db");
    EXPECT_EQ(s.server.address, "10.1.2.3") << "allowed off the loopback by insecure-plaintext";
    EXPECT_EQ(s.server.port, 9000);
    EXPECT_EQ(s.server.threads, 4);
    EXPECT_EQ(s.server.maxBodyBytes, 2048);
    EXPECT_EQ(s.server.limits.bodyBytesTotal, 4096);
    EXPECT_EQ(s.server.keepAliveSeconds, 9);
    EXPECT_EQ(s.server.limits.connectionsPerAddress, 0);
    EXPECT_EQ(s.logFile, "/var/log/krt-appserver/calls.log");
    EXPECT_EQ(s.databasePasswordFile, "/etc/krt/db.pass");

    r = read({"--config", config, "--port", "9100", "-l", "127.0.0.1", "--threads", "2",
              "--database", "sqlite:/tmp/other.db"});
    ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    EXPECT_EQ(r.startup.server.port, 9100);
    EXPECT_EQ(r.startup.server.address, "127.0.0.1");
    EXPECT_EQ(r.startup.server.threads, 2);
    EXPECT_EQ(r.startup.database.path, "/tmp/other.db");
    EXPECT_EQ(r.startup.server.keepAliveSeconds, 9) << "what the command line leaves stays";

    // Without a file, the defaults.
    r = read({});
    ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
    EXPECT_EQ(r.startup.server.port, 8421);
    EXPECT_EQ(r.startup.database.path, "krt52600.db");
}

TEST(ServerConfig, BadEntryIsNamedByFileAndLine)
{
    QTemporaryDir dir;
    const auto errorOf = [&](const QByteArray& text, QStringList extra = {}) {
        const QString path = write(dir, "bad.conf", text);
        return read(QStringList{"--config", path} + extra).error.replace(path, "FILE");
    };
    EXPECT_EQ(errorOf("port = 8421\nprot = 9\n"), "FILE, linha 2: opção desconhecida \"prot\".");
    EXPECT_EQ(errorOf("# x\nport = abc\n"), "FILE, linha 2: porta inválida \"abc\".");
    EXPECT_EQ(errorOf("port 8421\n"),
              "FILE, linha 1: falta \"=\" (cada linha é \"opção = valor\"): port 8421");
    EXPECT_EQ(errorOf("port = 1\nthreads = 2\nport = 3\n"),
              "FILE, linha 3: a opção port já foi dada na linha 1.");
    EXPECT_EQ(errorOf("log =\n"), "FILE, linha 1: a opção log está sem valor.");
    EXPECT_EQ(errorOf("threads = 1\ninsecure-plaintext = talvez\n"),
              "FILE, linha 2: valor inválido \"talvez\" (use sim ou não).");
    EXPECT_EQ(errorOf("\nlisten = 0.0.0.0\n"),
              "FILE, linha 2: o endereço 0.0.0.0 não é local: use --tls-cert e --tls-key, ou "
              "--insecure-plaintext para servir sem criptografia.");
    EXPECT_TRUE(errorOf("database = mysql://x\n").startsWith("FILE, linha 1: Banco de dados"));
    EXPECT_EQ(errorOf("config = other.conf\n"), "FILE, linha 1: opção desconhecida \"config\".");
    // A value the command line replaces is not checked, and one it gives
    // wrong is its own.
    EXPECT_EQ(errorOf("port = abc\n", {"--port", "1"}), "");
    EXPECT_EQ(errorOf("port = 1\n", {"--port", "abc"}), "porta inválida \"abc\".");
    EXPECT_TRUE(read({"--config", dir.filePath("missing.conf")})
                    .error.startsWith("não foi possível ler o arquivo de configuração"));
}

TEST(ServerConfig, CredentialsComeFromWhatSystemdHandedOver)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("credentials");
    write(dir, "credentials/tls-key", "-----BEGIN PRIVATE KEY-----\n");
    write(dir, "credentials/db-password", "segredo\n");
    const QString config = write(dir, "appserver.conf",
                                 "tls-cert = /etc/krt/tls/server.crt\n"
                                 "tls-key = credential:tls-key\n"
                                 "database-password-file = credential:db-password\n");
    {
        const ScopedEnv env("CREDENTIALS_DIRECTORY", dir.filePath("credentials").toUtf8());
        const ServerStartupRead r = read({"--config", config});
        ASSERT_TRUE(r.error.isEmpty()) << qPrintable(r.error);
        EXPECT_EQ(r.startup.server.tlsKey, dir.filePath("credentials/tls-key"));
        EXPECT_EQ(r.startup.server.tlsCert, "/etc/krt/tls/server.crt");
        EXPECT_EQ(r.startup.databasePasswordFile, dir.filePath("credentials/db-password"));

        // One the unit did not load (its file is missing) stops the start.
        QFile::remove(dir.filePath("credentials/tls-key"));
        const QString error = read({"--config", config}).error;
        EXPECT_TRUE(error.startsWith(config + ", linha 2: tls-key: o systemd não passou a "
                                              "credencial tls-key"))
            << qPrintable(error);
        EXPECT_TRUE(read({"--tls-cert", "a.crt", "--tls-key", "credential:../db-password"})
                        .error.contains("nome de credencial inválido"));
    }
    const ScopedEnv unset("CREDENTIALS_DIRECTORY", QByteArray());
    EXPECT_TRUE(read({"--config", config}).error.contains("CREDENTIALS_DIRECTORY não definido"));
}

// Run by systemd, the log goes to standard output when that is the journal's
// stream (JOURNAL_STREAM names its device and inode); otherwise it stays on
// standard error.
TEST(ServerConfig, LogGoesToStandardOutputWhenThatIsTheJournal)
{
    QTemporaryDir dir;
    const QString out = write(dir, "stdout", "");
    struct stat st
    {
    };
    ASSERT_EQ(stat(out.toLocal8Bit().constData(), &st), 0);
    const QByteArray journal =
        QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino));

    const auto run = [&](const QByteArray& journalStream) {
        QFile::resize(out, 0);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("JOURNAL_STREAM", journalStream);
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(out, QIODevice::Append);
        p.setStandardErrorFile(dir.filePath("stderr"));
        p.start(qEnvironmentVariable("KRT_BIN_DIR") + "/krt-appserver",
                {"--database", "sqlite:" + dir.filePath("j.db"), "--port", "0"});
        // Not started, its pid is 0, and kill(0) would end the whole group.
        if (!p.waitForStarted(5000)) {
            ADD_FAILURE() << "krt-appserver did not start: " << p.errorString().toStdString();
            return QByteArray();
        }
        QFile stdoutFile(out);
        QFile stderrFile(dir.filePath("stderr"));
        QElapsedTimer timer;
        timer.start();
        QByteArray seen;
        while (timer.elapsed() < 30000 && !seen.contains("servindo")) {
            QThread::msleep(20);
            stdoutFile.open(QIODevice::ReadOnly);
            stderrFile.open(QIODevice::ReadOnly);
            seen = stdoutFile.readAll() + stderrFile.readAll();
            stdoutFile.close();
            stderrFile.close();
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
        stdoutFile.open(QIODevice::ReadOnly);
        return stdoutFile.readAll();
    };
    EXPECT_TRUE(run(journal).contains("krt-appserver servindo"));
    EXPECT_FALSE(run("1:1").contains("krt-appserver servindo")) << "another stream: stderr";

    EXPECT_FALSE(krt::app::stdoutIsJournal()) << "the test's own output is no journal";
}

// SIGHUP (systemctl reload): the renewed certificate for new connections, a
// pair that does not fit refused with the one in use kept, and the log file
// opened again after a rotation moved it.
TEST(ServerReload, SighupTakesTheRenewedCertificateAndReopensTheLog)
{
    testpki::TestPki pki;
    ASSERT_TRUE(pki.make());
    QTemporaryDir dir;
    const QString cert = dir.filePath("server.crt");
    const QString key = dir.filePath("server.key");
    const auto install = [&](const char* certName, const char* keyName) {
        QFile::remove(cert);
        QFile::remove(key);
        ASSERT_TRUE(QFile::copy(pki.file(certName), cert));
        ASSERT_TRUE(QFile::copy(pki.file(keyName), key));
    };
    install("server.crt", "server.key");
    ServerProcess server;
    ASSERT_TRUE(
        server.start("sqlite:" + dir.filePath("r.db"), {"--tls-cert", cert, "--tls-key", key}))
        << qPrintable(server.error);
    // A ping from a client that trusts the CA and checks the name
    // (127.0.0.1): "" when it passes.
    const auto ping = [&] {
        krt::HttpCallClient client(QStringLiteral("127.0.0.1"), server.port(), 10000);
        client.setTls(pki.file("ca.crt"));
        try {
            client.ping();
        } catch (const krt::Error& e) {
            return e.text();
        }
        return QString();
    };
    // Sends SIGHUP and waits for one more line holding `expected`.
    const auto reload = [&](const QString& expected) {
        const qsizetype seen = server.log().count(expected);
        ::kill(pid_t(server.pid()), SIGHUP);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000 && server.log().count(expected) == seen)
            QThread::msleep(20);
        return server.log().count(expected) > seen;
    };
    EXPECT_EQ(ping(), QString());

    // The certificate renewed for another name: new connections get it.
    install("wrongname.crt", "wrongname.key");
    ASSERT_TRUE(QFile::rename(server.logPath(), server.logPath() + ".1"));
    ASSERT_TRUE(reload("recarregado para as novas conexões")) << qPrintable(server.log());
    EXPECT_NE(ping(), QString()) << "the renewed certificate names another host";

    // A key that is not the certificate's: refused, the pair in use stays.
    install("server.crt", "wrongname.key");
    ASSERT_TRUE(reload("certificado TLS mantido")) << qPrintable(server.log());
    EXPECT_NE(ping(), QString());

    install("server.crt", "server.key");
    ASSERT_TRUE(reload("recarregado para as novas conexões")) << qPrintable(server.log());
    EXPECT_EQ(ping(), QString());
    EXPECT_TRUE(server.stopWith(SIGTERM));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.log().contains("krt-appserver encerrado"))
        << "the log went on in the new file";
}
