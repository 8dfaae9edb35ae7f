#!/usr/bin/env bash
# Runs one libFuzzer target of the clang tree for a bounded time.
#   run-fuzz.sh FUZZ_BUILD_DIR TARGET SECONDS MAX_LEN [SEED_DIR ...]
# Exit 77 when the fuzz build was skipped. libFuzzer's own exit code for a
# finding is 77 too, which CTest would show as skipped: findings exit 1.
set -euo pipefail
work="$1"; target="$2"; seconds="$3"; maxlen="$4"; shift 4
if [ ! -e "$work/.usable" ]; then
  echo "run-fuzz: no fuzz build here; skipped"; exit 77
fi
bin=$(find "$work/tree" -type f -name "$target" -perm -u+x | head -n 1)
[ -n "$bin" ] || { echo "run-fuzz: $target was not built"; exit 1; }
run="$work/run/$target"
rm -rf "$run"; mkdir -p "$run/corpus"
for seeds in "$@"; do
  # Seed folders share file names (Info.plist): each copy is kept.
  [ -d "$seeds" ] && find "$seeds" -maxdepth 1 -type f -exec cp --backup=numbered {} "$run/corpus/" \;
done
cd "$run"
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$bin" -max_total_time="$seconds" -max_len="$maxlen" -rss_limit_mb=2048 \
         -timeout=10 -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 corpus
