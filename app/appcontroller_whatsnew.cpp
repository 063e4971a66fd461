#include "appcontroller.h"

#include <QSettings>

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

QString seenKey(const QString &feature)
{
    return QStringLiteral("whatsnew/seen/") + feature;
}

} // namespace

void AppController::initWhatsNew()
{
    QSettings settings;
    const quint64 current = appBuild().toULongLong();
    const quint64 last = settings.value(QStringLiteral("meta/lastRunBuild"), 0).toULongLong();
    m_newFeatures.clear();
    for (const FeatureBuild &feature : kFeatureBuilds) {
        const QString key = QLatin1String(feature.key);
        if (last < feature.build && feature.build <= current && !settings.value(seenKey(key), false).toBool())
            m_newFeatures.append(key);
    }
    // Badges show during the first run of a build only, opened or not.
    if (current != 0)
        settings.setValue(QStringLiteral("meta/lastRunBuild"), current);
    emit newFeaturesChanged();
}

void AppController::markFeatureSeen(const QString &key)
{
    QSettings().setValue(seenKey(key), true);
    if (m_newFeatures.removeAll(key) > 0)
        emit newFeaturesChanged();
}
