#!/usr/bin/env bash
# Fetches Debian's meshoptimizer source package and unpacks it into FOLDER (its src/ is what the Windows build
# compiles, since Debian has no mingw-w64 build of the library). Uses an apt configuration of its own under
# FOLDER's parent, adding deb-src lines there, so /etc/apt stays as it is. Usage: meshoptimizer-source.sh FOLDER
set -euo pipefail
folder="${1:?usage: $0 FOLDER}"
[ -f "$folder/src/meshoptimizer.h" ] && exit 0
work="$(mkdir -p "$folder.apt" && cd "$folder.apt" && pwd)"
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
cat >"$work/sources.list.d/source.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
cat >"$work/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$work/sources.list.d";
Dir::State::Lists "$work/lists";
Dir::Cache "$work/cache";
CONF
export APT_CONFIG="$work/apt.conf"
apt-get update -qq
(cd "$work/download" && apt-get source --download-only -qq meshoptimizer)
mkdir -p "$folder"
tar -xJf "$work"/download/meshoptimizer_*.orig.tar.xz -C "$folder" --strip-components=1
test -f "$folder/src/meshoptimizer.h"
