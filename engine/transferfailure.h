#pragma once

#include <QString>

#include <curl/curl.h>

// Why a transfer that ended with `result` can never succeed however often it is retried, in
// words that name the cause: a link or redirect to something other than http or https, a
// malformed address, a redirect loop, or a server whose certificate cannot be verified. Empty
// when a retry may help. `verifyResult` is libcurl's certificate verification result
// (CURLINFO_SSL_VERIFYRESULT) and `detail` the text of its error buffer (may be empty).
QString permanentTransferFailure(CURLcode result, long verifyResult, const char *detail);
