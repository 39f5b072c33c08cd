#!/usr/bin/env bash
# The failing path: hexlink-labels and hexlink-image on listings of many
# problems, where the cost is the report's. Generates the listings (below),
# runs each program on each, under the default limit of 50 errors and with
# --max-errors=0, through hexlink_measure (wall time, peak memory), and
# prints one line a run with the checksum of its standard error. With
# BASELINE_DIR, the programs of an earlier build there run too, and their
# standard error must be the same byte for byte (the script ends with
# status 1 when it is not). Only figures are printed; nothing passes or
# fails on a time.
#
# The listings:
#   warnings    40,000 lines 'lN: eb fe' (each a -Wdropped-words warning;
#               the 32769th label one error)
#   warnings80  the same, 80,000 lines
#   then-errors the 40,000, then 100 references to names defined nowhere
#   colons      6 MiB of ':' lines, an empty definition (an error) each
#   a-colons    6 MiB of 'a:' lines, all but the first a second definition
#   undefined   550,000 references, each to a name defined nowhere
#
# Environment:
#   BUILD_DIR     build directory                   [/tmp/hexlink-bench/build]
#   WORK          listings and results              [/tmp/hexlink-bench/report]
#   RUNS          timed runs per case (median)      [3]
#   ONLY          space-separated listing names     [all]
#   BASELINE_DIR  a directory with an earlier hexlink-labels and hexlink-image
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
WORK=${WORK:-/tmp/hexlink-bench/report}
RUNS=${RUNS:-3}
ONLY=${ONLY:-}
BASELINE_DIR=${BASELINE_DIR:-}

echo "building in $BUILD_DIR" >&2
cmake -S "$repo" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON \
  -DHEXLINK_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target hexlink-labels hexlink-image hexlink_measure >&2
measure=$BUILD_DIR/bench/hexlink_measure
mkdir -p "$WORK"

make_listing() {
  local name=$1 out=$WORK/$1.hex
  [ -f "$out" ] && return
  case $name in
    warnings) seq 1 40000 | awk '{ print "l" $1 ": eb fe" }' >"$out" ;;
    warnings80) seq 1 80000 | awk '{ print "l" $1 ": eb fe" }' >"$out" ;;
    then-errors)
      { seq 1 40000 | awk '{ print "l" $1 ": eb fe" }'
        seq 1 100 | awk '{ print "zz" $1 "/imm8" }'; } >"$out" ;;
    colons) head -c $((3 * 1024 * 1024)) /dev/zero | tr '\0' '\n' | sed 's/^/:/' >"$out" ;;
    a-colons) awk 'BEGIN { for (i = 0; i < 2097152; i++) print "a:" }' >"$out" ;;
    # Names of 1 to 5 letters, each once: a, b, ..., zz, ..., in order.
    undefined)
      awk 'BEGIN {
        n = 0
        for (k = 1; n < 550000; k++) {
          for (i = 0; i < k; i++) d[i] = 0
          while (n < 550000) {
            s = ""
            for (i = 0; i < k; i++) s = s sprintf("%c", 97 + d[i])
            print s "/imm8"; n++
            for (i = k - 1; i >= 0 && ++d[i] == 26; i--) d[i] = 0
            if (i < 0) break
          }
        }
      }' >"$out" ;;
  esac
}

status=0
listings=${ONLY:-warnings warnings80 then-errors colons a-colons undefined}
for name in $listings; do
  make_listing "$name"
  for program in hexlink-labels hexlink-image; do
    for options in "" "--max-errors=0"; do
      for dir in "$BUILD_DIR" $BASELINE_DIR; do
        # shellcheck disable=SC2086 # the options are words
        line=$("$measure" --runs "$RUNS" --warmup 0 --stdin "$WORK/$name.hex" --stdout /dev/null \
          -- /bin/sh -c "exec \"\$0\" -o \"\$1\" $options 2>\"\$2\"" "$dir/$program" \
          "$WORK/out" "$WORK/err" || true)  # status 1: the listing has errors
        sum=$(sha256sum <"$WORK/err" | cut -c1-16)
        which=new
        [ "$dir" = "$BUILD_DIR" ] || which=baseline
        echo "$name $program ${options:-default} $which $line err=$sum"
        if [ "$which" = new ]; then
          expected=$sum
        elif [ "$sum" != "$expected" ]; then
          echo "  standard error differs from the new build's" >&2
          status=1
        fi
      done
    done
  done
done
exit $status
