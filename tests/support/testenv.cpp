/*
 * Gives a test program its own throwaway home. IsolatedEnvironment creates a unique folder under
 * TMPDIR and points HOME and the XDG variables inside it, so standard paths and settings resolve
 * there. setApplicationIdentity installs the loopback-only proxy factory and sets the names that
 * AppDataLocation is built from. Both should be in place before appDataDir is first used.
 * freshDir, wipeAppData and the file helpers all work beneath that location.
 */
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>

namespace qv::test {

// Holds the most recently created sandbox root for the static root(); it is empty before any
// IsolatedEnvironment exists.
static QString g_root;

IsolatedEnvironment::IsolatedEnvironment()
{
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray templ = base + "/qv-test-XXXXXX";
    // mkdtemp replaces the six X characters with a unique suffix and creates the folder with mode
    // 0700.
    char *made = mkdtemp(templ.data());
    if (!made) {
        fprintf(stderr, "cannot create the test sandbox under %s\n", base.constData());
        // Aborting keeps the tests from running against the real home folder.
        std::abort();
    }
    m_root = QString::fromLocal8Bit(made);
    g_root = m_root;

    const auto setDir = [this](const char *var, const QString &sub, bool privateDir) {
        const QString path = m_root + QLatin1Char('/') + sub;
        QDir().mkpath(path);
        // Qt checks that XDG_RUNTIME_DIR has 0700 permissions and warns otherwise.
        if (privateDir)
            ::chmod(QFile::encodeName(path).constData(), 0700);
        qputenv(var, QFile::encodeName(path));
    };
    setDir("HOME", QStringLiteral("home"), false);
    setDir("XDG_CONFIG_HOME", QStringLiteral("home/.config"), false);
    setDir("XDG_DATA_HOME", QStringLiteral("home/.local/share"), false);
    setDir("XDG_STATE_HOME", QStringLiteral("home/.local/state"), false);
    setDir("XDG_CACHE_HOME", QStringLiteral("home/.cache"), false);
    setDir("XDG_RUNTIME_DIR", QStringLiteral("runtime"), true);
    // Points the system config search path at one empty folder, so no system-wide configuration is
    // read.
    setDir("XDG_CONFIG_DIRS", QStringLiteral("etc-xdg"), false);
    setDir("XDG_DOWNLOAD_DIR", QStringLiteral("home/Downloads"), false);
    // Tests never fall back to a real session's services.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

IsolatedEnvironment::~IsolatedEnvironment()
{
    // Any value, even an empty one, keeps the folder for inspection.
    if (qEnvironmentVariableIsSet("QV_KEEP_TEST_HOME")) {
        fprintf(stderr, "test sandbox kept at %s\n", qPrintable(m_root));
        return;
    }
    QDir(m_root).removeRecursively();
}

QString IsolatedEnvironment::root()
{
    return g_root;
}

namespace {

// Qt network requests of a test program reach loopback addresses only: a request for any other
// host is sent to a proxy on a closed loopback port, so it fails at once instead of leaving the
// machine (a built-in service address used by mistake shows up as a failed request and a warning).
class LoopbackOnlyProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()))
            return { QNetworkProxy(QNetworkProxy::NoProxy) };
        qWarning().noquote() << "[TestEnv] refused a request to a non-loopback host:" << host;
        return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9) };
    }
};

} // namespace

void setApplicationIdentity()
{
    // Qt takes ownership of the factory.
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
    // These names form the AppDataLocation path that appDataDir and the store use.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quorvane.local"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarrowind"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.4"));
}

QString freshDir(const QString &group, const QString &name)
{
    QString safe = name;
    // Runs of other characters collapse to one dash: "My test #2" becomes "My-test-2".
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    const QString dir = appDataDir() + QLatin1Char('/') + group + QLatin1Char('/') + safe;
    // Emptied first, so each call returns an empty folder even for a name used before.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QString appDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

void wipeAppData()
{
    QDir(appDataDir()).removeRecursively();
    // The folder is recreated so callers can write into it at once.
    QDir().mkpath(appDataDir());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure.
    return f.write(data) == data.size();
}

qint64 recordedBytes(const QString &sideFile)
{
    qint64 done = 0;
    // A missing file, malformed JSON or a missing "segments" key sums to 0.
    const QJsonArray segments
        = QJsonDocument::fromJson(readAll(sideFile)).object().value(QStringLiteral("segments")).toArray();
    for (const QJsonValue &seg : segments)
        done += seg.toObject().value(QStringLiteral("downloaded")).toInteger();
    return done;
}

} // namespace qv::test
