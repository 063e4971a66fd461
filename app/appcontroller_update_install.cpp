/*
 * Downloads an update installer into a per-user folder, checks its SHA-256 against
 * updateExpectedSha256, and later runs it detached and quits. The download keeps its state in
 * shared members: updateReply is the live request, updateFile the open target, updateResumeOffset
 * the bytes already on disk, updateTotalBytes the full size and updateDownloadPaused the pause
 * flag. Pausing aborts the request but keeps the file, and resuming asks for the rest with a Range
 * header. A verified file is remembered in QSettings by a pending flag and its digest, so
 * loadUpdateRestartState can offer it in a later run. installAndRestart hashes it again before it
 * is run.
 */
#include "appcontroller.h"

#include "platform/desktop.h"
#include "platform/privatefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace {

// Set while a verified installer waits on disk to be run; loadUpdateRestartState reads it back at
// start.
const QString kRestartPendingKey = QStringLiteral("update/restartPending");
// The digest the waiting installer had when it was verified; it is checked again before launch.
const QString kInstallerDigestKey = QStringLiteral("update/installerSha256");
// Marks a request that a pause ended, so its end is not reported as a failure.
const char kPausedProperty[] = "qv_paused";

// Lower-case hexadecimal SHA-256 of a file's content; empty when it cannot be read.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole file through the device; a read failure also yields an empty result,
    // which every caller treats as failed verification.
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Switches for an unattended run: no dialogs or message boxes, no cancel, and running applications
// closed and restarted.
QStringList installerSwitches()
{
    return { QStringLiteral("/VERYSILENT"), QStringLiteral("/CLOSEAPPLICATIONS"),
        QStringLiteral("/RESTARTAPPLICATIONS"), QStringLiteral("/NOCANCEL"),
        QStringLiteral("/SUPPRESSMSGBOXES") };
}

} // namespace

QString AppController::updateTempPath() const
{
    // A folder only this user can enter: the file in it is run later.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
        + QStringLiteral("/update/Tarrowind_Update.exe");
}

// Restores the pending flag from settings. If the flag is set but the installer file has since
// vanished, both the flag and the stored digest are cleared, so no install is offered for a
// missing file.
void AppController::loadUpdateRestartState()
{
    updateRestartPending = QSettings().value(kRestartPendingKey, false).toBool();
    if (!updateRestartPending)
        return;
    if (QFile::exists(updateTempPath())) {
        updateInstallerPath = updateTempPath();
        return;
    }
    updateRestartPending = false;
    QSettings settings;
    settings.setValue(kRestartPendingKey, false);
    settings.remove(kInstallerDigestKey);
}

bool AppController::isUpdateRestartPending() const
{
    // The file is checked again on each call, so deleting it outside the program hides the pending
    // install at once.
    return updateRestartPending && QFile::exists(updateTempPath());
}

void AppController::setUpdateRestartPending(bool pending)
{
    // An unchanged value writes nothing and emits no signal.
    if (pending == updateRestartPending)
        return;
    updateRestartPending = pending;
    QSettings settings;
    settings.setValue(kRestartPendingKey, pending);
    // Clearing the flag also drops the digest, so an installer downloaded later can never be
    // matched against a stale one.
    if (!pending)
        settings.remove(kInstallerDigestKey);
    emit isUpdateRestartPendingChanged();
    emit updatePendingChanged();
}

void AppController::discardUpdateFile()
{
    QFile::remove(updateTempPath());
}

// Starts a fresh download, never a resume. It resets every piece of download state, cancels any
// running request and truncates the target file before the first request goes out.
void AppController::downloadAndInstallUpdate(const QString &url)
{
    if (url.isEmpty()) {
        emit updateDownloadFinished(false, tr("No download link."));
        return;
    }
    // An installer already waiting is no longer offered once a new download begins.
    setUpdateRestartPending(false);
    updateDownloadUrl = url;
    updateResumeOffset = 0;
    updateTotalBytes = 0;
    updateDownloadPaused = false;
    emit updatePausedChanged();
    // Besides aborting a running reply, this deletes any earlier file at the temporary path.
    cancelUpdateDownload();

    const QString path = updateTempPath();
    QFile::remove(path);
    updateFile = new QFile(path, this);
    // The folder must be private before the file is opened, because the file is executed later.
    if (!qv::platform::ensurePrivateFolder(QFileInfo(path).absolutePath())
        || !updateFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete updateFile;
        updateFile = nullptr;
        emit updateDownloadFinished(false, tr("Couldn't create a temporary file."));
        return;
    }
    startUpdateDownloadRequest();
}

void AppController::startUpdateDownloadRequest()
{
    // Nothing is sent without a URL and an open target file, for example after a failed reopen in
    // resumeUpdateDownload.
    if (updateDownloadUrl.isEmpty() || !updateFile)
        return;
    QNetworkRequest request((QUrl(updateDownloadUrl)));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Tarrowind (ZRW)"));
    // NoLessSafeRedirectPolicy follows redirects but refuses one from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // On resume the server is asked only for the missing bytes, for example "bytes=400-" after 400
    // bytes were kept.
    if (updateResumeOffset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(updateResumeOffset) + '-');
    QNetworkReply *reply = networkAccess()->get(request);
    updateReply = reply;

    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // Progress from a paused or replaced request is ignored.
        if (updateDownloadPaused || reply != updateReply)
            return;
        // The total is taken from the first response that reports one and kept across resumes. For
        // example, with a total of 1000, a pause at 400 and 300 received after resuming, the
        // percentage is (300 + 400) * 100 / 1000 = 70.
        if (updateTotalBytes <= 0) {
            if (total <= 0)
                return;
            updateTotalBytes = total;
        }
        emit updateDownloadProgress(int((received + updateResumeOffset) * 100 / updateTotalBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Data is written as it arrives, so a pause loses only what it reads itself.
        if (!updateDownloadPaused && reply == updateReply && updateFile)
            updateFile->write(reply->readAll());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onUpdateReplyFinished(reply); });
}

void AppController::onUpdateReplyFinished(QNetworkReply *reply)
{
    // deleteLater, because this runs inside the reply's own finished signal.
    reply->deleteLater();
    // A paused reply's abort also ends here. The property tells it apart, so it is neither
    // reported nor allowed to touch the kept file.
    if (reply->property(kPausedProperty).toBool())
        return; // the pause kept what had arrived
    if (reply != updateReply) {
        // Cancelled or replaced by a newer download: that call has dealt with the file.
        emit updateDownloadFinished(false, QStringLiteral("cancelled"));
        return;
    }
    // Bytes still buffered in the reply are written before the file is closed, so the hash below
    // sees the complete file.
    updateReply = nullptr;
    const QString path = updateTempPath();
    if (updateFile) {
        updateFile->write(reply->readAll());
        updateFile->close();
        delete updateFile;
        updateFile = nullptr;
    }
    // On any error the partial file is removed. An abort is reported as "cancelled" rather than as
    // a failure.
    if (reply->error() != QNetworkReply::NoError) {
        QFile::remove(path);
        emit updateDownloadFinished(false,
            reply->error() == QNetworkReply::OperationCanceledError
                ? QStringLiteral("cancelled")
                : tr("Download failed. Please try again."));
        return;
    }

    const QString digest = fileSha256(path);
    if (digest.isEmpty()) {
        QFile::remove(path);
        emit updateDownloadFinished(false, tr("Failed to verify update file integrity."));
        return;
    }
    // An empty expected digest counts as a mismatch, so nothing unverified is ever kept. The
    // comparison ignores the case of the expected value.
    if (updateExpectedSha256.isEmpty() || updateExpectedSha256.toLower() != digest) {
        QFile::remove(path);
        qWarning().noquote() << "[Updater] SHA256 mismatch! Expected:" << updateExpectedSha256
                             << "Got:" << digest;
        emit updateDownloadFinished(false, tr("Integrity verification failed (SHA256 mismatch)."));
        return;
    }
    // The digest is stored before the pending flag is set, so a restart-pending state always has a
    // digest to check against.
    updateInstallerPath = path;
    QSettings().setValue(kInstallerDigestKey, digest);
    setUpdateRestartPending(true);
    emit updateDownloadFinished(true, QString());
}

void AppController::pauseUpdateDownload()
{
    // Only a running, unpaused download can pause.
    if (!updateReply || updateDownloadPaused)
        return;
    updateDownloadPaused = true;
    emit updatePausedChanged();
    QNetworkReply *reply = updateReply;
    if (updateFile) {
        // Buffered data is saved and flushed first, so the file size is exactly the offset the
        // resume asks from.
        updateFile->write(reply->readAll());
        updateFile->flush();
        updateResumeOffset = updateFile->size();
    }
    // The mark must be set and updateReply cleared before abort, because abort can emit finished
    // right away.
    reply->setProperty(kPausedProperty, true);
    updateReply = nullptr;
    reply->abort();
}

void AppController::resumeUpdateDownload()
{
    // Resume needs a paused download whose file object still exists.
    if (!updateDownloadPaused || !updateFile)
        return;
    updateDownloadPaused = false;
    emit updatePausedChanged();
    // The file is reopened in Append mode so the new bytes follow the kept ones. The offset is
    // taken again from the actual size.
    updateFile->close();
    if (updateFile->open(QIODevice::WriteOnly | QIODevice::Append)) {
        updateResumeOffset = updateFile->size();
        startUpdateDownloadRequest();
        return;
    }
    // If the file cannot be reopened, the download ends as failed and the partial file stays on
    // disk.
    delete updateFile;
    updateFile = nullptr;
    emit updateDownloadFinished(false, tr("Couldn't reopen the temporary file for resume."));
}

void AppController::cancelUpdateDownload()
{
    // Resets every download field and the pending install, then removes the file.
    // downloadAndInstallUpdate relies on this too.
    updateDownloadPaused = false;
    emit updatePausedChanged();
    updateResumeOffset = 0;
    updateTotalBytes = 0;
    setUpdateRestartPending(false);
    // After updateReply is cleared, the reply's finished handler takes the "replaced" branch and
    // only reports "cancelled".
    if (QNetworkReply *reply = updateReply) {
        // Its end reports "cancelled" and removes the file it was writing.
        updateReply = nullptr;
        reply->abort();
    }
    if (updateFile) {
        updateFile->close();
        delete updateFile;
        updateFile = nullptr;
    }
    discardUpdateFile();
}

void AppController::installAndRestart()
{
    // The remembered path comes first. Failing that, a file found at the usual temporary path is
    // used.
    QString path = updateInstallerPath;
    if (path.isEmpty() && QFile::exists(updateTempPath()))
        path = updateTempPath();
    if (path.isEmpty() || !QFile::exists(path)) {
        emit updateDownloadFinished(false, tr("No update installer found."));
        return;
    }
    // Any refusal deletes the installer and clears the pending state, so the same file is not
    // offered again.
    const auto refuse = [this, path](const QString &error) {
        QFile::remove(path);
        updateInstallerPath.clear();
        setUpdateRestartPending(false);
        emit updateDownloadFinished(false, error);
    };
    // The file waited on disk since it was verified, perhaps across a restart: only the very
    // bytes that were verified are ever run.
    const QString verified = QSettings().value(kInstallerDigestKey).toString();
    // An empty stored digest, an unreadable file or a differing hash all refuse the launch.
    const QString digest = fileSha256(path);
    if (verified.isEmpty() || digest.isEmpty() || verified.compare(digest, Qt::CaseInsensitive) != 0) {
        qWarning().noquote() << "[Updater] the waiting installer is not the verified one; not running it";
        refuse(tr("Integrity verification failed (SHA256 mismatch)."));
        return;
    }
    // Only the owner may read, write and execute the installer before it is launched.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString program;
    // The platform layer picks the program to start through the out parameter, with arguments
    // built from the installer path, the switches and the delay.
    const QStringList arguments = qv::platform::installerLaunchArguments(
        path, installerSwitches(), services.installerDelaySeconds, &program);
    if (!desktop->startDetached(program, arguments)) {
        refuse(tr("Couldn't start the installer."));
        return;
    }
    // The short delay lets the event loop finish work before quitting. The installer itself waits
    // installerDelaySeconds.
    QTimer::singleShot(services.installerQuitDelayMs, qApp, &QCoreApplication::quit);
}
