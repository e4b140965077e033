#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a C program against it the three ways a
# programmer outside this tree would: pkg-config with the static library, pkg-config with the shared
# library, and CMake's find_package. Also checks that the shared library exports nothing but the
# public header's operations.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
passed=0
failed=0
check() {  # name, then the command that must succeed
    local name=$1
    shift
    if "$@" >"$scratch/$name.log" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name:"
        sed 's/^/    /' "$scratch/$name.log"
    fi
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed_files() {
    for file in include/zqlib.h lib/libzqlib.a lib/libzqlib.so lib/libzqlib.so.1 lib/pkgconfig/zqlib.pc \
                lib/pkgconfig/zqlib-static.pc lib/cmake/zqlib/zqlibConfig.cmake bin/zqpack; do
        [ -e "$prefix/$file" ] || { echo "missing $file"; return 1; }
    done
}
check installed_files installed_files
# The installed packer runs on its own: without arguments it prints its usage and exits with 2.
packer_runs() {
    local code=0
    "$prefix/bin/zqpack" || code=$?
    [ "$code" -eq 2 ]
}
check packer_runs packer_runs

cat > "$scratch/program.c" <<'PROGRAM'
#include <zqlib.h>
#include <stdio.h>
int main(void) {
    char text[16];
    int ok = GetMillisecondCount() >= 0 && Utf8ToShiftJis("ok", text, sizeof text) == 0;
    puts(ok ? "library usable" : "library broken");
    return ok ? 0 : 1;
}
PROGRAM
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"

# Runs the program and tells whether it uses the shared library ("shared") or not ("static").
runs_as() {
    local program=$1 kind=$2 printed linked
    # Whole outputs first: grep -q ending a pipe early could fail its writer under pipefail.
    printed=$(LD_LIBRARY_PATH="$prefix/lib" "$program")
    [ "$printed" = "library usable" ]
    linked=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$program")
    if grep -q "libzqlib.so.1 => $prefix/lib" <<<"$linked"; then
        [ "$kind" = shared ]
    else
        [ "$kind" = static ]
    fi
}
pkg_config_static() {
    cc "$scratch/program.c" -o "$scratch/program-static" $(pkg-config --cflags --libs zqlib-static)
    runs_as "$scratch/program-static" static
}
pkg_config_shared() {
    cc "$scratch/program.c" -o "$scratch/program-shared" $(pkg-config --cflags --libs zqlib)
    runs_as "$scratch/program-shared" shared
}
cmake_package() {
    mkdir -p "$scratch/cmake-project"
    cp "$scratch/program.c" "$scratch/cmake-project/"
    cat > "$scratch/cmake-project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(uses_zqlib C CXX)
find_package(zqlib 0.1 REQUIRED)
add_executable(program-cmake program.c)
target_link_libraries(program-cmake PRIVATE zqlib::zqlib)
add_executable(program-cmake-static program.c)
target_link_libraries(program-cmake-static PRIVATE zqlib::zqlib_static)
PROJECT
    cmake -S "$scratch/cmake-project" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix"
    cmake --build "$scratch/cmake-build"
    runs_as "$scratch/cmake-build/program-cmake" shared
    runs_as "$scratch/cmake-build/program-cmake-static" static
}
# Every symbol the shared library defines is an operation declared in the header.
exports_only_the_header() {
    local extra
    extra=$(nm -D --defined-only "$prefix/lib/libzqlib.so.1" | awk '{print $3}' | while read -r name; do
        grep -qE "[ *]$name\(" "$prefix/include/zqlib.h" || echo "$name"
    done)
    [ -z "$extra" ] || { echo "exported but not in the header:" $extra; return 1; }
    [ "$(nm -D --defined-only "$prefix/lib/libzqlib.so.1" | wc -l)" -gt 50 ]
}
check pkg_config_static pkg_config_static
check pkg_config_shared pkg_config_shared
check cmake_package cmake_package
check exports_only_the_header exports_only_the_header
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
