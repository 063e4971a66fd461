#pragma once

#include "testhttpserver.h"

#include "engine/curlhandles.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace qv::test {

// Base of the test classes that talk to the test HTTP server: libcurl is initialised and the
// server runs for the whole program, its log is emptied before each test function, and a private
// folder holds the files the tests write.
class HttpTestCase : public QObject
{
    Q_OBJECT
protected:
    TestHttpServer server;
    QTemporaryDir dir;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
};

// One blocking libcurl request, for tests that look at a single exchange.
struct HttpResponse
{
    CURLcode result = CURLE_OK;
    long status = 0;
    QByteArray headers; // the raw header lines of every response received
    QByteArray body;

    // The value of the last header line of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// GETs `url` (the timeout in seconds); `prepare` may set further options on the handle first.
HttpResponse httpRequest(
    const QString &url, const std::function<void(CURL *)> &prepare = {}, long timeoutSec = 20);

} // namespace qv::test
