#include "mockcontroller.h"

#include <QVariantMap>

MockController::MockController(QObject *parent)
    : QObject(parent)
{
}

void MockController::clearCalls()
{
    m_calls.clear();
    emit callsChanged();
}

void MockController::record(const QString &name, const QVariantList &args)
{
    m_calls.append(QVariantMap { { QStringLiteral("name"), name }, { QStringLiteral("args"), args } });
    emit callsChanged();
}
