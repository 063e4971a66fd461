#pragma once

#include <QString>
#include <QStringList>

// Start-up check that the C++ runtime libraries the program was built against are loaded once
// and not from a foreign toolchain tree. A second copy of one of them in the process (pulled in
// by a plug-in or a preloaded library) makes threads crash in ways that are hard to trace.

// What the user is told about the first problem found; empty when the libraries are fine.
struct RuntimeConflict
{
    QString caption;
    QString text;

    bool found() const { return !text.isEmpty(); }
};

// The decision over the paths of every file loaded into the process (any order, other files
// ignored): the libraries are examined in turn, and the first problem ends the check.
RuntimeConflict findRuntimeConflict(const QStringList &loadedPaths);

// Runs the check on this process and tells the user about a problem: in a message box when a
// widget application exists, otherwise on standard error. Returns false when the program must
// end. Needs no application object.
bool verifySingleRuntimeEnvironment();
