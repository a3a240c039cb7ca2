#!/bin/sh
# Install what the builds and tests need, if anything is missing (Debian packages).
set -e
need=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
if [ "$1" = manual ]; then  # only what `make manual` needs
  have_cmd python3 || need="$need python3"
  have_cmd pandoc || need="$need pandoc"
else
have_cmd cmake || need="$need cmake"
have_cmd g++ || need="$need g++"
have_cmd clang++ || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need="$need libclang-rt-dev"
have_cmd llvm-cov || need="$need llvm"  # source coverage of make fuzz-long
have_cmd make || need="$need make"
have_cmd python3 || need="$need python3"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
have_cmd i686-w64-mingw32-g++ || need="$need g++-mingw-w64-i686"
have_cmd wine || need="$need wine"
dpkg -s wine32:i386 >/dev/null 2>&1 || need="$need wine32:i386"
have_cmd xvfb-run || need="$need xvfb xauth"
have_cmd sox || need="$need sox"
have_cmd oggenc || need="$need vorbis-tools"
have_cmd id3v2 || need="$need id3v2"
have_cmd valgrind || need="$need valgrind"  # make bench: instruction counts (callgrind)
have_cmd pkg-config || need="$need pkg-config"
[ -f /usr/include/libopenmpt/libopenmpt.hpp ] || need="$need libopenmpt-dev"
[ -f /usr/include/stb/stb_vorbis.h ] || need="$need libstb-dev"  # the stand-in decodes Ogg Vorbis
pkg-config --exists libmpg123 2>/dev/null || need="$need libmpg123-dev"  # the stand-in decodes MP3 natively
have_cmd lame || need="$need lame"  # MP3 test files, and their independent decoding
have_cmd pandoc || need="$need pandoc"
# make dist and its test: binutils for strip/objcopy, llvm-dlltool/llvm-nm, unzip, pefile.
have_cmd i686-w64-mingw32-objcopy || need="$need binutils-mingw-w64-i686"
have_cmd llvm-dlltool || need="$need llvm"
have_cmd unzip || need="$need unzip"
/usr/bin/python3 -c 'import pefile' 2>/dev/null || need="$need python3-pefile"
fi
[ -z "$need" ] && exit 0

echo "installing:$need"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
case "$need" in *i386*) $sudo dpkg --add-architecture i386 ;; esac
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need
