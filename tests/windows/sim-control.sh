#!/bin/sh
# Starts or stops tessaro-sim-control for the Windows tests (a CTest fixture). The server runs
# in a session of its own with its output in a log, so it holds none of CTest's pipes.
#   sim-control.sh start|stop SERVER PORT_FILE WINE_PREFIX
set -eu
action=$1 server=$2 port_file=$3 prefix=$4
pid_file=$port_file.pid

stop() {
    if [ -f "$pid_file" ]; then
        pid=$(cat "$pid_file")
        if kill "$pid" 2>/dev/null; then
            tries=0
            while kill -0 "$pid" 2>/dev/null && [ $tries -lt 50 ]; do
                sleep 0.1
                tries=$((tries + 1))
            done
        fi
        rm -f "$pid_file"
    fi
    rm -f "$port_file"
}

case "$action" in
start)
    stop # a server left behind by an interrupted run
    setsid "$server" --port-file "$port_file" --wine-prefix "$prefix" \
        >"$port_file.log" 2>&1 </dev/null &
    echo $! >"$pid_file"
    tries=0
    until [ -s "$port_file" ]; do
        if [ $tries -ge 100 ] || ! kill -0 "$(cat "$pid_file")" 2>/dev/null; then
            cat "$port_file.log"
            echo "tessaro-sim-control did not start" >&2
            exit 1
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    echo "tessaro-sim-control listens on 127.0.0.1:$(cat "$port_file")"
    ;;
stop)
    stop
    ;;
*)
    echo "usage: sim-control.sh start|stop SERVER PORT_FILE WINE_PREFIX" >&2
    exit 2
    ;;
esac
