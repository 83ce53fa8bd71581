#!/bin/sh
# Runs a test program as the unprivileged user nobody when started as root, as CI does: the
# Wayland compositor of the desktop tests refuses to run as root, and every server of the test
# must belong to the same user as the programs that talk to them. Anyone else runs it as is.
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
# Folders of root's build tree that the test writes (KIV_UNPRIVILEGED_FOLDERS, separated by
# spaces) are made and given to nobody first.
for folder in $KIV_UNPRIVILEGED_FOLDERS; do
  mkdir -p "$folder" && chown nobody:nogroup "$folder" || exit 1
done
exec setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent "$@"
