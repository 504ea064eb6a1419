#!/usr/bin/env bash
# Builds the LV2 and VST3 plug-ins and installs them for the current user: ~/.lv2/Vexil.lv2 and
# ~/.vst3/Vexil.vst3. An installed older version is replaced whole; hosts pick the new one up at their
# next plug-in scan.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake --build "$build_dir" --target Vexil_LV2 Vexil_VST3

artefacts="$build_dir/plugin/Vexil_artefacts/Release"
install_bundle() { # bundle destination-folder
    local name
    name=$(basename "$1")
    mkdir -p "$2"
    # Copied beside the old bundle first, so a failed copy leaves the installed version as it was.
    rm -rf "$2/.$name.new"
    cp -r "$1" "$2/.$name.new"
    rm -rf "$2/$name"
    mv "$2/.$name.new" "$2/$name"
    echo "Installed $2/$name"
}
install_bundle "$artefacts/LV2/Vexil.lv2" "$HOME/.lv2"
install_bundle "$artefacts/VST3/Vexil.vst3" "$HOME/.vst3"
