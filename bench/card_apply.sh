#!/usr/bin/env bash
# A camera's card: `sorvik rename --apply` over N files in one folder of a FAT32 volume mounted
# through fusefat (made here in an image file), against a shell loop of `mv` over the same
# files, and, with TWICE=1, against the loop moving each file twice, through a temporary name,
# as sorvik's executor does. The preset replaces "IMG" with "Holiday", and every run renames
# the files back afterwards with the same tool. Prints each time as it is measured (on
# standard error), then the medians of the runs in seconds. fusefat looks a name up through
# the whole folder, so every step costs more as the folder grows: 2,000 files take minutes.
#
# Usage: [TWICE=1] bench/card_apply.sh [files] [runs]    (defaults 2000 and 3)
# Needs the release build (make bench): build/release/bin/sorvik (or the program SORVIK
# names), fusefat and mkfs.vfat, and the right to mount (root, or /dev/fuse with fusermount).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-2000}
runs=${2:-3}
twice=${TWICE:-0}
sorvik=${SORVIK:-$PWD/build/release/bin/sorvik}
[ -x "$sorvik" ] || { echo "card_apply: build the release preset first ($sorvik)" >&2; exit 1; }
for tool in fusefat mkfs.vfat fusermount; do
    command -v "$tool" >/dev/null || { echo "card_apply: $tool is missing" >&2; exit 1; }
done

scene=$(mktemp -d "${TMPDIR:-/tmp}/sorvik-card-XXXXXX")
card=$scene/card
cleanup() {
    fusermount -u "$card" 2>/dev/null || umount -l "$card" 2>/dev/null || true
    rm -rf "$scene"
}
trap cleanup EXIT
mkdir -p "$card" "$scene/data/sorvik" "$scene/config" "$scene/home"
export HOME=$scene/home XDG_DATA_HOME=$scene/data XDG_CONFIG_HOME=$scene/config

truncate -s 256M "$scene/card.img"
mkfs.vfat -F 32 "$scene/card.img" >/dev/null
fusefat -o rw+ "$scene/card.img" "$card" >/dev/null
files=$card/DCIM
mkdir "$files"

preset() { # name find replacement
    printf '{"id":"%s","name":"%s","symbol":"text","colorHex":"3478F6","schemaVersion":1,"isBuiltIn":false,"rules":[{"id":"%s","isEnabled":true,"kind":{"type":"replace","config":{"find":"%s","replacement":"%s","regex":false,"caseSensitive":true,"scope":"name","occurrence":"all"}}}]}' \
        "$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)" "$1" "$(cat /proc/sys/kernel/random/uuid | tr a-z A-Z)" "$2" "$3"
}
printf '{"schemaVersion":1,"presets":[%s,%s]}' "$(preset Forward IMG Holiday)" \
    "$(preset Backward Holiday IMG)" >"$scene/data/sorvik/presets.json"

cd "$files"
for ((index = 0; index < count; ++index)); do
    printf 'x' >"$(printf 'IMG_%04d.JPG' "$index")"
done
"$sorvik" grant "$files" >/dev/null

seconds() { # command…: its elapsed seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
mvLoop() { # from to
    local file
    for file in "$1"*; do mv -- "$file" "$2${file#"$1"}"; done
}
mvTwiceLoop() { # from to: each file through a hidden temporary name, as two passes
    local file
    for file in "$1"*; do mv -- "$file" ".$file.tmp"; done
    for file in ."$1"*.tmp; do
        file=${file#.}
        file=${file%.tmp}
        mv -- ".$file.tmp" "$2${file#"$1"}"
    done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a sorvikTime mvTime twiceTime
for ((run = 0; run < runs; ++run)); do
    rm -f "$XDG_DATA_HOME/sorvik/history.json"
    sorvikTime+=("$(seconds "$sorvik" rename --preset Forward --apply IMG_*)")
    echo "run $((run + 1)): sorvik --apply ${sorvikTime[-1]} s" >&2
    "$sorvik" rename --preset Backward --apply Holiday_* >/dev/null
    mvTime+=("$(seconds mvLoop IMG Holiday)")
    echo "run $((run + 1)): mv loop ${mvTime[-1]} s" >&2
    mvLoop Holiday IMG
    if [ "$twice" = 1 ]; then
        twiceTime+=("$(seconds mvTwiceLoop IMG Holiday)")
        echo "run $((run + 1)): mv loop, twice ${twiceTime[-1]} s" >&2
        mvLoop Holiday IMG
    fi
done

st=$(printf '%s\n' "${sorvikTime[@]}" | median)
mt=$(printf '%s\n' "${mvTime[@]}" | median)
printf '%d files on FAT32 through fusefat, medians of %d runs\n' "$count" "$runs"
printf '  mv loop            %7.3f s\n' "$mt"
if [ "$twice" = 1 ]; then
    tt=$(printf '%s\n' "${twiceTime[@]}" | median)
    printf '  mv loop, twice     %7.3f s  %.2f x the loop\n' "$tt" "$(echo "$tt / $mt" | bc -l)"
fi
printf '  sorvik --apply     %7.3f s  %.2f x the loop\n' "$st" "$(echo "$st / $mt" | bc -l)"
