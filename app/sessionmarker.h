#pragma once

#include <QString>

// The crash marker: "session.lock" in the application-data folder exists while a run is in
// progress, so the next start can tell that the previous run did not end normally. Every
// normal way out of the program removes it, and so do SIGTERM and SIGINT.

QString sessionMarkerPath();

// Remembers `path` for the signal handler (in a fixed buffer: nothing is allocated in signal
// context) and turns SIGTERM and SIGINT into the ordinary quit of the application, the same as
// the tray's Quit: the quit handler and the destructors run and remove the marker. A second
// signal, or a shut-down still running after `shutdownDeadlineSeconds`, ends the process
// through qvCleanExitSignal. Call once, at start-up, with the application object in place.
void armSessionMarkerCleanup(const QString &path, unsigned shutdownDeadlineSeconds = 10);

// Removes the marker armed above, if any.
void removeSessionMarker();

// The last resort for SIGTERM and SIGINT: removes the marker and ends the process with the
// signal's default action. Only async-signal-safe calls.
extern "C" void qvCleanExitSignal(int signalNumber);
