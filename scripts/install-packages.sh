#!/usr/bin/env bash
# Installs the Debian packages Vexil builds and tests with. Only missing packages are installed, so a
# second run costs one dpkg query.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git clang-format patch
    juce-modules-source libcurl4-openssl-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libpng-dev libjpeg-dev
    libflac-dev libvorbis-dev libogg-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libcpp-httplib-dev nodejs
    libxml2-utils jq xvfb xauth xdotool chromium
    midicsv sox sndfile-programs clang
    jackd2 jalv lilv-utils lv2-dev sordi serdi ardour x11-apps netpbm python3
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

# Node.js from other sources carries its own npm; Debian's nodejs needs the npm package beside it.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
fi

[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
