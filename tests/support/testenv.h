#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtTest/QtTest>

namespace qv::test {

// Points HOME and every XDG folder at a fresh private folder for the life of the test
// program, so no test reads or writes the user's real settings, data or runtime files.
// Children started by a test inherit the same sandbox.
class IsolatedEnvironment
{
public:
    IsolatedEnvironment();
    ~IsolatedEnvironment();
    IsolatedEnvironment(const IsolatedEnvironment &) = delete;
    IsolatedEnvironment &operator=(const IsolatedEnvironment &) = delete;

    static QString root();

private:
    QString m_root;
};

// Organisation and application names as the program sets them, so standard paths match. Also
// confines the program's Qt network requests to loopback addresses (others fail at once).
void setApplicationIdentity();

// The application-data folder of the sandbox (created), and a way to empty it between cases.
QString appDataDir();
// An empty folder `name` in the folder `group` of the application-data folder (emptied when it
// exists); characters other than letters and digits in `name` become "-".
QString freshDir(const QString &group, const QString &name);
void wipeAppData();

// Reads a file whole; empty on failure.
QByteArray readAll(const QString &path);
bool writeAll(const QString &path, const QByteArray &data);

// The bytes a download's side file ("….part.meta") records as safely on disk, summed over its
// segments; 0 when the file is missing or unreadable.
qint64 recordedBytes(const QString &sideFile);

} // namespace qv::test

#define QV_TEST_MAIN_IMPL(AppClass, TestObject)                                                              \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        qv::test::IsolatedEnvironment qvTestEnvironment;                                                     \
        AppClass app(argc, argv);                                                                            \
        qv::test::setApplicationIdentity();                                                                  \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define QV_TEST_MAIN(TestObject) QV_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// Programs of the window layers get a QApplication; the core layers link no Widgets.
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define QV_TEST_GUI_MAIN(TestObject) QV_TEST_MAIN_IMPL(QApplication, TestObject)
#endif
