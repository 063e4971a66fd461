#pragma once

#include <QString>

namespace qv::platform {

// Start-at-log-in entries of the desktop session: one XDG autostart file per entry name,
// "<name>.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart).

// The command an entry runs at log-in; empty when the entry is absent, has no command or is
// switched off in it ("Hidden=true").
QString autostartCommand(const QString &name);

// Writes (or replaces) the entry so that it runs `program` with `arguments` at log-in; the
// program path is quoted and escaped as the desktop-entry format asks. Returns false when the
// file cannot be written; an earlier entry then stays as it was.
bool writeAutostartEntry(const QString &name, const QString &program, const QString &arguments);

// Removes the entry; true when it is gone afterwards (also when it never existed).
bool removeAutostartEntry(const QString &name);

// The file of the entry.
QString autostartEntryPath(const QString &name);

} // namespace qv::platform
