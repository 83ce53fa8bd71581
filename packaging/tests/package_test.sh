#!/usr/bin/env bash
# Builds the Debian package from a fresh clone of the repository's current commit with
# scripts/package.sh, then checks it: the files it lays out under /usr, every one root's, the
# runtime dependencies read from the linked libraries, the helper signed with the team and a
# hash that still holds, and no lintian error (its warnings are printed).
#
#   package_test.sh <repository> [folder to keep the clone in]
#
# Slow (a whole Release build), so the test command runs it only when configured with
# -DKIV_TEST_PACKAGE=ON.
set -euo pipefail
repository=$1
work=${2:-$(mktemp -d)}
clone=$work/src
fail() { echo "package_test: $*" >&2; exit 1; }

rm -rf "$clone"
git clone --quiet "$repository" "$clone"
deb=$(bash "$clone/scripts/package.sh" | tail -n 1)
[[ -f $deb ]] || fail "no package was built"
echo "package_test: $deb"

contents=$(dpkg-deb --contents "$deb")
app=./usr/lib/kivvoice/KivVoice.app/Contents
helper=$app/Helpers/KivVoiceInputMethod.app/Contents
for path in ./usr/bin/kivvoice ./usr/bin/kivvoice-key "$app/MacOS/KivVoice" "$app/MacOS/KivVoiceKey" "$app/Info.json" "$app/Resources/KivVoice.png" \
  "$app/Resources/WhisperModelCatalog.json" "$app/Resources/NativeASRCatalog.json" \
  "$app/Resources/Gemma4ModelDescriptor.json" "$helper/Info.json" "$helper/MacOS/KivVoiceInputMethod" \
  "$helper/MacOS/KivVoiceInputMethod.signature.v1.json" ./usr/share/applications/com.kivvoice.app.desktop \
  ./usr/share/icons/hicolor/256x256/apps/com.kivvoice.app.png ./usr/share/metainfo/com.kivvoice.app.metainfo.xml \
  ./usr/share/doc/kivvoice/copyright ./usr/share/doc/kivvoice/changelog.Debian.gz \
  ./usr/share/gnome-shell/extensions/kivvoice-overlay@kivvoice.com/metadata.json \
  ./usr/share/gnome-shell/extensions/kivvoice-overlay@kivvoice.com/extension.js \
  ./usr/share/gnome-shell/extensions/kivvoice-overlay@kivvoice.com/stylesheet.css; do
  grep -qF " $path" <<<"$contents" || fail "the package lacks $path"
done
grep -qF "./usr/bin/kivvoice -> ../lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoice" <<<"$contents" ||
  fail "the launcher is not the relative link"
grep -qF "./usr/bin/kivvoice-key -> ../lib/kivvoice/KivVoice.app/Contents/MacOS/KivVoiceKey" <<<"$contents" ||
  fail "the key sender's command is not the relative link"
if awk '{ print $2 }' <<<"$contents" | grep -vqx root/root; then fail "a file is not root's"; fi

# The overlay's extension names the GNOME Shell of Debian 12 and its own folder.
extension_dir=$work/extension
rm -rf "$extension_dir"
dpkg-deb --extract "$deb" "$extension_dir"
metadata=$extension_dir/usr/share/gnome-shell/extensions/kivvoice-overlay@kivvoice.com/metadata.json
python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); sys.exit(not (m["uuid"] == "kivvoice-overlay@kivvoice.com" and "43" in m["shell-version"]))' "$metadata" ||
  fail "the extension's metadata does not name its folder and GNOME Shell 43: $(cat "$metadata")"

depends=$(dpkg-deb --field "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libicu72 libssl3 libcurl4 libpulse0 libx11-6 libxi6 \
  libxtst6 libatspi2.0-0 libsecret-1-0 libsystemd0 qt6-wayland; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The helper as installed: its manifest names the team and the executable's SHA-256.
extracted=$work/extracted
rm -rf "$extracted"
dpkg-deb --extract "$deb" "$extracted"
manifest=$extracted/${helper#./}/MacOS/KivVoiceInputMethod.signature.v1.json
grep -q '"teamIdentifier":"KIVVOICE"' "$manifest" || fail "the helper carries no team: $(cat "$manifest")"
hash=$(sha256sum "$extracted/${helper#./}/MacOS/KivVoiceInputMethod" | cut -d' ' -f1)
grep -q "\"executableSHA256\":\"$hash\"" "$manifest" || fail "the helper's manifest does not match its executable"

report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
echo "$report"
if grep -q '^E:' <<<"$report"; then fail "lintian reports errors"; fi
echo "package_test: passed"
