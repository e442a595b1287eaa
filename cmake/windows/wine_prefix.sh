#!/usr/bin/env bash
# wine_prefix.sh start|stop <prefix> <wine loader>
# start: creates the prefix when missing, starts a persistent wineserver and warms it with one
# program run, so the tests that follow each start in a fraction of a second.
# stop: ends the prefix's wineserver and with it every Wine process of the prefix.
# What Wine writes goes to <prefix>.log.
set -euo pipefail
action=$1
export WINEPREFIX=$2
loader=$3
export WINEDEBUG=-all
wineserver=$(dirname "$loader")/wineserver
[[ -x "$wineserver" ]] || wineserver=$(command -v wineserver)

# Wine's background processes (wineserver, services) live on after this script: none of them may
# keep CTest's output pipe open, or CTest waits for them until its time-out.
exec </dev/null >/dev/null 2>"${WINEPREFIX}.log"

case "$action" in
  start)
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      mkdir -p "$WINEPREFIX"
      # No Mono or Gecko installers: the tests need neither.
      WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot -i
      "$wineserver" -w
    fi
    "$wineserver" -p || true  # one may be running already (a run that was interrupted)
    "$loader" cmd /c exit
    ;;
  stop)
    "$wineserver" -k || true
    ;;
  *)
    echo "usage: $0 start|stop <prefix> <wine loader>" >&2
    exit 2
    ;;
esac
