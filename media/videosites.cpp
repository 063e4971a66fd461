#include "videosites.h"

namespace qv::media {

bool hostIsOrUnder(const QString &host, const char *domain)
{
    const QLatin1String d(domain);
    return host == d || host.endsWith(QLatin1Char('.') + d);
}

} // namespace qv::media
