#!/bin/sh
# Pictures of the window in docs/screenshots/ (English and Arabic, each look, the progress window,
# the Add Download window, the settings page, the crash prompt, the feedback form and the update
# window), taken under a virtual display from a sandboxed, seeded store.
# Run after a build (./test.sh or scripts/build.sh); needs xvfb-run (installed by the set-up).
set -eu
cd "$(dirname "$0")/.."
tool=build/tests/qv-screenshots
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
mkdir -p docs/screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1600x1000x24" "$tool" docs/screenshots
