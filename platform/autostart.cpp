/*
 * Reads, writes and removes XDG autostart desktop entries, using one path from autostartEntryPath.
 * Writing quotes the program for the Exec key, escapes the whole value for the desktop-entry
 * format, and saves through QSaveFile. A failed write therefore leaves any earlier file as it was.
 * Reading looks only inside the [Desktop Entry] group, for the Exec and Hidden keys.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace qv::platform {

namespace {

// An argument of an Exec line in double quotes: inside the quotes the double quote, the backtick,
// the dollar sign and the backslash take a backslash; "%" is doubled because it starts a field code.
QString quotedExecArgument(const QString &argument)
{
    // Example: "/opt/a$b" becomes "/opt/a\$b" inside the quotes, and "50%" becomes "50%%".
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Every value of a desktop entry escapes backslashes and line breaks once more.
QString escapedValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

QString autostartEntryPath(const QString &name)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString autostartCommand(const QString &name)
{
    QFile file(autostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString command;
    bool inMainGroup = false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Lines are trimmed, so indented keys and group headers still match.
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header stops key matching until a [Desktop Entry] header appears
            // again.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // A later Exec line overrides an earlier one. Hidden=true returns empty as soon as it is
        // read.
        if (line.startsWith(QLatin1String("Exec=")))
            command = line.mid(5).trimmed();
        else if (line == QLatin1String("Hidden=true"))
            return {};
    }
    return command;
}

bool writeAutostartEntry(const QString &name, const QString &program, const QString &arguments)
{
    const QString path = autostartEntryPath(name);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QString exec = quotedExecArgument(program);
    // Arguments are appended as given, so the caller must already have quoted them for the Exec
    // line.
    if (!arguments.isEmpty())
        exec += QLatin1Char(' ') + arguments;
    const QString content = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=")
        + escapedValue(name) + QStringLiteral("\nExec=") + escapedValue(exec)
        + QStringLiteral("\nTerminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content.toUtf8());
    // commit replaces the entry only when every write succeeded; otherwise the earlier file stays.
    return file.commit();
}

bool removeAutostartEntry(const QString &name)
{
    const QString path = autostartEntryPath(name);
    // Also true when remove fails only because the file was never there.
    return QFile::remove(path) || !QFile::exists(path);
}

} // namespace qv::platform
