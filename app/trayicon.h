#pragma once

#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the notification area: a click, a double click or a click on a
// balloon asks for the window, its menu offers "Show" and "Quit". Whether the desktop has a
// tray is decided once, when the object is built; without one the object does nothing.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject *parent = nullptr);
    // Tests decide whether a tray exists instead of asking the desktop.
    TrayIcon(bool trayAvailable, QObject *parent);
    ~TrayIcon() override;

    void showMessage(const QString &title, const QString &message);
    void setToolTip(const QString &text);

    // Null when the desktop had no tray.
    QSystemTrayIcon *systemTrayIcon() const { return tray; }
    QMenu *contextMenu() const { return menu; }

signals:
    void requestShow();
    void requestQuit();

private:
    QSystemTrayIcon *tray = nullptr;
    QMenu *menu = nullptr;
};
