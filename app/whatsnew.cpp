#include "whatsnew.h"

#include "app/appbuild.h"
#include "app/preferences.h"

namespace {

struct FeatureBuild
{
    const char *key;
    quint64 build;
};

// Each badged feature and the build that brought it, in the order the badges are listed.
const FeatureBuild kFeatureBuilds[] = {
    { "clip", 2026070310ULL },
    { "torrent-queue", 2026070310ULL },
    { "stop-schedule", 2026070310ULL },
};

} // namespace

WhatsNew::WhatsNew(Preferences &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
}

void WhatsNew::init()
{
    const quint64 current = appBuildNumber().toULongLong();
    const quint64 last = m_prefs.value(Preferences::LastRunBuild).toULongLong();
    m_features.clear();
    for (const FeatureBuild &feature : kFeatureBuilds) {
        const QString key = QLatin1String(feature.key);
        if (last < feature.build && feature.build <= current && !m_prefs.featureSeen(key))
            m_features.append(key);
    }
    // Badges show during the first run of a build only, opened or not.
    if (current != 0)
        m_prefs.set(Preferences::LastRunBuild, current);
    emit featuresChanged();
}

void WhatsNew::markSeen(const QString &key)
{
    m_prefs.setFeatureSeen(key);
    if (m_features.removeAll(key) > 0)
        emit featuresChanged();
}
