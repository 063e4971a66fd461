/*
 * Runs update checks in two network steps. check sends an uncached request for the manifest.
 * onManifestReply verifies the RSA-SHA256 signature over "build:version:url:sha256" with the
 * release key, hands the digest to the installer and, only when the manifest's build exceeds the
 * running one, sends the release query. onReleaseReply announces the update only when some
 * published asset name ends in ".exe". The pending record is a version plus an optional build in
 * Preferences: deferUpdate writes it, clearPending removes it, and clearPendingIfUpToDate also
 * resets the installer once the running build has caught up.
 */
#include "updateservice.h"

#include "app/appbuild.h"
#include "app/preferences.h"
#include "app/updateinstaller.h"
#include "platform/desktop.h"
#include "platform/rsaverify.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <QtGlobal>

namespace {

const QByteArray kUserAgent = QByteArrayLiteral("Tarrowind (ZRW)");
constexpr qsizetype kSignatureSize = 256;

// A build number of the manifest: a JSON number truncated, a string of decimal digits, else 0.
qint64 manifestBuild(const QJsonValue &value)
{
    // JSON numbers arrive as doubles, so 12.9 gives 12; a string "345" parses, while "12a" or ""
    // fails toLongLong and gives 0.
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString()) {
        bool ok = false;
        const qint64 build = value.toString().toLongLong(&ok, 10);
        return ok ? build : 0;
    }
    return 0;
}

// Every run of digits in `text` as a number (0 when it does not fit an int), at least three.
QList<int> qvParseVersion(const QString &text)
{
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    QList<int> parts;
    auto it = digits.globalMatch(text);
    while (it.hasNext()) {
        bool ok = false;
        // A run too long for an int, such as "99999999999", fails toInt and becomes 0 instead of
        // being dropped, so the later parts keep their positions.
        const int value = it.next().captured(1).toInt(&ok, 10);
        parts.append(ok ? value : 0);
    }
    while (parts.size() < 3)
        parts.append(0);
    return parts;
}

// Whether version `a` is newer than `b`, comparing only the parts both have.
bool qvIsNewer(const QString &a, const QString &b)
{
    const QList<int> left = qvParseVersion(a);
    const QList<int> right = qvParseVersion(b);
    const qsizetype common = qMin(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left.at(i) != right.at(i))
            return left.at(i) > right.at(i);
    }
    return false;
}

QNetworkRequest serviceRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    return request;
}

} // namespace

UpdateService::UpdateService(Preferences &prefs, UpdateInstaller &installer, QNetworkAccessManager &network,
    qv::platform::DesktopServices &desktop, const ControllerServices &services, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_installer(installer)
    , m_network(network)
    , m_desktop(&desktop)
    , m_services(services)
{
}

void UpdateService::check(bool silent)
{
    QNetworkRequest request = serviceRequest(m_services.updateManifest);
    // AlwaysNetwork skips the HTTP cache, so a republished manifest is read at once.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, silent] { onManifestReply(reply, silent); });
}

void UpdateService::startPeriodicChecks()
{
    // The early check is scheduled on every call, but the repeating timer is created only on the
    // first, so later calls never add a second timer.
    QTimer::singleShot(m_services.firstUpdateCheckMs, this, [this] { check(true); });
    if (!m_checkTimer) {
        m_checkTimer = new QTimer(this);
        m_checkTimer->setInterval(m_services.updateCheckIntervalMs);
        connect(m_checkTimer, &QTimer::timeout, this, [this] { check(true); });
        m_checkTimer->start();
    }
}

void UpdateService::onManifestReply(QNetworkReply *reply, bool silent)
{
    // deleteLater waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // finish returns void, so each `return finish();` both reports a failed non-silent check and
    // leaves.
    const auto finish = [this, silent] {
        if (!silent)
            emit checkFinished(false);
    };
    if (reply->error() != QNetworkReply::NoError)
        return finish();
    // Broken JSON or a non-object body yields an empty object, which fails the "build" test.
    const QJsonObject manifest = QJsonDocument::fromJson(reply->readAll()).object();
    if (!manifest.contains(QLatin1String("build")))
        return finish();

    // "build_win" wins when present, though "build" must exist for the manifest to be accepted at
    // all.
    const qint64 build = manifestBuild(manifest.value(
        manifest.contains(QLatin1String("build_win")) ? QLatin1String("build_win") : QLatin1String("build")));
    const QString version = manifest.value(QLatin1String("version")).toString();
    const QString url = manifest.value(QLatin1String("url")).toString();
    const QString notes = manifest.value(QLatin1String("notes")).toString();
    const QString sha256 = manifest.value(QLatin1String("sha256")).toString().trimmed();
    const QString signature = manifest.value(QLatin1String("signature")).toString().trimmed();
    // The build is reprinted in decimal, so a string build "007" is signed as "7".
    const QByteArray signedText
        = QStringLiteral("%1:%2:%3:%4").arg(QString::number(build), version, url, sha256).toUtf8();

    const QByteArray decoded = QByteArray::fromBase64(signature.toLatin1());
    // The decoded signature's length is checked before any verification is attempted.
    if (sha256.isEmpty() || signature.isEmpty() || decoded.size() != kSignatureSize
        || !qv::platform::verifyRsaSha256(m_services.releaseKeyBlob, signedText, decoded)) {
        qWarning() << "[Updater] Manifest signature verification FAILED. Rejecting update.";
        return finish();
    }
    // The digest is handed over as soon as the signature verifies, even when the build turns out
    // not to be newer.
    m_installer.setExpectedSha256(sha256);

    // A build equal to or below the running one means up to date, so any stale pending record is
    // dropped.
    if (build <= appBuildNumber().toLongLong()) {
        clearPending();
        return finish();
    }

    QNetworkRequest query = serviceRequest(m_services.releaseQuery);
    query.setRawHeader("Accept", "application/vnd.github+json");
    QNetworkReply *release = m_network.get(query);
    connect(release, &QNetworkReply::finished, this,
        [=] { onReleaseReply(release, silent, version, url, notes, int(build)); });
}

void UpdateService::onReleaseReply(QNetworkReply *reply, bool silent, const QString &version,
    const QString &url, const QString &notes, int build)
{
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        const QJsonArray assets
            = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("assets")).toArray();
        for (const QJsonValue &asset : assets) {
            const QString name = asset.toObject().value(QLatin1String("name")).toString();
            // The test ignores case, so "Setup.EXE" also counts.
            if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                continue;
            // Only the signed manifest's address is ever downloaded, never the asset's own.
            const QString label = version.isEmpty() ? QStringLiteral("New build") : version;
            // The first matching asset decides; an empty manifest version is announced as "New
            // build".
            deferUpdate(label, build);
            emit updateAvailable(label, build, url, notes);
            if (!silent)
                emit checkFinished(true);
            return;
        }
    }
    // Reached on a network error or when no asset ends in ".exe".
    if (!silent)
        emit checkFinished(false);
}

void UpdateService::deferUpdate(const QString &version, int build)
{
    m_prefs.set(Preferences::UpdatePendingVersion, version);
    // A build of 0 or less leaves any build stored earlier in place.
    if (build > 0)
        m_prefs.set(Preferences::UpdatePendingBuild, build);
    emit pendingChanged();
}

void UpdateService::clearPending()
{
    // Tracks whether anything was present, so pendingChanged fires only when the record really
    // changed.
    bool removed = false;
    for (const Preferences::Key key :
        { Preferences::UpdatePendingVersion, Preferences::UpdatePendingBuild }) {
        if (m_prefs.contains(key)) {
            m_prefs.remove(key);
            removed = true;
        }
    }
    if (removed)
        emit pendingChanged();
}

bool UpdateService::isPending() const
{
    // Only the version decides; a stored build without a version reads as not pending.
    return !m_prefs.value(Preferences::UpdatePendingVersion).toString().isEmpty();
}

void UpdateService::clearPendingIfUpToDate()
{
    // A stored build is compared first: a pending build of 120 with a running build of 120 is not
    // greater, so the record is cleared.
    if (m_prefs.contains(Preferences::UpdatePendingBuild)) {
        if (m_prefs.value(Preferences::UpdatePendingBuild).toLongLong() > appBuildNumber().toLongLong())
            return;
    } else if (m_prefs.contains(Preferences::UpdatePendingVersion)) {
        // Without a build, a pending "1.3" against a running "1.3.0" is not newer, so it is
        // cleared.
        if (qvIsNewer(m_prefs.value(Preferences::UpdatePendingVersion).toString(),
                QCoreApplication::applicationVersion()))
            return;
    } else {
        return;
    }
    clearPending();
    m_installer.setRestartPending(false);
    m_installer.discardFile();
}

void UpdateService::openExternalUrl(const QString &url)
{
    if (url.isEmpty())
        return;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    // Only these two schemes pass; "file:", "javascript:" or a relative URL with an empty scheme
    // is refused.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qWarning().noquote() << "[AppController] Blocked non-HTTPS update URL:" << url;
        return;
    }
    m_desktop->openUrl(parsed);
}
