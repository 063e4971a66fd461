#pragma once

#include <QObject>

// The clip tool (cutting a time range out of an online video), published to QML as "Clip".
// Its operations arrive with the clip feature.
class ClipController : public QObject
{
    Q_OBJECT
public:
    explicit ClipController(QObject *parent = nullptr);
};
