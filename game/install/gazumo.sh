#!/bin/sh
# Starts the installed game in the player's own data folder, $XDG_DATA_HOME/gazumo (by default
# ~/.local/share/gazumo): the game writes its scores to save/ there and reads GAZUMO from there, so
# the installed pictures and sounds are linked into it. A GAZUMO folder or archive of the player's
# own in the data folder is left as it is and used instead.
set -e
here=$(dirname "$(readlink -f "$0")")
prefix=$(dirname "$here")
case "${XDG_DATA_HOME:-}" in
    /*) data="$XDG_DATA_HOME/gazumo" ;;
    *) data="${HOME:?neither XDG_DATA_HOME nor HOME is set}/.local/share/gazumo" ;;
esac
mkdir -p "$data/save"
archive="$prefix/share/gazumo/GAZUMO.ZQR"
if [ -L "$data/GAZUMO.ZQR" ] || { [ ! -e "$data/GAZUMO.ZQR" ] && [ ! -e "$data/GAZUMO" ]; }; then
    ln -sfn "$archive" "$data/GAZUMO.ZQR"
fi
cd "$data"
exec "$prefix/lib/gazumo/gazumo" "$@"
