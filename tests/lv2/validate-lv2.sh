#!/usr/bin/env bash
# validate-lv2.sh BUNDLE KNOWN: checks the bundle's Turtle files against LV2's own
# schemas with lv2_validate (Debian's lv2-dev, with sordi) and fails on every error
# that KNOWN does not list. KNOWN holds the errors that JUCE's LV2 writer
# causes and that are kept on purpose, one a line as
#     message | subject | predicate | object
# (blank nodes written as _:b); docs/lv2.md says why each is there.
set -euo pipefail

bundle=$1
known=$2

command -v lv2_validate >/dev/null || { echo "validate-lv2: lv2_validate is missing (apt-get install lv2-dev sordi)" >&2; exit 1; }
shopt -s nullglob
files=("$bundle"/*.ttl)
[ ${#files[@]} -gt 0 ] || { echo "validate-lv2: no .ttl files in $bundle" >&2; exit 1; }

report=$(lv2_validate "${files[@]}" 2>&1 || true)
if ! grep -q '^Found [0-9]* errors among' <<< "$report"; then
    echo "validate-lv2: lv2_validate did not finish:" >&2
    echo "$report" >&2
    exit 1
fi

# Each error is its message line, then the subject, predicate and object, indented; a
# long message may carry a blank line before them.
errors=$(awk '
    function flush() { if (message != "") print message " | " subject " | " predicate " | " object; message = "" }
    /^error: / { flush(); message = substr($0, 8); n = 0; next }
    /^Found / { flush(); next }
    message != "" && /^ +[^ ]/ {
        value = $1
        if (value ~ /^b[0-9]+$/) value = "_:b"
        if (n == 0) subject = value; else if (n == 1) predicate = value; else if (n == 2) object = value
        n++
    }
    END { flush() }' <<< "$report")

allowed=$(grep -v '^[[:space:]]*\(#\|$\)' "$known" || true)
unexplained=0
while IFS= read -r error; do
    [ -n "$error" ] || continue
    if grep -qxF -- "$error" <<< "$allowed"; then
        echo "validate-lv2: known JUCE error: $error"
    else
        echo "validate-lv2: ERROR: $error" >&2
        unexplained=$((unexplained + 1))
    fi
done <<< "$errors"

if [ "$unexplained" -gt 0 ]; then
    echo "validate-lv2: $unexplained error(s) in $bundle that are not known JUCE errors" >&2
    exit 1
fi
echo "validate-lv2: $bundle passes the LV2 schemas ($(grep '^Found' <<< "$report"))"
