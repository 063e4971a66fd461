#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

// A stand-in for the controller in QML tests: the properties and signals the window's QML binds
// to, and invokables that record each call (name and arguments) in `calls` instead of acting.
// Tests emit its signals to drive the window and read `calls` to see what it asked. Grow it as
// the window uses more of the controller.
class MockController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString language MEMBER language NOTIFY languageChanged)
    Q_PROPERTY(bool closeToTray MEMBER closeToTray NOTIFY closeToTrayChanged)
    Q_PROPERTY(bool trayAvailable MEMBER trayAvailable CONSTANT)
    Q_PROPERTY(bool startHidden MEMBER startHidden CONSTANT)
    Q_PROPERTY(QString appVersion MEMBER appVersion CONSTANT)
    Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

public:
    explicit MockController(QObject *parent = nullptr);

    QVariantList calls() const { return m_calls; }

    Q_INVOKABLE void clearCalls();
    Q_INVOKABLE QString trans(const QString &key) const { return key; }

    QString language = QStringLiteral("en");
    bool closeToTray = true;
    bool trayAvailable = true;
    bool startHidden = false;
    QString appVersion = QStringLiteral("0.0.0-test");

signals:
    void languageChanged();
    void closeToTrayChanged();
    void callsChanged();
    void showRequested();

protected:
    // Records one call: {"name": name, "args": args}.
    void record(const QString &name, const QVariantList &args = {});

private:
    QVariantList m_calls;
};
