#pragma once

#include <QObject>
#include <QStringList>

class Preferences;

// The "NEW" badges of features that arrived since the previous run: a feature is listed when
// the build that brought it lies after the build of the previous run and not after the running
// one, and the user has not opened it yet. Lives on the GUI thread.
class WhatsNew : public QObject
{
    Q_OBJECT

public:
    explicit WhatsNew(Preferences &prefs, QObject *parent = nullptr);

    // Lists the new features and records the running build as the last run's.
    void init();
    // The listed features' keys, in the order of the badge table.
    QStringList features() const { return m_features; }
    // Records that the feature was opened (any key, listed or not) and takes its badge away.
    void markSeen(const QString &key);

signals:
    void featuresChanged();

private:
    Preferences &m_prefs;
    QStringList m_features;
};
