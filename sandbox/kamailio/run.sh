#!/bin/sh
# Starts the loopback registrar in the foreground with its own work folder.
# Usage: run.sh WORKDIR CADIR WSS_PORT SIP_PORT [extra kamailio arguments, e.g. -A SIPP_DST=...]
#   WORKDIR  a folder of its own (runtime files, pid file, user list)
#   CADIR    made by make-test-ca.sh (server.pem, server.key)
# Users: $KAMAILIO_USERS ("name:password ..."), by default the test users, each with the
# password "<name>-secret".
# $KAMAILIO_WATCH_PID: when that process ends (a test that crashed), this Kamailio is stopped too.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$1 ca=$2 wss=$3 sip=$4
shift 4
users=${KAMAILIO_USERS:-"alice bob carol dave erin conflict flaky spyagent"}
mkdir -p "$work/db" "$work/run"
printf '%s\n' 'id(int,auto) table_name(string) table_version(int) ' '0:subscriber:7' > "$work/db/version"
{
    echo 'id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) '
    i=1
    for entry in $users; do
        case $entry in
            *:*) user=${entry%%:*} pass=${entry#*:} ;;
            *) user=$entry pass=$entry-secret ;;
        esac
        # auth_db computes the hashes from the password column; the hash columns only must not be empty
        printf '%s:%s:%s:%s:%s:%s\n' "$i" "$user" "127.0.0.1" "$pass" x x
        i=$((i + 1))
    done
} > "$work/db/subscriber"
if [ -n "${KAMAILIO_WATCH_PID:-}" ]; then
    pidfile=$work/run/kamailio.pid
    # Detached twice, so the watcher is no child of Kamailio (which waits for its children). The
    # pid is read as soon as Kamailio writes it: a Kamailio whose shutdown hangs has removed the
    # file by the time the test is gone.
    ( (
        for _ in $(seq 1 100); do [ -s "$pidfile" ] && break; sleep 0.1; done
        [ -s "$pidfile" ] || exit 0
        pid=$(cat "$pidfile")
        while kill -0 "$KAMAILIO_WATCH_PID" 2>/dev/null; do sleep 1; done
        ours() { grep -q kamailio "/proc/$pid/cmdline" 2>/dev/null; }
        ours || exit 0
        kill "$pid" 2>/dev/null || exit 0
        # A Kamailio whose shutdown hangs (it can spin at full speed) is killed after 10 s, with
        # its workers.
        for _ in 1 2 3 4 5 6 7 8 9 10; do ours || exit 0; sleep 1; done
        pkill -9 -P "$pid" 2>/dev/null
        kill -9 "$pid" 2>/dev/null
    ) </dev/null >/dev/null 2>&1 & )
fi
exec kamailio -f "$here/kamailio.cfg" -w "$work" -Y "$work/run" -P "$work/run/kamailio.pid" \
    -m 64 -M 8 -DD -E -S \
    -A "DBURL=\"text://$work/db\"" -A "TLS_CERT=\"$ca/server.pem\"" -A "TLS_KEY=\"$ca/server.key\"" \
    -A "WSS_PORT=$wss" -A "SIP_PORT=$sip" "$@"
