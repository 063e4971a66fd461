#pragma once

#include <QString>

namespace qv::media {

// True when `host` is `domain` or one of its subdomains ("m.youtube.com" is under "youtube.com",
// "notyoutube.com" is not). `host` is expected lower-case, as QUrl gives it.
bool hostIsOrUnder(const QString &host, const char *domain);

} // namespace qv::media
