#!/usr/bin/env bash
# Installs the Debian packages the build needs, and any named as arguments,
# only when one is missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache lld
  qt6-base-dev qt6-pdf-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # pdftotext and pdftoppm: the tests read generated invoices back.
  poppler-utils
  # make test checks the layout of the sources with Debian's clang-format.
  clang-format
  # The hosted sync service: Beast and Asio (header-only), libpq, and the
  # PostgreSQL server its private cluster and the tests run.
  libboost1.74-dev libpq-dev postgresql-15
  # The hosted mode keeps its tokens in the system keychain.
  qtkeychain-qt6-dev
  # The Windows host: cross-built with mingw-w64, tested under Wine on a
  # virtual X server (wine and wine64 come with their recommends, see below).
  g++-mingw-w64-x86-64-posix xvfb wine64 wine
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# Without its recommends wine64 lacks the `wine` wrapper and the X client
# libraries its X11 driver loads.
with_recommends=(wine64 wine)
plain=()
recommended=()
for p in "${missing[@]}"; do
  if [[ " ${with_recommends[*]} " == *" $p "* ]]; then recommended+=("$p"); else plain+=("$p"); fi
done
[ ${#plain[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${plain[@]}"
[ ${#recommended[@]} -eq 0 ] || "${sudo_cmd[@]}" apt-get install -y -qq "${recommended[@]}"
