#!/usr/bin/env bash
# Try the editor without a JD-Xi: the simulated unit and the editor on JACK.
# A JACK server that is already running (JACK, or PipeWire's JACK) is used, so
# the simulated unit's tone can be heard; otherwise a silent dummy server is
# started. What this script started stops when the window closes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sim_session.sh" "${1:-build}"
session_jack reuse
session_sim
session_log "the simulated JD-Xi is running; opening the editor"
"$SESSION_BUILD/synthdesk"
