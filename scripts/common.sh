# Shared by scripts/run and scripts/test. Sourced, not run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${QUAVERLY_BUILD_DIR:-$ROOT/build}
JOBS=${QUAVERLY_JOBS:-$(nproc)}

# Installs the packages of scripts/packages.txt that are missing.
install_packages() {
  install_debs $(sed 's/#.*//' "$ROOT/scripts/packages.txt" | tr -s ' \n' '\n' | sed '/^$/d')
}

# install_debs PACKAGE...: installs those of them that are missing.
install_debs() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >/dev/null
  fi
  cmake --build "$dir" -j "$JOBS" | { grep -vE '^\[[0-9]+/[0-9]+\]|^ninja: (Entering|Leaving|no work)' || true; }
  return "${PIPESTATUS[0]}"
}
