# Where a user's install of KivVoice lives; read by install.sh and uninstall.sh. An XDG
# variable counts only when it holds an absolute path, as the program itself reads them.
: "${HOME:?HOME is not set}"
kiv_xdg() {
  local value=${!1:-}
  if [[ $value == /* ]]; then echo "$value"; else echo "$HOME/$2"; fi
}
kiv_prefix=$HOME/.local
kiv_manifest=$kiv_prefix/lib/kivvoice/install-manifest.txt
kiv_autostart_dir=$(kiv_xdg XDG_CONFIG_HOME .config)/autostart
kiv_autostart_entry=$kiv_autostart_dir/com.kivvoice.app.desktop

# The login entry starts the installed launcher.
kiv_write_autostart_entry() {
  cat >"$kiv_autostart_entry.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=KivVoice
Comment=Push-to-talk dictation
Exec=$kiv_prefix/bin/kivvoice
Icon=com.kivvoice.app
Terminal=false
X-GNOME-Autostart-enabled=true
ENTRY
  mv "$kiv_autostart_entry.tmp" "$kiv_autostart_entry"
}
