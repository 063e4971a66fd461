/*
 * Holds one process-wide certificate-authority bundle path and applies the libcurl options shared
 * by every easy handle. setCaBundle and caBundle access the path under bundleMutex.
 * applyCommonOptions reads it under the same mutex, so a handle set up on any thread sees a whole
 * path.
 */
#include "transferoptions.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace qv::transfer {

namespace {

QMutex bundleMutex;
QByteArray bundlePath; // guarded by bundleMutex; read when a handle is set up, on any thread

} // namespace

void setCaBundle(const QString &path)
{
    QMutexLocker lock(&bundleMutex);
    // Stored in the local filename encoding libcurl expects; an empty path restores the default
    // store.
    bundlePath = QFile::encodeName(path);
}

QString caBundle()
{
    QMutexLocker lock(&bundleMutex);
    return QFile::decodeName(bundlePath);
}

void applyCommonOptions(CURL *handle, const char *url)
{
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    QMutexLocker lock(&bundleMutex);
    // An empty path sets no CURLOPT_CAINFO, leaving libcurl's default store.
    if (!bundlePath.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, bundlePath.constData()); // libcurl copies it
}

} // namespace qv::transfer
