#!/usr/bin/env bash
# Installs the Debian packages the project needs; quick when everything is already there.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ pkg-config git
  qt6-base-dev qt6-charts-dev libqcustomplot-dev libqcustomplot2.1-qt6
  firebird3.0-server-core firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  libpugixml-dev libpcap-dev libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev libfftw3-dev
  socat xvfb xauth x11-utils fonts-wqy-microhei imagemagick tshark iproute2 libcap2-bin python3 locales
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo 'wireshark-common wireshark-common/install-setuid boolean false' | debconf-set-selections
apt-get update -q
apt-get install -y -q "${missing[@]}"
