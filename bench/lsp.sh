#!/usr/bin/env bash
# Builds hexlink-lsp and its benchmark (release), generates workload c of
# run.sh (5 MiB, 200,000 references, 32,768 labels) and measures how soon the
# server publishes the listing's diagnostics after a change, and its peak
# memory (bench/lsp.cpp). Environment: BUILD_DIR [/tmp/hexlink-bench/build],
# WORK [/tmp/hexlink-bench/work], ROUNDS [40].
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
WORK=${WORK:-/tmp/hexlink-bench/work}
ROUNDS=${ROUNDS:-40}
cmake -S "$root" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" --target hexlink-lsp hexlink_generate hexlink_lsp_bench >&2
dir=$WORK/lsp-c
mkdir -p "$dir"
"$BUILD_DIR/bench/hexlink_generate" --out "$dir" --size 5242880 --labels 32768 --refs 200000 \
  --name-words 2 --comment-lines 0.02 --trailing-comments 0.03 >/dev/null
"$BUILD_DIR/bench/hexlink_lsp_bench" "$BUILD_DIR/hexlink-lsp" "$dir/listing" "$ROUNDS"
