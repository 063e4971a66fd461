#pragma once

#include <QString>

#include <curl/curl.h>

namespace qv::transfer {

// A PEM file of certificate authorities that every transfer and probe trusts instead of the
// system's store. Only tests and the command-line tools set it (to trust an authority they made);
// the window never does, and nothing ever turns verification off. Empty: the system's store.
void setCaBundle(const QString &path);
QString caBundle();

// The options every HTTP(S) request of the program shares: http and https only, also on redirects
// (at most 10), HTTP/1.1, no signals, and a verified peer whose name matches.
void applyCommonOptions(CURL *handle, const char *url);

} // namespace qv::transfer
