#!/bin/sh
# The throwaway PostgreSQL cluster of one test run.
#   test_cluster.sh start DIR           a fresh cluster in DIR, its socket in DIR/socket
#   test_cluster.sh start-private LINK  a fresh cluster in a new temporary folder of its own,
#                                       LINK a symbolic link to it
#   test_cluster.sh stop DIR            stops it and removes DIR (a LINK with its folder)
#   test_cluster.sh halt DIR            stops it and keeps DIR (benchmarks keep a loaded cluster)
#   test_cluster.sh resume DIR          starts a halted cluster again
# initdb refuses root, so as root the cluster belongs to nobody, who must
# reach its folder: a test run's lies outside the checkout, which may be in a
# folder nobody cannot enter (any clone under /root).
set -eu
action=$1
dir=$2
case $dir in
  /*) ;;
  *) dir=$(pwd)/$dir ;;
esac
# nobody may not enter the folder the tests run in either.
cd /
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

make_cluster() {
  mkdir -p "$dir/socket"
  if [ "$(id -u)" = 0 ]; then chown -R nobody:nogroup "$dir"; fi
  if ! as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C --no-sync \
      >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log"
    exit 1
  fi
  run_cluster
}

# Stops the cluster at $dir and removes it; a link goes with the folder it
# names, so a run that never stopped leaves nothing behind the next one.
discard() {
  if [ -L "$dir" ]; then
    link=$dir
    dir=$(readlink "$link")
    stop_cluster
    rm -rf "$dir"
    rm -f "$link"
    dir=$link
  else
    stop_cluster
    rm -rf "$dir"
  fi
}

case $action in
  start)
    discard
    make_cluster
    ;;
  start-private)
    discard
    link=$dir
    mkdir -p "$(dirname "$link")"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/carvelo-test-cluster.XXXXXX")
    ln -s "$dir" "$link"
    make_cluster
    ;;
  stop)
    discard
    ;;
  halt)
    if [ -L "$dir" ]; then dir=$(readlink "$dir"); fi
    stop_cluster fast
    ;;
  resume)
    if [ -L "$dir" ]; then dir=$(readlink "$dir"); fi
    stop_cluster
    run_cluster
    ;;
  *)
    echo "usage: $0 start|start-private|stop|halt|resume DIR" >&2
    exit 2
    ;;
esac
