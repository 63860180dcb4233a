#!/usr/bin/env bash
# Runs one Windows program under Wine, as ctest's emulator for the cross
# build: wine-run.sh PROGRAM.exe [ARGS...]
#
# It runs in the Wine prefix that WINEPREFIX names and never in the user's
# own ~/.wine: without WINEPREFIX it refuses.  A run that does not end
# within KESTRA_WINE_TIMEOUT seconds (default 300) is stopped and fails.
set -uo pipefail

if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ]; then
    echo "wine-run.sh: WINEPREFIX names no prepared Wine prefix; run scripts/test-windows.sh" >&2
    exit 2
fi
export WINEDEBUG=-all
exec timeout -k 5 "${KESTRA_WINE_TIMEOUT:-300}" wine "$@"
