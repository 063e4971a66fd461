/*
 * Downloads an update installer into a per-user folder, lets that download pause and resume with
 * range requests, and checks the file's SHA-256 against an expected digest. The verified digest
 * and a restart flag are kept in the preferences, so the installer can still be run after the
 * program restarts. download() opens the file and calls startRequest(); the reply's signals write
 * into m_file until onReplyFinished() verifies or discards it. pause() aborts the reply marked
 * with kPausedProperty, and resume() reopens the file for appending. installAndRestart() hashes
 * the file again, launches it detached and quits after a delay.
 */
#include "updateinstaller.h"

#include "app/controllerservices.h"
#include "app/preferences.h"
#include "platform/desktop.h"
#include "platform/privatefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Marks a request that a pause ended, so its end is not reported as a failure.
const char kPausedProperty[] = "qv_paused";

// Lower-case hexadecimal SHA-256 of a file's content; empty when it cannot be read.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The whole file is read through the device; a read error gives the empty result.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

QStringList installerSwitches()
{
    return { QStringLiteral("/VERYSILENT"), QStringLiteral("/CLOSEAPPLICATIONS"),
        QStringLiteral("/RESTARTAPPLICATIONS"), QStringLiteral("/NOCANCEL"),
        QStringLiteral("/SUPPRESSMSGBOXES") };
}

} // namespace

UpdateInstaller::UpdateInstaller(Preferences &prefs, QNetworkAccessManager &network,
    qv::platform::DesktopServices &desktop, const ControllerServices &services, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_network(network)
    , m_desktop(&desktop)
    , m_installerDelaySeconds(services.installerDelaySeconds)
    , m_quitDelayMs(services.installerQuitDelayMs)
{
    // A pending restart survives startup only while the installer is still on disk; otherwise the
    // flag and the stored digest are dropped.
    m_restartPending = m_prefs.value(Preferences::UpdateRestartPending).toBool();
    if (!m_restartPending)
        return;
    if (QFile::exists(tempPath())) {
        m_installerPath = tempPath();
        return;
    }
    m_restartPending = false;
    m_prefs.set(Preferences::UpdateRestartPending, false);
    m_prefs.remove(Preferences::UpdateInstallerSha256);
}

QString UpdateInstaller::tempPath()
{
    // A folder only this user can enter: the file in it is run later.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/update/Tarrowind_Update.exe");
}

bool UpdateInstaller::isRestartPending() const
{
    return m_restartPending && QFile::exists(tempPath());
}

void UpdateInstaller::setRestartPending(bool pending)
{
    // An unchanged value writes nothing and emits nothing. Clearing also forgets the digest, so
    // installAndRestart refuses the file from then on.
    if (pending == m_restartPending)
        return;
    m_restartPending = pending;
    m_prefs.set(Preferences::UpdateRestartPending, pending);
    if (!pending)
        m_prefs.remove(Preferences::UpdateInstallerSha256);
    emit restartPendingChanged();
}

void UpdateInstaller::discardFile()
{
    QFile::remove(tempPath());
}

void UpdateInstaller::download(const QString &url)
{
    if (url.isEmpty()) {
        emit downloadFinished(false, tr("No download link."));
        return;
    }
    // The flag and counters are reset, then cancel() drops any earlier reply and file before a new
    // file is created.
    setRestartPending(false);
    m_downloadUrl = url;
    m_resumeOffset = 0;
    m_totalBytes = 0;
    m_paused = false;
    emit pausedChanged();
    cancel();

    const QString path = tempPath();
    QFile::remove(path);
    m_file = new QFile(path, this);
    // The folder is made private before the file is opened; on either failure the QFile is freed.
    if (!qv::platform::ensurePrivateFolder(QFileInfo(path).absolutePath())
        || !m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete m_file;
        m_file = nullptr;
        emit downloadFinished(false, tr("Couldn't create a temporary file."));
        return;
    }
    startRequest();
}

void UpdateInstaller::startRequest()
{
    if (m_downloadUrl.isEmpty() || !m_file)
        return;
    QNetworkRequest request((QUrl(m_downloadUrl)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tarrowind (ZRW)"));
    // Redirects are followed, but never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // After a pause the request asks for the rest only. Example: 1048576 bytes on disk give
    // "bytes=1048576-".
    if (m_resumeOffset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeOffset) + '-');
    QNetworkReply *reply = m_network.get(request);
    m_reply = reply;

    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (m_paused || reply != m_reply)
            return;
        // The total is taken from the first report that knows it and kept across resumes. Example:
        // total 10000000, resumed at 4000000, 1000000 received gives 50.
        if (m_totalBytes <= 0) {
            if (total <= 0)
                return;
            m_totalBytes = total;
        }
        emit downloadProgress(int((received + m_resumeOffset) * 100 / m_totalBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Data arriving while paused or for an older reply is dropped.
        if (!m_paused && reply == m_reply && m_file)
            m_file->write(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void UpdateInstaller::onReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A paused reply keeps the open file for resume.
    if (reply->property(kPausedProperty).toBool())
        return; // the pause kept what had arrived
    if (reply != m_reply) {
        // Cancelled or replaced by a newer download: that call has dealt with the file.
        emit downloadFinished(false, QStringLiteral("cancelled"));
        return;
    }
    m_reply = nullptr;
    const QString path = tempPath();
    if (m_file) {
        // The last bytes are written before closing, so the hash covers the whole file.
        m_file->write(reply->readAll());
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    if (reply->error() != QNetworkReply::NoError) {
        QFile::remove(path);
        emit downloadFinished(false,
            reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("cancelled")
                : tr("Download failed. Please try again."));
        return;
    }

    const QString digest = fileSha256(path);
    if (digest.isEmpty()) {
        QFile::remove(path);
        emit downloadFinished(false, tr("Failed to verify update file integrity."));
        return;
    }
    // An empty expected digest refuses every file; it is lower-cased because fileSha256 gives
    // lower-case hex.
    if (m_expectedSha256.isEmpty() || m_expectedSha256.toLower() != digest) {
        QFile::remove(path);
        qWarning().noquote() << "[Updater] SHA256 mismatch! Expected:" << m_expectedSha256
                             << "Got:" << digest;
        emit downloadFinished(false, tr("Integrity verification failed (SHA256 mismatch)."));
        return;
    }
    m_installerPath = path;
    // Stored so installAndRestart can compare the file again later, even after a restart.
    m_prefs.set(Preferences::UpdateInstallerSha256, digest);
    setRestartPending(true);
    emit downloadFinished(true, QString());
}

void UpdateInstaller::pause()
{
    if (!m_reply || m_paused)
        return;
    m_paused = true;
    emit pausedChanged();
    QNetworkReply *reply = m_reply;
    if (m_file) {
        // Pending data is written and flushed so the resume offset counts every byte received. The
        // property is set and m_reply cleared before abort, so the finished handler returns early
        // and leaves the file alone.
        m_file->write(reply->readAll());
        m_file->flush();
        m_resumeOffset = m_file->size();
    }
    reply->setProperty(kPausedProperty, true);
    m_reply = nullptr;
    reply->abort();
}

void UpdateInstaller::resume()
{
    if (!m_paused || !m_file)
        return;
    m_paused = false;
    emit pausedChanged();
    // Reopened for appending, so the bytes already there are kept and the offset is read again
    // from the file size.
    m_file->close();
    if (m_file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_resumeOffset = m_file->size();
        startRequest();
        return;
    }
    delete m_file;
    m_file = nullptr;
    emit downloadFinished(false, tr("Couldn't reopen the temporary file for resume."));
}

void UpdateInstaller::cancel()
{
    m_paused = false;
    emit pausedChanged();
    m_resumeOffset = 0;
    m_totalBytes = 0;
    setRestartPending(false);
    // m_reply is cleared before abort so the finished handler treats this reply as an older one.
    if (QNetworkReply *reply = m_reply) {
        // Its end reports "cancelled" and removes the file it was writing.
        m_reply = nullptr;
        reply->abort();
    }
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    // The temporary file is removed even when no download was running.
    discardFile();
}

void UpdateInstaller::installAndRestart()
{
    QString path = m_installerPath;
    // Falls back to the temporary path when no path was remembered.
    if (path.isEmpty() && QFile::exists(tempPath()))
        path = tempPath();
    if (path.isEmpty() || !QFile::exists(path)) {
        emit downloadFinished(false, tr("No update installer found."));
        return;
    }
    // Every refusal below deletes the file, forgets its path and clears the restart flag before
    // reporting.
    const auto refuse = [this, path](const QString &error) {
        QFile::remove(path);
        m_installerPath.clear();
        setRestartPending(false);
        emit downloadFinished(false, error);
    };
    // The file waited on disk since it was verified, perhaps across a restart: only the very
    // bytes that were verified are ever run.
    const QString verified = m_prefs.value(Preferences::UpdateInstallerSha256).toString();
    const QString digest = fileSha256(path);
    if (verified.isEmpty() || digest.isEmpty() || verified.compare(digest, Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "[Updater] the waiting installer is not the verified one; not running it";
        refuse(tr("Integrity verification failed (SHA256 mismatch)."));
        return;
    }
    // Owner-only read, write and execute before the launch.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString program;
    // installerLaunchArguments fills program and builds the argument list, passing on the delay in
    // seconds.
    const QStringList arguments = qv::platform::installerLaunchArguments(
        path, installerSwitches(), m_installerDelaySeconds, &program);
    if (!m_desktop->startDetached(program, arguments)) {
        refuse(tr("Couldn't start the installer."));
        return;
    }
    // The quit is scheduled on the application object after m_quitDelayMs rather than run at once.
    QTimer::singleShot(m_quitDelayMs, qApp, &QCoreApplication::quit);
}
