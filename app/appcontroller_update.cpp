/*
 * Checks for updates in two network steps and keeps a pending-update note in QSettings.
 * checkForUpdates fetches the manifest. onManifestReply accepts it only if an RSA-SHA256 signature
 * over build, version, url and sha256 verifies against the built-in key. It records the expected
 * hash and stops when the build is not newer than appBuild; otherwise onReleaseReply lists the
 * latest release's assets and announces the update only if one ends in .exe. deferUpdate and
 * clearUpdatePending write and clear the keys that updatePending and clearUpdatePendingIfUpToDate
 * read.
 */
#include "appcontroller.h"

#include "platform/desktop.h"
#include "platform/rsaverify.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>

#include <QtGlobal>

namespace {

// Every request built by serviceRequest carries this user agent.
const QByteArray kUserAgent = QByteArrayLiteral("Tarrowind (ZRW)");
// Exact length in bytes a decoded signature must have; any other size is rejected before the RSA
// check runs.
constexpr qsizetype kSignatureSize = 256;

// The public half of the release key; manifests are signed with its private half.
const unsigned char kReleaseKeyBlob[] = {
    0x52,
    0x53,
    0x41,
    0x31,
    0x00,
    0x08,
    0x00,
    0x00,
    0x03,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x01,
    0x00,
    0x01,
    0xe3,
    0x29,
    0x9a,
    0x20,
    0x49,
    0x7b,
    0x63,
    0xa0,
    0xed,
    0x79,
    0x02,
    0x6f,
    0xb5,
    0xf8,
    0xe5,
    0x1b,
    0x07,
    0xad,
    0x2f,
    0xc6,
    0x1d,
    0x53,
    0xf5,
    0x2f,
    0x95,
    0x9a,
    0x17,
    0xbe,
    0x80,
    0x61,
    0x94,
    0xb5,
    0xdb,
    0x5e,
    0xd4,
    0xd9,
    0x00,
    0xb8,
    0xc0,
    0x66,
    0x36,
    0x26,
    0x8e,
    0x50,
    0x86,
    0x0e,
    0x34,
    0x7f,
    0x3a,
    0x5b,
    0xb8,
    0x12,
    0x82,
    0xc5,
    0x04,
    0x94,
    0xcf,
    0xd4,
    0x05,
    0xf4,
    0x79,
    0x3b,
    0x1e,
    0xbb,
    0x57,
    0x4a,
    0x85,
    0xab,
    0xd5,
    0x24,
    0x28,
    0x7c,
    0xbb,
    0x4e,
    0xa8,
    0x70,
    0x2d,
    0x4b,
    0xb9,
    0xd5,
    0x9b,
    0xb5,
    0xa8,
    0x82,
    0x1b,
    0xaf,
    0x1b,
    0x69,
    0x8a,
    0xbc,
    0xf1,
    0xb3,
    0xd2,
    0xfa,
    0x08,
    0x37,
    0x38,
    0x12,
    0xc5,
    0x4d,
    0x2a,
    0x21,
    0x53,
    0x29,
    0x36,
    0x36,
    0x01,
    0xf2,
    0xcc,
    0x3d,
    0xf9,
    0x46,
    0xa2,
    0x16,
    0x87,
    0x29,
    0x6b,
    0x9c,
    0x77,
    0x1f,
    0x56,
    0xa4,
    0xc6,
    0x8c,
    0xe5,
    0xc4,
    0x17,
    0x64,
    0x71,
    0xbf,
    0x00,
    0xa0,
    0xc6,
    0xef,
    0x03,
    0x28,
    0x3f,
    0x4e,
    0xbd,
    0x0e,
    0xd1,
    0xbf,
    0x6b,
    0x38,
    0xcd,
    0x28,
    0x6f,
    0x01,
    0xe5,
    0x27,
    0x80,
    0xea,
    0x63,
    0x1e,
    0x8a,
    0xa1,
    0x22,
    0x7c,
    0x9a,
    0xb5,
    0x7b,
    0xb4,
    0x95,
    0x5b,
    0xc0,
    0xb7,
    0x39,
    0x28,
    0x32,
    0x72,
    0x90,
    0xa7,
    0x35,
    0xb9,
    0x11,
    0x1c,
    0x12,
    0x86,
    0x99,
    0x31,
    0x75,
    0xc8,
    0x84,
    0xa4,
    0x21,
    0xa3,
    0xa0,
    0xa1,
    0x0c,
    0x5d,
    0x0a,
    0xfe,
    0x90,
    0x84,
    0xc4,
    0x82,
    0xe7,
    0xac,
    0xb5,
    0x5f,
    0x4b,
    0x46,
    0xfd,
    0xd0,
    0x0a,
    0x16,
    0x5f,
    0x8d,
    0x04,
    0x64,
    0x37,
    0xf3,
    0x93,
    0x7c,
    0x0e,
    0xf9,
    0x18,
    0xcd,
    0x15,
    0x02,
    0x75,
    0x55,
    0xe1,
    0x3d,
    0xa2,
    0x34,
    0x97,
    0x5e,
    0xd3,
    0x90,
    0xde,
    0xc3,
    0x82,
    0x69,
    0xaa,
    0x82,
    0xe4,
    0x21,
    0xef,
    0xd5,
    0xb1,
    0x5e,
    0xd6,
    0xa5,
    0xd4,
    0x0b,
    0xfe,
    0x7b,
    0xf0,
    0x72,
    0x0b,
    0x47,
    0x40,
    0xc5,
    0x7d,
    0xdd,
};

// A build number of the manifest: a JSON number truncated, a string of decimal digits, else 0.
qint64 manifestBuild(const QJsonValue &value)
{
    // Examples: 1234.9 gives 1234, "1234" gives 1234, "12a" gives 0, and a bool, null or missing
    // value gives 0.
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
        // A run too long for int fails toInt and counts as 0, e.g. "99999999999".
        const int value = it.next().captured(1).toInt(&ok, 10);
        parts.append(ok ? value : 0);
    }
    // Padding gives at least three parts, e.g. "2" becomes [2, 0, 0] and "" becomes [0, 0, 0].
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

ControllerServices ControllerServices::builtIn()
{
    ControllerServices built;
    // Fills the service endpoints and copies the key bytes into a QByteArray, the form
    // verifyRsaSha256 receives.
    built.updateManifest
        = QUrl(QStringLiteral("https://raw.githubusercontent.com/quorvane/tarrowind/main/latest.json"));
    built.releaseQuery
        = QUrl(QStringLiteral("https://api.github.com/repos/quorvane/tarrowind/releases/latest"));
    built.issuePage = QUrl(QStringLiteral("https://github.com/quorvane/tarrowind/issues/new"));
    built.feedbackRelay = QUrl(QStringLiteral("https://feedback.quorvane.net/v1/report"));
    built.releaseKeyBlob
        = QByteArray(reinterpret_cast<const char *>(kReleaseKeyBlob), sizeof kReleaseKeyBlob);
    return built;
}

ControllerServices ControllerServices::headlessBuiltIn()
{
    // Same endpoints as builtIn, but headless is set, which makes runDeferredStartup skip periodic
    // update checks, and no listening port is kept.
    ControllerServices built = builtIn();
    built.headless = true;
    built.listenPort.reset();
    return built;
}

QNetworkAccessManager *AppController::networkAccess()
{
    // Created on first use and parented to the controller, so it is deleted with it; both update
    // requests share this one manager.
    if (!networkManager)
        networkManager = new QNetworkAccessManager(this);
    return networkManager;
}

void AppController::checkForUpdates(bool silent)
{
    QNetworkRequest request = serviceRequest(services.updateManifest);
    // AlwaysNetwork bypasses the HTTP cache, so each check fetches the current manifest.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = networkAccess()->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, silent] { onManifestReply(reply, silent); });
}

void AppController::onManifestReply(QNetworkReply *reply, bool silent)
{
    // Scheduled at the top, so the reply is freed after return on every path below.
    reply->deleteLater();
    // Each early return below goes through this, so a failed check is reported unless it is
    // silent.
    const auto finish = [this, silent] {
        if (!silent)
            emit updateCheckFinished(false);
    };
    if (reply->error() != QNetworkReply::NoError)
        return finish();
    const QJsonObject manifest = QJsonDocument::fromJson(reply->readAll()).object();
    // "build" must exist even when "build_win" is the value actually used.
    if (!manifest.contains(QLatin1String("build")))
        return finish();

    // build_win is preferred when present; manifestBuild turns a bad value into 0.
    const qint64 build = manifestBuild(manifest.value(
        manifest.contains(QLatin1String("build_win")) ? QLatin1String("build_win") : QLatin1String("build")));
    const QString version = manifest.value(QLatin1String("version")).toString();
    const QString url = manifest.value(QLatin1String("url")).toString();
    const QString notes = manifest.value(QLatin1String("notes")).toString();
    const QString sha256 = manifest.value(QLatin1String("sha256")).toString().trimmed();
    const QString signature = manifest.value(QLatin1String("signature")).toString().trimmed();
    // The signed text joins the fields with colons, e.g. build 57, version "1.4", url U and hash H
    // give "57:1.4:U:H" in UTF-8; changing any field or their order makes verification fail.
    const QByteArray signedText
        = QStringLiteral("%1:%2:%3:%4").arg(QString::number(build), version, url, sha256).toUtf8();

    const QByteArray decoded = QByteArray::fromBase64(signature.toLatin1());
    // Checked in order: empty hash, empty signature, decoded length other than 256, then the RSA
    // verification itself.
    if (sha256.isEmpty() || signature.isEmpty() || decoded.size() != kSignatureSize
        || !qv::platform::verifyRsaSha256(services.releaseKeyBlob, signedText, decoded)) {
        qWarning() << "[Updater] Manifest signature verification FAILED. Rejecting update.";
        return finish();
    }
    // Set only after verification passes, and before the build comparison, so an up-to-date result
    // still leaves this hash stored.
    updateExpectedSha256 = sha256;

    // E.g. a manifest build of 120 against appBuild "120" is not newer: the pending note is
    // cleared and failure is reported; a non-numeric appBuild reads as 0.
    if (build <= appBuild().toLongLong()) {
        clearUpdatePending();
        return finish();
    }

    QNetworkRequest query = serviceRequest(services.releaseQuery);
    query.setRawHeader("Accept", "application/vnd.github+json");
    QNetworkReply *release = networkAccess()->get(query);
    connect(release, &QNetworkReply::finished, this,
        [=] { onReleaseReply(release, silent, version, url, notes, int(build)); });
}

void AppController::onReleaseReply(QNetworkReply *reply, bool silent, const QString &version,
    const QString &url, const QString &notes, int build)
{
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        const QJsonArray assets
            = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("assets")).toArray();
        for (const QJsonValue &asset : assets) {
            const QString name = asset.toObject().value(QLatin1String("name")).toString();
            // The match ignores case, and the first matching asset decides; the asset's own fields
            // are not used beyond its name.
            if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                continue;
            // Only the signed manifest's address is ever downloaded, never the asset's own.
            const QString label = version.isEmpty() ? QStringLiteral("New build") : version;
            // The pending note is written before the signals, so a handler that reads
            // updatePending already sees true.
            deferUpdate(label, build);
            emit updateAvailable(label, build, url, notes);
            if (!silent)
                emit updateCheckFinished(true);
            return;
        }
    }
    // Reached on a network error, on an empty asset list, or when no asset ends in .exe.
    if (!silent)
        emit updateCheckFinished(false);
}

void AppController::deferUpdate(const QString &version, int buildNum)
{
    QSettings settings;
    settings.setValue(QStringLiteral("update/pendingVersion"), version);
    // A build of 0 or below writes no build key and leaves any earlier pendingBuild in place.
    if (buildNum > 0)
        settings.setValue(QStringLiteral("update/pendingBuild"), buildNum);
    emit updatePendingChanged();
}

void AppController::clearUpdatePending()
{
    QSettings settings;
    bool removed = false;
    // The signal fires only when at least one key was present, so clearing with nothing pending
    // stays quiet.
    for (const QString &key :
        { QStringLiteral("update/pendingVersion"), QStringLiteral("update/pendingBuild") }) {
        if (settings.contains(key)) {
            settings.remove(key);
            removed = true;
        }
    }
    if (removed)
        emit updatePendingChanged();
}

bool AppController::updatePending() const
{
    // Only the version key counts; a stored build alone does not make an update pending.
    return !QSettings().value(QStringLiteral("update/pendingVersion")).toString().isEmpty();
}

void AppController::clearUpdatePendingIfUpToDate()
{
    const QSettings settings;
    // The build key takes precedence and the version is compared only without it, e.g.
    // pendingBuild 130 against appBuild 125 keeps the note, as does pending "2.1" against "2.0.5";
    // with neither key there is nothing to clear.
    if (settings.contains(QStringLiteral("update/pendingBuild"))) {
        if (settings.value(QStringLiteral("update/pendingBuild")).toLongLong() > appBuild().toLongLong())
            return;
    } else if (settings.contains(QStringLiteral("update/pendingVersion"))) {
        if (qvIsNewer(settings.value(QStringLiteral("update/pendingVersion")).toString(), appVersion()))
            return;
    } else {
        return;
    }
    // When the pending update is no longer newer, the note, the restart flag and the update file
    // are all cleared together.
    clearUpdatePending();
    setUpdateRestartPending(false);
    discardUpdateFile();
}

void AppController::openExternalUrl(const QString &url)
{
    if (url.isEmpty())
        return;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    // Only http and https reach the desktop; any other scheme, or none, is logged and dropped,
    // while an empty string returns earlier without a log line.
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qWarning().noquote() << "[AppController] Blocked non-HTTPS update URL:" << url;
        return;
    }
    desktop->openUrl(parsed);
}
