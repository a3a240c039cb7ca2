#!/bin/sh
# The module corpus of the libopenmpt comparison: downloads the Debian packages that
# tests/tracker_reference/corpus.txt names and keeps only their module files, in OUTDIR
# (default build/module-corpus/). Does nothing when OUTDIR already holds them all.
#
# usage: tools/fetch_module_corpus.sh [OUTDIR]
#
# Needs apt-get and dpkg-deb; package lists are refreshed (as root, or through sudo) only when a
# package cannot be found. Any failure ends the script non-zero, so the tests that need the
# corpus fail rather than skip.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
list="$root/tests/tracker_reference/corpus.txt"
out=${1:-$root/build/module-corpus}
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

entries() { grep -v '^[[:space:]]*#' "$list" | awk 'NF >= 3 { print }'; }

complete() {
    [ -f "$out/.complete" ] || return 1
    entries | while read -r package path format sha; do
        [ -s "$out/$(basename "$path")" ] || { echo missing; break; }
    done | grep -q missing && return 1
    return 0
}

complete && exit 0

# One fetch at a time (the native and sanitizer trees may ask together).
exec 9>"$out.lock"
flock 9
complete && exit 0

work=$(mktemp -d "$out.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# apt drops to its own user to download; let it write here.
chmod 777 "$work"
mkdir "$work/debs" "$work/tree" "$work/modules"
chmod 777 "$work/debs"

packages=$(entries | awk '{ print $1 }' | sort -u)

download() { (cd "$work/debs" && apt-get download $packages) }

if ! download; then
    echo "fetch_module_corpus: refreshing the package lists and trying again" >&2
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq
    else
        sudo -n apt-get update -qq
    fi
    download
fi

for package in $packages; do
    deb=$(ls "$work/debs/${package}"_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "fetch_module_corpus: $package was not downloaded" >&2; exit 1; }
    members=$(entries | awk -v p="$package" '$1 == p { print "." $2 }')
    # shellcheck disable=SC2086
    dpkg-deb --fsys-tarfile "$deb" | tar -xf - -C "$work/tree" $members
    echo "fetch_module_corpus: $(basename "$deb")" >&2
done

entries | while read -r package path format sha; do
    file="$work/tree$path"
    [ -s "$file" ] || { echo "fetch_module_corpus: $package has no $path" >&2; exit 1; }
    cp "$file" "$work/modules/$(basename "$path")"
    got=$(sha256sum "$file" | cut -c1-64)
    if [ "$got" != "$sha" ]; then
        echo "fetch_module_corpus: note: $(basename "$path") differs from the listed version ($package changed)" >&2
    fi
done

touch "$work/modules/.complete"
rm -rf "$out"
mv "$work/modules" "$out"
echo "fetch_module_corpus: $(entries | wc -l) modules in $out" >&2
