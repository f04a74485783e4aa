#!/usr/bin/env bash
# Fetches Debian's source package PACKAGE and unpacks it (with Debian's patches) into FOLDER, for the builds that
# compile a library from source because Debian has no build of it for their target: the Windows build
# (mingw-w64) and the browser build (emscripten). The deb-src lines are this script's own copy of the machine's
# deb lines, read through an apt configuration of its own in FOLDER.apt, so /etc stays as it is.
# Usage: debian-source.sh PACKAGE FOLDER FILE   (FILE: a path inside the source that shows it is there)
set -euo pipefail
package="${1:?usage: $0 PACKAGE FOLDER FILE}"
folder="${2:?usage: $0 PACKAGE FOLDER FILE}"
marker="${3:?usage: $0 PACKAGE FOLDER FILE}"
[ -f "$folder/$marker" ] && exit 0
mkdir -p "$folder.apt"
apt_dir="$(cd "$folder.apt" && pwd)"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$apt_dir/sources.list"
fi
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$file" > "$apt_dir/sources.list.d/$(basename "$file")"
done
options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
echo "Fetching $package's Debian source into $folder"
apt-get "${options[@]}" update -qq
unpack="$apt_dir/unpack"
rm -rf "$unpack"
mkdir -p "$unpack"
# Each version the lists name, newest first, until one downloads: a mirror may lack a pool (security's sources).
fetched=no
while read -r version; do
  if (cd "$unpack" && apt-get "${options[@]}" source -qq "$package=$version" >/dev/null 2>&1); then
    fetched=yes
    break
  fi
  rm -rf "${unpack:?}"/*
done < <(apt-cache "${options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq)
[ "$fetched" = yes ] || { echo "No version of $package's source could be fetched" >&2; exit 1; }
unpacked="$(find "$unpack" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)"
[ -n "$unpacked" ] && [ -f "$unpacked/$marker" ] || { echo "$package's source did not unpack in $unpack" >&2; exit 1; }
rm -rf "$folder"
mv "$unpacked" "$folder"
rm -rf "$unpack"
