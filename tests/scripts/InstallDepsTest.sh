#!/usr/bin/env bash
# scripts/install-deps.sh as a machine with everything installed, and one where another
# package manager holds apt's locks, meet it:
#  1. with every package present it calls neither apt-get nor dpkg to change anything;
#  2. while another process holds the dpkg and the lists locks for a few seconds, it
#     waits for them instead of failing, then reports by name the package apt does not
#     have (a made-up name, so nothing is installed);
#  3. when the locks outlast its timeout it fails, naming that package.
# Needs root (apt's locks) and apt's sources; without root it is skipped.
#
# Usage: InstallDepsTest.sh REPO
set -euo pipefail

repo=${1:?usage: InstallDepsTest.sh REPO}
script="$repo/scripts/install-deps.sh"
hold="$(dirname "${BASH_SOURCE[0]}")/HoldLocks.pl"
skip=77

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "skipped: needs root and apt-get"
    exit "$skip"
fi

work=$(mktemp -d)
holder=""
cleanup() {
    [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Spies on PATH: each logs its arguments, then runs the real program.
mkdir -p "$work/bin"
for program in apt-get dpkg; do
    real=$(command -v "$program")
    printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\nexec "%s" "$@"\n' "$program" "$work" "$real" > "$work/bin/$program"
    chmod +x "$work/bin/$program"
done
: > "$work/calls"

# 1. Nothing to do. Reading dpkg's architectures is no change.
if ! PATH="$work/bin:$PATH" bash "$script" > "$work/out" 2>&1; then
    fail "a run with every package present failed: $(cat "$work/out")"
fi
if grep -v -E '^dpkg --print-(foreign-)?architecture' "$work/calls" | grep -q .; then
    fail "a run with every package present called: $(grep -v -E '^dpkg --print' "$work/calls" | tr '\n' ';')"
fi

missing="plumora-no-such-package-$$"
locks=(/var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock)

# hold_locks SECONDS: another package manager, as apt sees one, until SECONDS pass.
hold_locks() {
    perl "$hold" "$1" "${locks[@]}" > "$work/held" &
    holder=$!
    for _ in $(seq 100); do
        grep -q held "$work/held" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "could not take apt's locks"
    return 1
}

# 2. The locks are held for a while, then let go.
held_for=4
if hold_locks "$held_for"; then
    started=$(date +%s)
    : > "$work/calls"
    status=0
    PATH="$work/bin:$PATH" PLUMORA_APT_LOCK_TIMEOUT=120 bash "$script" "$missing" > "$work/out" 2>&1 || status=$?
    took=$(($(date +%s) - started))
    wait "$holder" || true
    holder=""
    [ "$status" -ne 0 ] || fail "installing a package apt does not have reported success"
    grep -q "not available from apt's sources: $missing" "$work/out" \
        || fail "the failure does not name $missing as unknown: $(cat "$work/out")"
    if grep -q 'Could not get lock' "$work/out"; then
        fail "it gave up on a held lock: $(cat "$work/out")"
    fi
    # It can only have got this far once the locks were let go.
    [ "$took" -ge $((held_for - 1)) ] || fail "it ended after $took s, before the locks were let go after $held_for s"
    grep -q "^apt-get .*install .*$missing" "$work/calls" || fail "apt-get install was never tried: $(tr '\n' ';' < "$work/calls")"
fi

# 3. The locks outlast the timeout.
if hold_locks 30; then
    status=0
    PATH="$work/bin:$PATH" PLUMORA_APT_LOCK_TIMEOUT=2 bash "$script" "$missing" > "$work/out" 2>&1 || status=$?
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    holder=""
    [ "$status" -ne 0 ] || fail "a run that never got the locks reported success"
    grep -q "$missing" "$work/out" || fail "the lock failure does not name $missing: $(cat "$work/out")"
fi

[ "$failures" -eq 0 ] || exit 1
echo "install-deps: a no-op when all is present, waits for held locks, names what it cannot install"
