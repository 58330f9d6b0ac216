#!/usr/bin/env bash
# Installs a LoadKq build tree into a scratch prefix and builds a project outside the tree
# against it: once through find_package(LoadKq), once through pkg-config. Both programs must
# report the example file's 12 channels.
#
# usage: run_consumer.sh CMAKE BUILD_DIR CONSUMER_SOURCE_DIR EXAMPLE_FILE [EXTRA_C_FLAGS]
set -euo pipefail

cmake_bin=$1
build_dir=$2
consumer_dir=$3
example=$4
extra_flags=${5:-}
expected_channels=12

fail() {
    echo "install_consumer: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/loadkq-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake_bin" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }

config=$(find "$prefix" -name LoadKqConfig.cmake -print -quit)
pc_file=$(find "$prefix" -name loadkq.pc -print -quit)
[ -n "$config" ] || fail "no LoadKqConfig.cmake under $prefix"
[ -n "$pc_file" ] || fail "no loadkq.pc under $prefix"
libdir=$(dirname "$(dirname "$(dirname "$config")")")
for f in "$libdir/libLoadKq.so" "$libdir/libkq3.so" \
         "$prefix/include/loadkq/loadkq.h" "$prefix/include/loadkq/loadkq_ext.h" \
         "$prefix/include/kq3/kq3.h" "$prefix/include/kq3/kq3_api.h" \
         "$prefix/include/kq3/kq3_reader.h" "$prefix/include/kq3/kq3_writer_c.h"; do
    [ -e "$f" ] || fail "missing from the install tree: ${f#"$prefix"/}"
done
# Only the C headers of the reader are public; its C++ internals stay in the source tree.
extra_headers=$(find "$prefix/include/kq3" -type f ! -name kq3.h ! -name kq3_api.h \
                ! -name kq3_reader.h ! -name kq3_writer_c.h)
[ -z "$extra_headers" ] || fail "internal headers installed: $extra_headers"
if [ -e "$prefix/bin/kq3" ]; then
    ! ldd "$prefix/bin/kq3" | grep -q "not found" || fail "bin/kq3 does not find its libraries"
    # The foreign formats' module, where this build has one: the installed tool loads it.
    if [ -e "$build_dir/lib/libkq3-formats.so" ]; then
        [ -e "$libdir/libkq3-formats.so" ] || fail "the format module is not installed"
        converted=""
        for extension in h5 wav edf mat; do
            if "$prefix/bin/kq3" convert "$example" "$work/module.$extension" >/dev/null 2>&1; then
                converted=yes
                break
            fi
        done
        [ -n "$converted" ] || fail "the installed kq3 converts to no format through its module"
    fi
    [ -e "$prefix/share/bash-completion/completions/kq3" ] ||
        fail "the kq3 bash completion is not installed"
    # The manual page, when this build could make it; man finds it under the prefix.
    if [ -e "$build_dir/tools/kq3.1" ]; then
        [ -e "$prefix/share/man/man1/kq3.1" ] || fail "share/man/man1/kq3.1 is not installed"
        if command -v man >/dev/null; then
            man -M "$prefix/share/man" -w kq3 >/dev/null || fail "man does not find kq3(1)"
        fi
    fi
fi

# Checks that a program printed the expected channel count on its first line.
check_count() {
    local what=$1 output=$2
    local first=${output%%$'\n'*}
    [ "$first" = "$expected_channels" ] ||
        fail "$what printed '$first', expected $expected_channels channels"
}

# 1. The CMake package.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
"$cmake_bin" -S "$consumer_dir" -B "$work/consumer" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$extra_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$extra_flags" >"$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "configuring the consumer failed"; }
found_dir=$(sed -n 's/^LoadKq_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")
[ "$found_dir" = "$(dirname "$config")" ] ||
    fail "find_package(LoadKq) took '$found_dir', not the scratch prefix"
"$cmake_bin" --build "$work/consumer" >"$work/build.log" ||
    { cat "$work/build.log" >&2; fail "building the consumer failed"; }

for program in channel_count reader_count; do
    binary=$work/consumer/$program
    # The libraries it runs with are the installed ones, not the build tree's.
    for lib in libLoadKq.so libkq3.so; do
        [ "$program" = reader_count ] && [ "$lib" = libLoadKq.so ] && continue
        resolved=$(ldd "$binary" | awk -v lib="$lib" 'index($1, lib) == 1 { print $3 }')
        case $resolved in
        "$libdir"/*) ;;
        *) fail "$program resolves $lib to '$resolved', not into $libdir" ;;
        esac
    done
    check_count "$program (CMake package)" "$("$binary" "$example")"
done

# 2. pkg-config, with the library found at run time through LD_LIBRARY_PATH only.
export PKG_CONFIG_PATH=$(dirname "$pc_file")
flags=$(pkg-config --cflags --libs loadkq) || fail "pkg-config does not know loadkq"
# shellcheck disable=SC2086 # the flags are a list of words
"${CC:-cc}" -std=c99 -Wall -Wextra -Wpedantic -Werror $extra_flags \
    "$consumer_dir/channel_count.c" $flags -o "$work/pc_channel_count" ||
    fail "compiling with 'pkg-config --cflags --libs loadkq' ($flags) failed"
output=$(LD_LIBRARY_PATH=$libdir "$work/pc_channel_count" "$example")
check_count "channel_count (pkg-config)" "$output"
version=${output#*$'\n'}
[ "$version" = "$(pkg-config --modversion loadkq)" ] ||
    fail "loadkq.pc says version $(pkg-config --modversion loadkq), the library $version"

echo "install_consumer: CMake package and pkg-config both give $expected_channels channels"
