#!/usr/bin/env bash
# Installs KivVoice for the current user into ~/.local: builds only the program and its
# input-method helper, installs them with `cmake --install`, and writes the install manifest
# that scripts/uninstall.sh removes by.
#
#   bash scripts/install.sh [--autostart]
#
#   --autostart   also start KivVoice at login (an XDG autostart entry for the installed launcher)
#
#   KIV_BUILD_DIR   the build folder (default: build/ of this clone; configured when missing)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/install-paths.sh"

autostart=false
for argument in "$@"; do
  case $argument in
    --autostart) autostart=true ;;
    -h | --help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install: unknown option $argument (see --help)" >&2; exit 64 ;;
  esac
done

build=${KIV_BUILD_DIR:-$root/build}
if [[ ! -f $build/CMakeCache.txt ]]; then
  bash "$root/scripts/setup.sh"
  deps_prefix=$(bash "$root/scripts/deps.sh")
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KIV_BUILD_TYPE:-RelWithDebInfo} \
    "-DCMAKE_PREFIX_PATH=$deps_prefix"
fi
cmake --build "$build" -j "${KIV_JOBS:-$(nproc)}" --target KivVoice KivVoiceInputMethod

if [[ -e $kiv_manifest ]]; then
  echo "install: KivVoice is already installed in $kiv_prefix; it is replaced."
  # Starting at login stays as it was.
  if grep -qxF "$kiv_autostart_entry" "$kiv_manifest"; then autostart=true; fi
  bash "$root/scripts/uninstall.sh" >/dev/null
fi

# The folders the install makes are named in the manifest too, so that uninstalling removes
# them and nothing else: a first install into an empty folder shows which they are.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$kiv_prefix" >/dev/null
made_folders=()
# A folder that does not exist yet, and each of its missing parents.
note_missing_folders() {
  local folder=$1
  while [[ ! -e $folder && $folder != / ]]; do
    made_folders+=("$folder/")
    folder=$(dirname "$folder")
  done
}
note_missing_folders "$kiv_prefix"
while IFS= read -r -d '' folder; do
  target=${folder#"$stage"}
  [[ -e $target ]] || made_folders+=("$target/")
done < <(find "$stage$kiv_prefix" -mindepth 1 -type d -print0 | sort -z)

cmake --install "$build" --prefix "$kiv_prefix"
files=()
mapfile -t files <"$build/install_manifest.txt"

if $autostart; then
  note_missing_folders "$kiv_autostart_dir"
  mkdir -p "$kiv_autostart_dir"
  kiv_write_autostart_entry
  files+=("$kiv_autostart_entry")
  echo "install: KivVoice starts at login ($kiv_autostart_entry)."
fi

manifest_lines=("${made_folders[@]}" "${files[@]}" "$kiv_manifest")
printf '%s\n' "${manifest_lines[@]}" >"$kiv_manifest.tmp"
mv "$kiv_manifest.tmp" "$kiv_manifest"
echo "install: KivVoice is installed; start it from the menu or with $kiv_prefix/bin/kivvoice."
echo "install: the installed files are listed in $kiv_manifest."
