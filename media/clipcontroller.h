#pragma once

#include <QObject>

// The clip tool (cutting a time range out of an online video), published to QML as "Clip".
// PLACEHOLDER(media): every operation of the clip tool; nothing here can be called yet, so nothing
// is logged.
class ClipController : public QObject
{
    Q_OBJECT
public:
    explicit ClipController(QObject *parent = nullptr);
};
