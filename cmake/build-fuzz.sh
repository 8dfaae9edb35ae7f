#!/usr/bin/env bash
# Configures and builds the clang tree of libFuzzer targets.
#   build-fuzz.sh SOURCE_DIR FUZZ_BUILD_DIR CLANG CLANGXX
# Exit 77 (every fuzz test skipped) when clang cannot build a fuzzer here.
set -euo pipefail
src="$1"; work="$2"; cc="$3"; cxx="$4"
mkdir -p "$work"
rm -f "$work/.usable"
if [ -z "$cxx" ] || [ ! -x "$cxx" ]; then
  echo "build-fuzz: no clang++; fuzz targets skipped"; exit 77
fi
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$work/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$work/probe.cpp" -o "$work/probe" 2>"$work/probe.log"; then
  echo "build-fuzz: $cxx cannot build a fuzzer here; fuzz targets skipped"; cat "$work/probe.log"
  exit 77
fi
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$src" -B "$work/tree" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQV_FUZZ=ON -DQV_BUILD_BENCH=OFF -DBUILD_TESTING=ON >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/tree" --target qv_fuzzers
touch "$work/.usable"
