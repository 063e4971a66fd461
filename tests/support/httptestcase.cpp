/*
 * Runs the shared setup for tests that use the test HTTP server, and performs single blocking GETs
 * with libcurl. Qt Test calls initTestCase once before the test functions, init before each one
 * and cleanupTestCase at the end. That order means libcurl is initialised whenever httpRequest
 * runs. httpRequest streams the body and header bytes through appendTo into the HttpResponse it
 * returns.
 */
#include "httptestcase.h"

#include <QtTest/QtTest>

namespace qv::test {

void HttpTestCase::initTestCase()
{
    // libcurl's global state must exist before httpRequest creates any easy handle, and it is
    // released only after the server has stopped.
    curl_global_init(CURL_GLOBAL_ALL);
    QVERIFY(server.start());
    QVERIFY(dir.isValid());
}

void HttpTestCase::cleanupTestCase()
{
    server.stop();
    curl_global_cleanup();
}

void HttpTestCase::init()
{
    server.clearLog();
}

namespace {

size_t appendTo(char *data, size_t size, size_t nmemb, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * nmemb));
    // Returning the full byte count accepts the chunk; any smaller value would make libcurl abort
    // the transfer.
    return size * nmemb;
}

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    QByteArray value;
    // A later matching line overwrites an earlier one, so after a redirect the final response's
    // value is the one returned.
    for (const QByteArray &line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            value = line.mid(colon + 1).trimmed();
    }
    return value;
}

HttpResponse httpRequest(const QString &url, const std::function<void(CURL *)> &prepare, long timeoutSec)
{
    HttpResponse r;
    CurlEasyPtr easy(curl_easy_init());
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &appendTo);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &appendTo);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &r.headers);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, timeoutSec);
    // The prepare hook runs after the defaults, so it can replace the URL, the timeout or even the
    // callbacks.
    if (prepare)
        prepare(easy.get());
    r.result = curl_easy_perform(easy.get());
    // When no response arrived, such as on a refused connection or a timeout, libcurl reports the
    // code as 0 and result holds the error.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

} // namespace qv::test
