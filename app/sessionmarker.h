#pragma once

#include <QString>

// The crash marker: "session.lock" in the application-data folder exists while a run is in
// progress, so the next start can tell that the previous run did not end normally. Every way
// out of the program removes it: a normal quit, and SIGTERM or SIGINT.

QString sessionMarkerPath();

// Remembers `path` for the signal handler (in a fixed buffer: nothing is allocated in signal
// context) and installs qvCleanExitSignal for SIGTERM and SIGINT. Call once, at start-up.
void armSessionMarkerCleanup(const QString &path);

// Removes the marker armed above, if any.
void removeSessionMarker();

// The handler of SIGTERM and SIGINT: removes the marker and ends the process with the
// signal's default action. Only async-signal-safe calls.
extern "C" void qvCleanExitSignal(int signalNumber);
