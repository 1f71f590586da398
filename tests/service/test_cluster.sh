#!/bin/sh
# The throwaway PostgreSQL cluster of one test run.
#   test_cluster.sh start DIR   a fresh cluster in DIR, its socket in DIR/socket
#   test_cluster.sh stop DIR    stops it and removes DIR
#   test_cluster.sh halt DIR    stops it and keeps DIR (benchmarks keep a loaded cluster)
#   test_cluster.sh resume DIR  starts a halted cluster again
# initdb refuses root, so as root the cluster belongs to nobody.
set -eu
action=$1
dir=$2
bindir=$(pg_config --bindir)

as_owner() {
  if [ "$(id -u)" = 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

stop_cluster() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m "${1:-immediate}" -w stop >/dev/null || true
  fi
}

run_cluster() {
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-k '$dir/socket' -c listen_addresses='' -c fsync=off" start
}

case $action in
  start)
    stop_cluster
    rm -rf "$dir"
    mkdir -p "$dir/socket"
    if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$dir"; fi
    if ! as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
        >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log"
      exit 1
    fi
    run_cluster
    ;;
  stop)
    stop_cluster
    rm -rf "$dir"
    ;;
  halt)
    stop_cluster fast
    ;;
  resume)
    stop_cluster
    run_cluster
    ;;
  *)
    echo "usage: $0 start|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
