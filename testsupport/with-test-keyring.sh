#!/usr/bin/env bash
# Runs a command against a Secret Service private to it, so that no user keyring is touched:
# a temporary HOME and XDG folders, a private D-Bus session bus (dbus-run-session) that
# activates nothing, and gnome-keyring-daemon serving only its secrets component, with a login
# keyring made and unlocked under a test password. With --without-keyring the bus has no
# Secret Service at all. The command sees KIV_TEST_KEYRING=unlocked or none; everything started
# here is ended by its process id, and the folder is removed.
#
#   with-test-keyring.sh [--without-keyring] -- command [arguments...]
set -euo pipefail

if [[ "${1:-}" == --inside ]]; then
  mode=$2
  shift 3  # --inside MODE --
  daemon=
  finish() {
    if [[ -n "$daemon" ]]; then
      kill "$daemon" 2>/dev/null || true
      wait "$daemon" 2>/dev/null || true
    fi
  }
  trap finish EXIT
  if [[ "$mode" == unlocked ]]; then
    printf '%s' kivvoice-test-password |
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$KIV_KEYRING_ROOT/daemon.log" 2>&1 &
    daemon=$!
    owned=false
    for _ in $(seq 200); do
      if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
        owned=true
        break
      fi
      kill -0 "$daemon" 2>/dev/null || break
      sleep 0.05
    done
    if [[ $owned != true ]]; then
      echo "with-test-keyring: gnome-keyring-daemon did not start:" >&2
      cat "$KIV_KEYRING_ROOT/daemon.log" >&2
      exit 1
    fi
  fi
  export KIV_TEST_KEYRING=$mode
  set +e
  "$@"
  status=$?
  set -e
  exit $status
fi

mode=unlocked
if [[ "${1:-}" == --without-keyring ]]; then
  mode=none
  shift
fi
[[ "${1:-}" == -- ]] && shift
if (($# == 0)); then
  echo "usage: $0 [--without-keyring] -- command [arguments...]" >&2
  exit 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/kiv-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 0700 "$root/home" "$root/data" "$root/config" "$root/cache" "$root/run"
# A session bus that lets everyone talk and own names but starts no service on demand, so
# only the daemon started here can answer as the Secret Service (and no prompter appears).
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export KIV_KEYRING_ROOT=$root HOME=$root/home XDG_DATA_HOME=$root/data XDG_CONFIG_HOME=$root/config \
  XDG_CACHE_HOME=$root/cache XDG_RUNTIME_DIR=$root/run GSETTINGS_BACKEND=memory
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
set +e
dbus-run-session --config-file="$root/bus.conf" -- bash "${BASH_SOURCE[0]}" --inside "$mode" -- "$@" \
  2> >(grep -v 'Failed to set fd limit' >&2)
status=$?
set -e
exit $status
