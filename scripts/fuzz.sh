#!/usr/bin/env bash
# Builds the fuzzing build (preset i386-fuzz: clang 14 with libFuzzer,
# AddressSanitizer and UBSan, the pools poisoning free memory) and runs each
# fuzz harness of tests/fuzz for a while from its corpus, then prints the
# executions and the coverage it reached. New inputs stay in
# build/i386-fuzz/corpus/NAME; with --merge the corpus kept in the
# repository (tests/fuzz/corpus/NAME) becomes the minimal set of the old and
# new inputs that covers as much.
#
# Usage: scripts/fuzz.sh [--seconds S] [--merge] [NAME...]   (S: 60; NAME: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
merge=0
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --merge) merge=1; shift ;;
    -*) echo "usage: $0 [--seconds S] [--merge] [NAME...]" >&2; exit 2 ;;
    *) names+=("$1"); shift ;;
  esac
done
if [ ${#names[@]} -eq 0 ]; then
  for harness in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$harness" _fuzz.cpp)
    names+=("$name")
  done
fi

scripts/setup.sh clang-14 libclang-rt-14-dev
cmake --preset i386-fuzz >/dev/null
cmake --build build/i386-fuzz -j "${JOBS:-6}" --target "${names[@]/%/_fuzzer}" >&2

for name in "${names[@]}"; do
  work=build/i386-fuzz/corpus/$name
  kept=tests/fuzz/corpus/$name
  mkdir -p "$work" "$kept"
  log=build/i386-fuzz/$name.log
  build/i386-fuzz/tests/fuzz/${name}_fuzzer -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
      "$work" "$kept" >"$log" 2>&1 || { tail -40 "$log" >&2; echo "$name: the fuzzer stopped on a fault" >&2; exit 1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  echo "$name: $runs executions in $seconds s, $coverage"
  if [ $merge -eq 1 ]; then
    fresh=$(mktemp -d)
    build/i386-fuzz/tests/fuzz/${name}_fuzzer -merge=1 -max_len=512 "$fresh" "$kept" "$work" >"$log.merge" 2>&1
    rm -f "$kept"/*
    cp "$fresh"/* "$kept"/
    rm -rf "$fresh"
    echo "$name: $(ls "$kept" | wc -l) inputs kept in $kept"
  fi
done
