#!/usr/bin/env bash
# hexlink against its peers: what it costs to make a boot image from a
# listing the two-pass way (hexlink-labels, then hexlink, then packing its
# bytes), with hex2 (mescc-tools' one-program hex linker), with NASM, and in
# one command with hexlink-image when it is built; `LC_ALL=C wc -w` on the
# listing is the cost of reading it once.
#
# Builds the programs and the benchmark tools (release), generates run.sh's
# workloads, converts each listing once (untimed) with hexlink_peers into
# hex2's input and a NASM source, and checks that every way gives the same
# image, byte for byte (SHA-256). Then it times them in rounds: in each, one
# run of every program, the order reversed every other round, after one
# untimed round; a ratio is the median of the rounds' ratios, so that a
# change of load touches both sides alike. Only figures are printed; nothing
# passes or fails on a time (the script ends with status 1 only when images
# differ or a way fails, or hexlink-image reports anything on a workload: the
# generator's programs draw no diagnostic).
#
# hex2 has no 1-byte absolute reference and refuses a 2-byte value outside
# -32768..32767, which hexlink cuts to 16 bits (imm16 of an address past
# 0x8000, a far disp16). So every workload comes twice: as run.sh makes it
# ("full"), where the two-pass image is checked against NASM's alone, and
# with hexlink_generate --fitting-fields ("fit": no imm8, imm16 or disp16),
# where all the images are checked and all the programs are timed.
#
# Environment:
#   BUILD_DIR   build directory                    [/tmp/hexlink-bench/build]
#   WORK        workloads and results              [/tmp/hexlink-bench/peers]
#   RUNS        timed rounds per workload (median) [5]
#   ONLY        space-separated workload names to run (a b c l1000 ...) [all]
#   IMAGE_BIN   the hexlink-image binary; skipped when it is not there
#               [$BUILD_DIR/hexlink-image]
#   IMAGE_BASELINE  another hexlink-image (one built before a change),
#               checked and timed in the same rounds as IMAGE_BIN [none]
#   WAYS        the ways checked and timed, of two-pass two-file hex2 nasm
#               wc image image-before (those that exist) [all of them]
#   CPUS        a CPU list for taskset(1): every way runs pinned to it, so
#               that `CPUS=0-1` times each on two cores [none: unpinned]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-/tmp/hexlink-bench/build}
WORK=${WORK:-/tmp/hexlink-bench/peers}
RUNS=${RUNS:-5}
ONLY=${ONLY:-}
IMAGE_BIN=${IMAGE_BIN:-$BUILD_DIR/hexlink-image}
IMAGE_BASELINE=${IMAGE_BASELINE:-}
WAYS=${WAYS:-}
CPUS=${CPUS:-}

# ---- the peers: Debian's mescc-tools (hex2) and nasm ----
missing=()
command -v hex2 >/dev/null || missing+=(mescc-tools)
command -v nasm >/dev/null || missing+=(nasm)
if [ ${#missing[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
    { apt-get update -qq >&2 && apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2; } ||
    true
fi
for t in hex2 nasm cmake ninja; do
  command -v "$t" >/dev/null || { echo "peers.sh: $t is needed" >&2; exit 1; }
done

echo "building in $BUILD_DIR" >&2
cmake -S "$repo" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHEXLINK_BENCH=ON \
  -DHEXLINK_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target hexlink hexlink-labels hexlink-image hexlink_generate \
  hexlink_measure hexlink_peers >&2
hexlink=$BUILD_DIR/hexlink
labels_pass=$BUILD_DIR/hexlink-labels
generate=$BUILD_DIR/bench/hexlink_generate
measure=$BUILD_DIR/bench/hexlink_measure
# Pinned, the measurer and what it runs alike (the children inherit it).
[ -z "$CPUS" ] || measure="taskset -c $CPUS $measure"
peers=$BUILD_DIR/bench/hexlink_peers
hex2=$(command -v hex2)
nasm=$(command -v nasm)
wc=$(command -v wc)
image=
if [ -x "$IMAGE_BIN" ]; then
  image=$(cd "$(dirname "$IMAGE_BIN")" && pwd)/$(basename "$IMAGE_BIN")
  echo "hexlink-image: $image" >&2
else
  echo "no hexlink-image at $IMAGE_BIN: not measured" >&2
fi
image_before=
if [ -n "$image" ] && [ -n "$IMAGE_BASELINE" ]; then
  image_before=$(cd "$(dirname "$IMAGE_BASELINE")" && pwd)/$(basename "$IMAGE_BASELINE")
  echo "hexlink-image before: $image_before" >&2
fi
mkdir -p "$WORK"

# run.sh's workloads: name, listing size, labels, generator options.
workloads=(
  "a 64K 100"
  "b 1M 2000"
  "c 5M 32768 --refs 200000 --name-words 2 --comment-lines 0.02 --trailing-comments 0.03"
  "l1000 2M 1000 --refs 20000"
  "l4000 2M 4000 --refs 20000"
  "l16000 2M 16000 --refs 20000"
  "l32768 2M 32768 --refs 20000"
)

# Each way of making the image, run in the workload's directory: the
# listing is `listing`, the image goes to `NAME.img`. The two-pass way is one
# shell pipeline, as a user would type it; two-file is the same with
# hexlink's output in a file rather than a pipe, whose reader otherwise wakes
# for each of hexlink's 8-byte writes.
# shellcheck disable=SC2016  # expanded by the inner shell
two_pass='"$1" <listing >labels && "$2" <listing | "$3" pack'
# shellcheck disable=SC2016
two_file='"$1" <listing >labels && "$2" <listing >resolved && "$3" pack <resolved'
run_way() {
  local way=$1 dir=$2
  case $way in
    two-pass) (cd "$dir" && sh -c "$two_pass" sh "$labels_pass" "$hexlink" "$peers" >two-pass.img) ;;
    two-file) (cd "$dir" && sh -c "$two_file" sh "$labels_pass" "$hexlink" "$peers" >two-file.img) ;;
    hex2)
      "$hex2" --architecture x86 --little-endian --base-address 0x7c00 -f "$dir/listing.hex2" \
        -o "$dir/hex2.img" --non-executable 2>"$dir/hex2.err"
      ;;
    nasm) "$nasm" -f bin -w-number-overflow -o "$dir/nasm.img" "$dir/listing.asm" ;;
    image) "$image" "$dir/listing" -o "$dir/image.img" 2>"$dir/image.err" ;;
    image-before) "$image_before" "$dir/listing" -o "$dir/image-before.img" ;;
  esac
}
# One timed run, as a measure line.
timed() {
  local way=$1 dir=$2
  case $way in
    two-pass)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout "$dir/two-pass.img" \
        -- sh -c "$two_pass" sh "$labels_pass" "$hexlink" "$peers"
      ;;
    two-file)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout "$dir/two-file.img" \
        -- sh -c "$two_file" sh "$labels_pass" "$hexlink" "$peers"
      ;;
    hex2)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout /dev/null -- \
        "$hex2" --architecture x86 --little-endian --base-address 0x7c00 -f listing.hex2 \
        -o hex2.img --non-executable 2>>"$dir/hex2.err"
      ;;
    nasm)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout /dev/null -- \
        "$nasm" -f bin -w-number-overflow -o nasm.img listing.asm
      ;;
    wc)
      LC_ALL=C $measure --runs 1 --warmup 0 --cwd "$dir" --stdin "$dir/listing" \
        --stdout "$dir/wc.out" -- "$wc" -w
      ;;
    image)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout /dev/null -- \
        "$image" listing -o image.img
      ;;
    image-before)
      $measure --runs 1 --warmup 0 --cwd "$dir" --stdin /dev/null --stdout /dev/null -- \
        "$image_before" listing -o image-before.img
      ;;
  esac
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
column() { [ -f "$1" ] || return 0; awk -v k="$2" '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == k) print kv[2] } }' "$1"; }
wall_ms() { column "$1" wall | median | awk '{ printf "%.1f", $1 * 1000 }'; }
rss() { column "$1" maxrss_kib | sort -n | tail -1; }
# The median over the rounds of the ratio of two ways' wall times.
ratio() { paste -d' ' <(column "$1" wall) <(column "$2" wall) | awk '$2 > 0 { print $1 / $2 }' | median; }

results=$WORK/results.txt
checksums=$WORK/checksums.txt
: >"$checksums"
differ=0
reported=0
ways="two-pass two-file hex2 nasm wc"
[ -z "$image" ] || ways="$ways image"
[ -z "$image_before" ] || ways="$ways image-before"
# Only those asked for, of those there are.
wanted() { [ -z "$WAYS" ] || grep -qw -- "$1" <<<"$WAYS"; }
only_wanted() {
  local w out=
  for w in $1; do wanted "$w" && out="$out $w"; done
  echo "${out# }"
}
ways=$(only_wanted "$ways")
{
  echo "wall ms (median of $RUNS rounds), ratios (median of the rounds'), peak RSS KiB"
  printf '%-7s %8s %7s %9s %9s %9s %9s %7s %9s %7s %7s %7s %7s %7s %8s %8s %8s %7s %8s\n' \
    workload listing refs two_pass two_file hex2 nasm wc image 2p/hex2 2f/hex2 nasm/hx 2p/wc \
    hex2/wc rss_2p rss_hex2 rss_nasm rss_wc rss_img
} | tee "$results"

# The boot-sector example first: hand-written, with comments, imm16 fields
# and the fill up to its signature, all of which hex2 can write.
dir=$WORK/boot
rm -rf "$dir"
mkdir -p "$dir"
cp "$repo/examples/boot/boot.hex" "$dir/listing"
"$peers" nasm <"$dir/listing" >"$dir/listing.asm"
"$peers" hex2 <"$dir/listing" >"$dir/listing.hex2"
sums=()
for way in $(only_wanted "two-pass hex2 nasm ${image:+image}"); do
  if run_way "$way" "$dir"; then
    sums+=("$way=$(sha256sum <"$dir/$way.img" | cut -c1-16)")
  else
    sums+=("$way=FAILED")
  fi
done
verdict=identical
[ "$(printf '%s\n' "${sums[@]}" | cut -d= -f2 | sort -u | wc -l)" = 1 ] || verdict=DIFFERENT
[[ "${sums[*]}" != *FAILED* ]] || verdict=FAILED
[ "$verdict" = identical ] || differ=1
first=${sums[0]%%=*}
echo "boot $(stat -c %s "$dir/$first.img") bytes: ${sums[*]}  $verdict" | tee -a "$checksums" >&2

for w in "${workloads[@]}"; do
  read -r name size labels opts <<<"$w"
  if [ -n "$ONLY" ] && ! grep -qw -- "$name" <<<"$ONLY"; then continue; fi

  # ---- the images, once, and their checksums ----
  for variant in full fit; do
    dir=$WORK/$name/$variant
    rm -rf "$dir"
    mkdir -p "$WORK/$name"
    extra=
    [ "$variant" = fit ] && extra=--fitting-fields
    # shellcheck disable=SC2086
    "$generate" --out "$dir" --size "$size" --labels "$labels" $opts $extra >/dev/null
    "$peers" nasm <"$dir/listing" >"$dir/listing.asm"
    check="two-pass nasm"
    if [ "$variant" = fit ]; then
      "$peers" hex2 <"$dir/listing" >"$dir/listing.hex2"
      check="two-pass two-file hex2 nasm"
      [ -z "$image" ] || check="$check image"
    elif [ -n "$image" ]; then
      check="$check image"
    fi
    [ -z "$image_before" ] || check="$check image-before"
    check=$(only_wanted "$check")
    sums=()
    for way in $check; do
      if ! run_way "$way" "$dir"; then
        echo "$name $variant: $way failed" | tee -a "$checksums" >&2
        sums+=("$way=FAILED")
        continue
      fi
      sums+=("$way=$(sha256sum <"$dir/$way.img" | cut -c1-16)")
    done
    verdict=identical
    # A difference or a failure is reported, and the script ends with status 1.
    [ "$(printf '%s\n' "${sums[@]}" | cut -d= -f2 | sort -u | wc -l)" = 1 ] || verdict=DIFFERENT
    [[ "${sums[*]}" != *FAILED* ]] || verdict=FAILED
    [ "$verdict" = identical ] || differ=1
    first=${sums[0]%%=*}
    echo "$name $variant $(stat -c %s "$dir/$first.img" 2>/dev/null) bytes: ${sums[*]}  $verdict" |
      tee -a "$checksums" >&2
    # The generator writes a program that decodes as it is meant to: every
    # reference the operand of its instruction, the data reached by no flow.
    # hexlink-image reporting anything on it is a fault of one or the other.
    if [[ " $check " == *" image "* ]] && [ -s "$dir/image.err" ]; then
      echo "$name $variant: hexlink-image reports $(grep -c '' "$dir/image.err") lines, the first:" \
        "$(head -n 1 "$dir/image.err")" | tee -a "$checksums" >&2
      reported=1
    fi
  done

  # ---- paired rounds on the fit variant ----
  dir=$WORK/$name/fit
  for way in $ways; do : >"$dir/m.$way"; done
  for ((i = 0; i <= RUNS; i++)); do
    order=$ways
    [ $((i % 2)) = 1 ] && order=$(tr ' ' '\n' <<<"$ways" | tac | tr '\n' ' ')
    for way in $order; do
      m=$(timed "$way" "$dir") || echo "$name: $way failed in round $i" >&2
      [ "$i" = 0 ] || echo "$m" >>"$dir/m.$way"
    done
  done
  img_ms=-
  img_rss=-
  if [ -n "$image" ]; then
    img_ms=$(wall_ms "$dir/m.image")
    img_rss=$(rss "$dir/m.image")
  fi
  printf '%-7s %8s %7s %9s %9s %9s %9s %7s %9s %7.2f %7.2f %7.2f %7.2f %7.2f %8s %8s %8s %7s %8s\n' \
    "$name" "$(stat -c %s "$dir/listing")" "$(awk '$1 == "references" { print $2 }' "$dir/stats")" \
    "$(wall_ms "$dir/m.two-pass")" "$(wall_ms "$dir/m.two-file")" "$(wall_ms "$dir/m.hex2")" \
    "$(wall_ms "$dir/m.nasm")" "$(wall_ms "$dir/m.wc")" "$img_ms" \
    "$(ratio "$dir/m.two-pass" "$dir/m.hex2")" "$(ratio "$dir/m.two-file" "$dir/m.hex2")" \
    "$(ratio "$dir/m.nasm" "$dir/m.hex2")" \
    "$(ratio "$dir/m.two-pass" "$dir/m.wc")" "$(ratio "$dir/m.hex2" "$dir/m.wc")" \
    "$(rss "$dir/m.two-pass")" "$(rss "$dir/m.hex2")" "$(rss "$dir/m.nasm")" "$(rss "$dir/m.wc")" \
    "$img_rss" | tee -a "$results"
  if [ -n "$image" ]; then
    printf '        hexlink-image / hex2 %.2f, / wc %.2f, / two-pass %.2f\n' \
      "$(ratio "$dir/m.image" "$dir/m.hex2")" "$(ratio "$dir/m.image" "$dir/m.wc")" \
      "$(ratio "$dir/m.image" "$dir/m.two-pass")" | tee -a "$results"
  fi
  if [ -n "$image_before" ]; then
    printf '        hexlink-image before %s ms, after / before %.2f, before / wc %.2f\n' \
      "$(wall_ms "$dir/m.image-before")" "$(ratio "$dir/m.image" "$dir/m.image-before")" \
      "$(ratio "$dir/m.image-before" "$dir/m.wc")" | tee -a "$results"
  fi
done
echo "results in $results; checksums in $checksums" >&2
[ "$differ" = 0 ] || { echo "peers.sh: the images differ (see $checksums)" >&2; exit 1; }
[ "$reported" = 0 ] || { echo "peers.sh: hexlink-image reports on a workload (see $checksums)" >&2; exit 1; }
