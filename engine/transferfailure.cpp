#include "transferfailure.h"

#include <QCoreApplication>

namespace {

// OpenSSL's verification results: 0 is a verified peer, 1 what libcurl reports when no
// verification took place (a handshake that broke off before it); anything else names a
// certificate that was checked and refused.
constexpr long kVerifiedOk = 0;
constexpr long kNotVerified = 1;

QString tr(const char *text)
{
    return QCoreApplication::translate("DownloadEngine", text);
}

} // namespace

QString permanentTransferFailure(CURLcode result, long verifyResult, const char *detail)
{
    const QString why = detail && *detail ? QString::fromUtf8(detail).trimmed()
                                          : QString::fromLocal8Bit(curl_easy_strerror(result));
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return tr(
            "Only http and https links can be downloaded; this link or a redirect leads elsewhere (%1).")
            .arg(why);
    case CURLE_URL_MALFORMAT:
        return tr("The link, or an address the server redirected to, is malformed (%1).").arg(why);
    case CURLE_TOO_MANY_REDIRECTS:
        return tr("Too many redirects: the server redirected more than 10 times.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        break;
    case CURLE_SSL_CONNECT_ERROR:
        if (verifyResult == kVerifiedOk || verifyResult == kNotVerified)
            return QString();
        break;
    case CURLE_SSL_CACERT_BADFILE:
        return tr(
            "The system's trusted certificates cannot be read, so no secure connection can be verified (%1).")
            .arg(why);
    default:
        return QString();
    }
    return tr("The server's certificate is not trusted, so its identity cannot be verified (%1).").arg(why);
}
