#!/usr/bin/env bash
# Whole processes under presets that ask for more work than any name needs: `sorvik rename`
# (a preview, without --apply) of one file whose name makes every rule of a stack of
# catastrophic find-and-replace expressions, `(a|aa)*b{N}`, backtrack; and how long a preview
# of such files under a smaller stack takes to end once SIGINT reaches it, 2 s into planning
# (it plans as many files as it takes to be still planning then).
# Prints elapsed seconds (the medians of the runs) and the exit statuses.
#
# Usage: bench/hostile_presets.sh [rules] [stopped rules] [runs] [stopped files]
#        (defaults 8000, 1000, 3 and 100)
# Needs the release build (make release): build/release/bin/sorvik, or the program SORVIK names.
set -euo pipefail
cd "$(dirname "$0")/.."
rules=${1:-8000}
stoppedRules=${2:-1000}
runs=${3:-3}
stoppedFiles=${4:-100}
sorvik=${SORVIK:-$PWD/build/release/bin/sorvik}
[ -x "$sorvik" ] || { echo "hostile_presets: build the release preset first ($sorvik)" >&2; exit 1; }

scene=$(mktemp -d "${TMPDIR:-/tmp}/sorvik-hostile-XXXXXX")
trap 'rm -rf "$scene"' EXIT
mkdir -p "$scene/files" "$scene/data/sorvik" "$scene/config" "$scene/home"
export HOME=$scene/home XDG_DATA_HOME=$scene/data XDG_CONFIG_HOME=$scene/config

python3 - "$scene/data/sorvik/presets.json" "$rules" "$stoppedRules" <<'PY'
import json, sys, uuid
def preset(name, count):
    rules = [{"id": str(uuid.uuid4()).upper(), "isEnabled": True,
              "kind": {"type": "replace", "config": {
                  "find": "(a|aa)*b{%d}" % (2 + index % 64), "replacement": "X", "regex": True,
                  "caseSensitive": True, "scope": "name", "occurrence": "all"}}}
             for index in range(count)]
    return {"id": str(uuid.uuid4()).upper(), "name": name, "symbol": "text",
            "colorHex": "3478F6", "schemaVersion": 1, "isBuiltIn": False, "rules": rules}
with open(sys.argv[1], "w") as file:
    json.dump({"schemaVersion": 1, "presets": [preset("Large", int(sys.argv[2])),
                                               preset("Stopped", int(sys.argv[3]))]},
              file, separators=(",", ":"))
PY
file="$scene/files/$(printf 'a%.0s' $(seq 200))bc.txt"
: >"$file"
stopped=()
for ((index = 0; index < stoppedFiles; ++index)); do
    stopped+=("$scene/files/$index$(printf 'a%.0s' $(seq 200))bc.txt")
    : >"${stopped[-1]}"
done
"$sorvik" grant "$scene/files" >/dev/null
echo "preset: $(stat -c %s "$scene/data/sorvik/presets.json") bytes"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }

declare -a previewTimes stopDelays
for ((run = 0; run < runs; ++run)); do
    start=$(now)
    status=0
    "$sorvik" rename --preset Large "$file" >/dev/null 2>"$scene/err" || status=$?
    previewTimes+=("$(echo "$(now) - $start" | bc)")
    echo "preview of one file, $rules rules: ${previewTimes[-1]} s, status $status: $(head -c 200 "$scene/err" | head -2 | tr '\n' ' ')"

    "$sorvik" rename --preset Stopped "${stopped[@]}" >/dev/null 2>"$scene/err" &
    child=$!
    sleep 2
    sent=$(now)
    kill -INT "$child"
    status=0
    wait "$child" || status=$?
    stopDelays+=("$(echo "$(now) - $sent" | bc)")
    echo "SIGINT 2 s into the preview, $stoppedRules rules, $stoppedFiles files: ended ${stopDelays[-1]} s later, status $status: $(head -2 "$scene/err" | tr '\n' ' ')"
done
echo "median preview: $(printf '%s\n' "${previewTimes[@]}" | median) s; median delay after SIGINT: $(printf '%s\n' "${stopDelays[@]}" | median) s"
