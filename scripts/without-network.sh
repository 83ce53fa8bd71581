#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only interface is loopback, so that
# nothing it starts can reach an outside address: the tests' servers (HTTPS, D-Bus, X, the
# sound server) all listen on loopback or on sockets in the file system, which work as before.
# KIV_NETWORK_GUARD=on tells the guard's own test that it must find itself refused.
#   bash scripts/without-network.sh ctest --test-dir build ...
set -euo pipefail
if (($# == 0)); then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi
inside='ip link set lo up && exec "$@"'
# Where this machine allows no new namespace at all (a container without the right), the
# command runs with the machine's network, said loudly, rather than not at all; the guard's own
# test then skips.
if ! unshare --net true 2>/dev/null && ! unshare --map-root-user --net true 2>/dev/null; then
  echo "without-network: no network namespace can be made here; running with the machine's network" >&2
  exec "$@"
fi
if [[ $(id -u) == 0 ]]; then
  exec env KIV_NETWORK_GUARD=on unshare --net -- bash -c "$inside" bash "$@"
fi
# Not root: a user namespace owns the new network one; loopback is set up as its root, and the
# command runs again as this user. Root's files show as nobody's there, so the tests that need
# root's entries, skipped without root anyway, stay skipped.
uid=$(id -u)
gid=$(id -g)
exec env KIV_NETWORK_GUARD=on unshare --map-root-user --net -- bash -c \
  "ip link set lo up && exec unshare --map-user=$uid --map-group=$gid -- \"\$@\"" bash "$@"
