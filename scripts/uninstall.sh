#!/usr/bin/env bash
# Removes what scripts/install.sh installed for the current user, exactly the files and
# folders its manifest names. Settings, models and chat history stay unless --purge.
#
#   bash scripts/uninstall.sh [--autostart | --purge]
#
#   --autostart   only stop starting KivVoice at login (removes the autostart entry)
#   --purge       also delete KivVoice's settings, downloaded models and chat history, and the
#                 copy of its input-method helper in ~/Library/Input Methods; each is named
#                 before it goes
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/install-paths.sh"

purge=false
autostart_only=false
for argument in "$@"; do
  case $argument in
    --purge) purge=true ;;
    --autostart) autostart_only=true ;;
    -h | --help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "uninstall: unknown option $argument (see --help)" >&2; exit 64 ;;
  esac
done
if $purge && $autostart_only; then
  echo "uninstall: --autostart and --purge do not go together" >&2
  exit 64
fi

# Whether `folder/` is the folder `of` or one of its parents below the home folder.
folder_on_way_to() {
  local folder=${1%/} of=$2
  [[ $1 == */ && $folder == "$HOME"/* ]] || return 1
  [[ $of == "$folder" || $of == "$folder"/* ]]
}
# Only paths an install can have written are ever removed, whatever the manifest says.
ours() {
  local path=$1
  [[ $path != *"/../"* && $path != *"/.." ]] || return 1
  [[ $path == "$kiv_prefix"/* || $path == "$kiv_autostart_entry" ]] ||
    folder_on_way_to "$path" "$kiv_prefix" || folder_on_way_to "$path" "$kiv_autostart_dir"
}

# Removes folders, deepest first, each only once empty: anything put there since stays.
remove_folders() {
  local folder
  while IFS= read -r folder; do
    [[ -n $folder && -d $folder ]] || continue
    rmdir -- "$folder" 2>/dev/null || echo "uninstall: kept $folder, which holds files KivVoice did not install."
  done < <(printf '%s\n' "$@" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
}

if $autostart_only; then
  if [[ ! -e $kiv_manifest ]] || ! grep -qxF "$kiv_autostart_entry" "$kiv_manifest"; then
    echo "uninstall: KivVoice does not start at login; nothing to do."
    exit 0
  fi
  rm -f -- "$kiv_autostart_entry"
  # The folders the install made for the entry go with it, unless the program's files need them.
  kept=() folders=()
  while IFS= read -r path; do
    if [[ $path == "$kiv_autostart_entry" ]]; then
      continue
    elif folder_on_way_to "$path" "$kiv_autostart_dir" && ! folder_on_way_to "$path" "$kiv_prefix"; then
      folders+=("${path%/}")
    else
      kept+=("$path")
    fi
  done <"$kiv_manifest"
  remove_folders "${folders[@]}"
  printf '%s\n' "${kept[@]}" >"$kiv_manifest.tmp"
  mv "$kiv_manifest.tmp" "$kiv_manifest"
  echo "uninstall: KivVoice no longer starts at login."
  exit 0
fi

if [[ -e $kiv_manifest ]]; then
  folders=()
  while IFS= read -r path; do
    [[ -n $path ]] || continue
    if ! ours "$path"; then
      echo "uninstall: left alone, not a path KivVoice installs: $path" >&2
      continue
    fi
    if [[ $path == */ ]]; then
      folders+=("${path%/}")
    elif [[ -L $path || -f $path ]]; then
      rm -f -- "$path"
    fi
  done <"$kiv_manifest"
  remove_folders "${folders[@]}"
  # The input-method helper's login entry, written by Enable in Settings, names the helper of this
  # install: it goes with the install (an entry naming another copy stays).
  helper_entry=$kiv_autostart_dir/com.kivvoice.inputmethod.desktop
  if [[ -f $helper_entry ]] && grep -qF "Exec=\"$kiv_prefix/lib/kivvoice/" "$helper_entry"; then
    rm -f -- "$helper_entry"
    echo "uninstall: removed the input helper's login entry $helper_entry"
  fi
  echo "uninstall: KivVoice is removed from $kiv_prefix."
elif ! $purge; then
  echo "uninstall: KivVoice is not installed in $kiv_prefix (no $kiv_manifest)." >&2
  exit 1
fi

if $purge; then
  targets=(
    "$(kiv_xdg XDG_CONFIG_HOME .config)/KivVoice|settings"
    "$(kiv_xdg XDG_DATA_HOME .local/share)/KivVoice|downloaded models and chat history"
    "$HOME/Library/Input Methods/KivVoiceInputMethod.app|the input-method helper's installed copy"
  )
  for entry in "${targets[@]}"; do
    path=${entry%|*}
    if [[ -e $path || -L $path ]]; then
      echo "uninstall: deleting $path (${entry#*|})"
      rm -rf -- "$path"
    fi
  done
  echo "uninstall: the chat history's key stays in your keyring (service" \
    "app.kivvoice.conversation-encryption.v1, account local-history); remove it with your keyring" \
    "manager or: secret-tool clear service app.kivvoice.conversation-encryption.v1 account local-history"
fi
