#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quendle needs.
# Idempotent: packages already present are not fetched again.
#
#   scripts/setup.sh        both deliverables: Quendle64 (x86-64) and Quendle (32-bit x86)
#   scripts/setup.sh --64   only what the 64-bit build needs
#   scripts/setup.sh --32   only what the 32-bit build needs
#
# The 32-bit part is separate: when it fails, the 64-bit set-up still stands,
# the script says which packages could not be had and exits with status 1.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

# Needed by both builds: tools, and the stb headers (the same for every architecture).
COMMON_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libstb-dev                        # image decoding (PNG, BMP, TGA)
  clang-15 llvm-15-dev              # the lane compiler of the device kernels (build host only; emits x86-64 and i386)
)
PACKAGES_64=(
  libsdl2-dev                       # window, events, keyboard, presenting
  libjpeg-dev                       # JPEG decoding
  glslang-dev glslang-tools spirv-tools   # HLSL front end and SPIR-V optimizer
  libfreetype-dev fonts-dejavu-core # regenerating the bitmap font only
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick   # end-to-end tests in a real window
  xfonts-base                       # X core fonts: SDL's message box draws its text in them
)
# The 32-bit build: the compiler's -m32 support and Debian's i386 libraries.
PACKAGES_32=(
  g++-multilib
  libsdl2-dev:i386
  libjpeg-dev:i386
  libgtest-dev:i386 libgmock-dev:i386
)
# glslang-dev and spirv-tools cannot be installed for two architectures at once
# (spirv-tools is not multiarch, and glslang-dev:i386 requires spirv-tools:i386),
# so their i386 packages are unpacked into build/i386-deps instead, at the
# version of the installed 64-bit ones, with glslang-tools, whose programs
# glslang's CMake package expects beside it.  cmake/i386-linux.cmake looks there.
UNPACKED_32=(glslang-dev glslang-tools spirv-tools)
I386_DEPS="$ROOT/build/i386-deps"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT_UPDATED=0

apt_update() {
  if [ "$APT_UPDATED" -eq 0 ]; then
    $SUDO apt-get update
    APT_UPDATED=1
  fi
}

missing_of() {  # prints the packages of "$@" that are not installed
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

install_packages() {  # label, packages...
  local label="$1"
  shift
  local missing
  mapfile -t missing < <(missing_of "$@")
  if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: $label packages present"
    return 0
  fi
  echo "setup: installing $label packages: ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
}

install_64() {
  install_packages "common" "${COMMON_PACKAGES[@]}"
  install_packages "64-bit" "${PACKAGES_64[@]}"
}

# Unpacks the i386 builds of UNPACKED_32 into I386_DEPS, unless the versions
# recorded there are already the wanted ones.
unpack_32() {
  local wanted="" p version
  for p in "${UNPACKED_32[@]}"; do
    version="$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)"
    wanted+="$p:i386=${version:-candidate} "
  done
  if [ -f "$I386_DEPS/versions" ] && [ "$(cat "$I386_DEPS/versions")" = "$wanted" ]; then
    echo "setup: unpacked i386 packages present in build/i386-deps"
    return 0
  fi
  apt_update
  local tmp
  tmp="$(mktemp -d)"
  local apt_opts=()
  if [ "$(id -u)" -eq 0 ]; then apt_opts=(-o APT::Sandbox::User=root); fi
  for p in "${UNPACKED_32[@]}"; do
    version="$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || true)"
    # The 64-bit version first, so that both builds compile shaders alike; the
    # archive's current one if that version is gone.
    if ! (cd "$tmp" && { { [ -n "$version" ] && apt-get "${apt_opts[@]}" download "$p:i386=$version"; } ||
                         apt-get "${apt_opts[@]}" download "$p:i386"; }); then
      rm -rf "$tmp"
      echo "setup: could not download $p:i386"
      return 1
    fi
  done
  rm -rf "$I386_DEPS"
  mkdir -p "$I386_DEPS"
  local deb
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$I386_DEPS"; done
  rm -rf "$tmp"
  echo "$wanted" >"$I386_DEPS/versions"
  echo "setup: unpacked ${UNPACKED_32[*]} (i386) into build/i386-deps"
}

install_32() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: enabling the i386 architecture"
    $SUDO dpkg --add-architecture i386
    APT_UPDATED=0
  fi
  install_packages "common" "${COMMON_PACKAGES[@]}" &&
    install_packages "32-bit" "${PACKAGES_32[@]}" &&
    unpack_32
}

report_32_failure() {
  local missing
  mapfile -t missing < <(missing_of "${PACKAGES_32[@]}")
  echo "setup: the 32-bit build (Quendle) cannot be set up." >&2
  if [ ${#missing[@]} -gt 0 ]; then echo "setup: missing i386 packages: ${missing[*]}" >&2; fi
  if [ ! -f "$I386_DEPS/versions" ]; then
    echo "setup: not unpacked into build/i386-deps: ${UNPACKED_32[*]/%/:i386}" >&2
  fi
}

want_64=1
want_32=1
case "${1:-}" in
  --64) want_32=0 ;;
  --32) want_64=0 ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--64 | --32]" >&2; exit 2 ;;
esac

if [ "$want_64" -eq 1 ]; then install_64; fi
if [ "$want_32" -eq 1 ]; then
  # A subshell, so that a failed step ends only the 32-bit part.
  set +e
  (set -e; install_32)
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    report_32_failure
    exit 1
  fi
fi
