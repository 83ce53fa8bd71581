#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Only missing packages are
# installed, so a second run costs nothing and needs no network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build lld pkg-config git ca-certificates python3
  libicu-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev
  nodejs npm
  espeak-ng
  pulseaudio pulseaudio-utils libpulse-dev
  locales
  qt6-base-dev
  libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev xkb-data xvfb x11-xkb-utils
  libx11-dev libxi-dev libxtst-dev libxres-dev
  libatspi2.0-dev at-spi2-core dbus dbus-daemon libglib2.0-dev
  xauth fonts-dejavu-core fonts-noto-cjk
  openbox
  libsecret-1-dev gnome-keyring dbus
  gsettings-desktop-schemas
  libsystemd-dev
  libecal2.0-dev libedataserver1.2-dev evolution-data-server
  libgweather-4-dev libgweather-4-common
  sway wtype qt6-wayland grim foot zenity qtwayland5
  ibus libibus-1.0-dev ibus-gtk3 ibus-gtk4 python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 gir1.2-atspi-2.0
  desktop-file-utils appstream lintian dpkg-dev file
  dconf-gsettings-backend python3-gi gir1.2-gtk-3.0 gedit
  gnome-text-editor xterm firefox-esr chromium xclip
  xfce4-settings gnome-terminal kate thunderbird
  nautilus
  iproute2 util-linux
  gnome-shell mutter gnome-session-bin xwayland gnome-settings-daemon gnome-screenshot dbus-x11
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde kwrite konsole plasma-wayland-protocols
  libwayland-dev libwayland-bin wayland-protocols
)
# A script with needs of its own names them as arguments.
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm may come from outside Debian's packages (a Node.js install of its own); that serves too.
if command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
