#!/usr/bin/env bash
# Installs, from Debian's archive, whatever the build and the tests need and this machine lacks.
# Usage: install-deps.sh [run|test|windows|web|fuzz|memcheck|bench|all]   (default: test). Needs root when anything is
# missing. `run` is what building and opening the viewer needs (make run); `test` adds the test programs' and test
# tools' packages and the npm test tools (make test); `web` what `make web` needs: emscripten and the browser its
# tests drive, and zlib's Debian source (see web_sources); `linux` is the old name of `test`.
set -euo pipefail

run_packages=(
  build-essential cmake ninja-build pkg-config python3
  libsdl2-dev libx11-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev
  libfreetype-dev fonts-dejavu-core libstb-dev zlib1g-dev
  nlohmann-json3-dev  # the glTF reader and writer, header-only, which the Windows build copies too
  libmeshoptimizer-dev  # simplifies a made MD2 over the engines' limits; the Windows build compiles its source
  # The X server's core fonts, which SDL's notice box draws its text with: only a Recommends of the X server, so
  # apt without recommends (or an X server installed before) leaves the box unable to open.
  xfonts-base
)
test_packages=(
  libgtest-dev
  xvfb xdotool x11-utils x11-apps imagemagick python3-xlib
  dpkg-dev  # dpkg-shlibdeps, for the Debian package's dependencies
  shared-mime-info libglib2.0-bin  # update-mime-database and gio, for the installed MIME type
  bubblewrap  # the file manager's sandbox the thumbnailer is tested in
  libbenchmark-dev libassimp-dev  # the benchmark programs, built with the tests so they keep compiling
  assimp-utils  # reads back the MD2 files the MD2 maker writes, in its end-to-end test
  time  # /usr/bin/time, for the peak memory of a refused file
)
windows_packages=(g++-mingw-w64-x86-64-win32 libz-mingw-w64-dev nsis dpkg-dev)  # dpkg-dev: dpkg-source, for meshoptimizer's source
windows_norecommends=(wine wine64)
fuzz_packages=(clang libclang-rt-14-dev)
memcheck_packages=(valgrind)
# The browser build: Debian's emscripten with its prebuilt system libraries, dpkg-dev to unpack zlib's source
# package, and chromium for the page's tests.
web_packages=(emscripten dpkg-dev chromium)
bench_packages=(libbenchmark-dev libassimp-dev assimp-utils time unzip)

mode="${1:-test}"
[ "$mode" = linux ] && mode=test
want=("${run_packages[@]}")
norecommends=()
case "$mode" in
  run) ;;
  test) want+=("${test_packages[@]}") ;;
  windows) want=("${windows_packages[@]}"); norecommends=("${windows_norecommends[@]}") ;;
  fuzz) want=("${fuzz_packages[@]}") ;;
  memcheck) want=("${memcheck_packages[@]}") ;;
  bench) want=("${bench_packages[@]}") ;;
  web) want=("${web_packages[@]}") ;;
  all) want+=("${test_packages[@]}" "${windows_packages[@]}"); norecommends=("${windows_norecommends[@]}") ;;
  *) echo "usage: $0 [run|test|windows|web|fuzz|memcheck|bench|all]" >&2; exit 2 ;;
esac

# apt-get waits for another package manager to finish (a fresh machine's unattended upgrades, a second install
# started beside this one) instead of failing at once on dpkg's lock; package lists have no such wait, so a lock
# held there is tried again, for up to 15 minutes. Its output is shown only on failure.
apt_get() {
  local attempt errors
  for attempt in $(seq 90); do
    if errors=$(apt-get -o DPkg::Lock::Timeout=900 "$@" 2>&1 >/dev/null); then
      return 0
    fi
    case "$errors" in
      *"Could not get lock"*) echo "apt is busy (another install is running); waiting" >&2; sleep 10 ;;
      *) echo "$errors" >&2; return 1 ;;
    esac
  done
  echo "$errors" >&2
  return 1
}

missing() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || echo "$package"
  done
}

# The export tests' glTF validator and reader (tests/node/package.json, versions pinned by its lock file), into
# tests/node/node_modules; npm from Debian's archive where no node is installed.
node_tools() {
  if ! command -v npm >/dev/null 2>&1; then
    mapfile -t need_node < <(missing nodejs npm)
    if [ ${#need_node[@]} -gt 0 ]; then
      if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${need_node[*]}; run this as root to install them." >&2
        return 1
      fi
      apt_get update -qq
      DEBIAN_FRONTEND=noninteractive apt_get install -y -qq "${need_node[@]}"
    fi
  fi
  local folder
  folder="$(cd "$(dirname "$0")/.." && pwd)/tests/node"
  if [ ! -f "$folder/node_modules/.package-lock.json" ] ||
     [ "$folder/package-lock.json" -nt "$folder/node_modules/.package-lock.json" ]; then
    echo "Installing the export tests' npm packages into $folder/node_modules"
    npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error
  fi
}

# The libraries the browser build compiles with emcc from Debian's source packages (emscripten's own zlib would be
# downloaded, and it has no meshoptimizer), into $BREVANT_WEB_SOURCES (default build-web/sources).
web_sources() {
  local root target
  root="$(cd "$(dirname "$0")/.." && pwd)"
  target="${BREVANT_WEB_SOURCES:-$root/build-web/sources}"
  "$root/scripts/debian-source.sh" zlib "$target/zlib" zlib.h
  "$root/scripts/debian-source.sh" meshoptimizer "$target/meshoptimizer" src/meshoptimizer.h
}

mapfile -t need < <(missing "${want[@]}")
mapfile -t need_plain < <(missing "${norecommends[@]}")
if [ ${#need[@]} -eq 0 ] && [ ${#need_plain[@]} -eq 0 ]; then
  case "$mode" in test|all) node_tools ;; web) web_sources ;; esac
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${need[*]} ${need_plain[*]}; run this as root to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${need[*]} ${need_plain[*]}"
apt_get update -qq
if [ ${#need[@]} -gt 0 ]; then
  apt_get install -y -qq "${need[@]}"
fi
if [ ${#need_plain[@]} -gt 0 ]; then
  apt_get install -y -qq --no-install-recommends "${need_plain[@]}"
fi
case "$mode" in test|all) node_tools ;; web) web_sources ;; esac
