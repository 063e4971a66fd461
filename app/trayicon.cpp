/*
 * Builds the tray icon, its two-entry menu and all signal wiring once in the constructor, and only
 * when a tray is available. Every later call checks tray for null, so without a tray the object
 * stays inert. Icon and menu are freed by hand in the destructor.
 */
#include "trayicon.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// Drawn when the packaged icon cannot be loaded: a blue rounded square with a white arrow
// pointing down.
QIcon fallbackIcon()
{
    // Filled transparent so the corners outside the rounded square stay see-through.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#3B82F6")));
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6, Qt::AbsoluteSize);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // The shaft runs from y 9 to 21; the two heads meet at (16, 23).
    painter.drawLine(16, 9, 16, 21);
    painter.drawLine(10, 17, 16, 23);
    painter.drawLine(22, 17, 16, 23);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : TrayIcon(QSystemTrayIcon::isSystemTrayAvailable(), parent)
{
}

TrayIcon::TrayIcon(bool trayAvailable, QObject *parent)
    : QObject(parent)
{
    if (!trayAvailable)
        return;

    tray = new QSystemTrayIcon(this);
    // Null when the resource is not compiled in.
    QIcon icon(QStringLiteral(":/resources/appicon.png"));
    if (icon.isNull())
        icon = fallbackIcon();
    tray->setIcon(icon);
    tray->setToolTip(QStringLiteral("Tarrowind"));

    // Fixed texts: the tray menu is not translated.
    menu = new QMenu();
    QAction *show = menu->addAction(QStringLiteral("Show"));
    menu->addSeparator();
    QAction *quit = menu->addAction(QStringLiteral("Quit"));
    // setContextMenu does not take ownership and the menu has no parent, so the destructor must
    // delete it.
    tray->setContextMenu(menu);

    connect(show, &QAction::triggered, this, &TrayIcon::requestShow);
    connect(quit, &QAction::triggered, this, &TrayIcon::requestQuit);
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a single click; the context click is left to open the menu.
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            emit requestShow();
    });
    connect(tray, &QSystemTrayIcon::messageClicked, this, &TrayIcon::requestShow);

    tray->show();
}

TrayIcon::~TrayIcon()
{
    // The icon goes first, so it never refers to a menu that is already gone.
    delete tray;
    delete menu;
}

void TrayIcon::showMessage(const QString &title, const QString &message)
{
    // 4000 is the display time in milliseconds.
    if (tray)
        tray->showMessage(title, message, QSystemTrayIcon::Information, 4000);
}

void TrayIcon::setToolTip(const QString &text)
{
    if (tray)
        tray->setToolTip(text);
}
