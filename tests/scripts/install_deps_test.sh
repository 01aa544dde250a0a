#!/usr/bin/env bash
# scripts/install-deps against stubbed apt-get, dpkg-query and sudo: every
# apt-get call carries the lock timeout, and a held lock is named once and
# waited for. Usage: install_deps_test.sh PATH/TO/scripts/install-deps
set -euo pipefail
script=$(realpath "$1")
scratch=$(mktemp -d)
holder=""
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A copy of its own, so that its npm step finds no lock file and stays away
# from the network.
mkdir -p "$scratch/repo/scripts" "$scratch/bin"
cp "$script" "$scratch/repo/scripts/install-deps"
: >"$scratch/lists-lock"
: >"$scratch/lock-frontend"
: >"$scratch/lock"

# Every package looks missing; apt-get only writes down how it was called and
# whether the lists lock's holder was still alive then.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
exit 1
EOF
cat >"$scratch/bin/sudo" <<'EOF'
#!/bin/sh
exec "$@"
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
state=free
if [ -n "${HOLDER_PID:-}" ] && kill -0 "$HOLDER_PID" 2>/dev/null; then state=held; fi
echo "$state apt-get $*" >>"$APT_LOG"
EOF
chmod +x "$scratch/bin/"*

run_script() {
  : >"$scratch/apt.log"
  PATH="$scratch/bin:$PATH" APT_LOG="$scratch/apt.log" \
    ORV_LISTS_LOCK="$scratch/lists-lock" ORV_DPKG_LOCKS="$scratch/lock-frontend $scratch/lock" \
    "$scratch/repo/scripts/install-deps" >"$scratch/out.log" 2>&1 || fail "install-deps ended with $?: $(cat "$scratch/out.log")"
}

# Holds a write lock on FILE for SECONDS as apt takes its locks: fcntl, not
# flock. perl is part of every Debian system; struct flock as on x86-64.
hold_lock() {
  perl -MFcntl -e 'open(my $f, "+<", $ARGV[0]) or die "$!";
    fcntl($f, F_SETLK, pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 0, 0, 0)) or die "lock: $!";
    print "held\n"; $| = 1; sleep $ARGV[1];' "$1" "$2" >"$scratch/holder.out" &
  holder=$!
  for _ in $(seq 50); do
    grep -q held "$scratch/holder.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "could not hold $1"
}

# 1. No lock held: update, then install, each with the timeout; not a word of waiting.
run_script
[ "$(wc -l <"$scratch/apt.log")" -eq 2 ] || fail "expected two apt-get calls: $(cat "$scratch/apt.log")"
grep -q ' update ' "$scratch/apt.log" || fail "no apt-get update: $(cat "$scratch/apt.log")"
grep -q ' install ' "$scratch/apt.log" || fail "no apt-get install: $(cat "$scratch/apt.log")"
while read -r _ _ first second _; do
  [ "$first $second" = "-o DPkg::Lock::Timeout=600" ] || fail "an apt-get call without the lock timeout: $first $second"
done <"$scratch/apt.log"
if grep -q waiting "$scratch/out.log"; then fail "said it waits with no lock held: $(cat "$scratch/out.log")"; fi

# 2. The lists lock held for 3 s: one line says so, and apt-get update runs
# only once it is free (apt itself does not wait for that lock).
hold_lock "$scratch/lists-lock" 3
HOLDER_PID=$holder
export HOLDER_PID
run_script
wait "$holder" || true
holder=""
[ "$(grep -c waiting "$scratch/out.log")" -eq 1 ] || fail "expected one line of waiting: $(cat "$scratch/out.log")"
grep -q "holds $scratch/lists-lock; waiting up to 10 minutes" "$scratch/out.log" ||
  fail "the line does not name the lock: $(cat "$scratch/out.log")"
if grep -q '^held' "$scratch/apt.log"; then fail "apt-get ran while the lists lock was held: $(cat "$scratch/apt.log")"; fi

# 3. A dpkg lock held: the same one line (apt then waits with its timeout).
hold_lock "$scratch/lock-frontend" 2
HOLDER_PID=""
run_script
kill "$holder" 2>/dev/null || true
holder=""
grep -q "another installer (process [0-9]*) holds $scratch/lock-frontend; waiting up to 10 minutes" "$scratch/out.log" ||
  fail "no line of waiting for the dpkg lock: $(cat "$scratch/out.log")"
[ "$(grep -c waiting "$scratch/out.log")" -eq 1 ] || fail "expected one line of waiting: $(cat "$scratch/out.log")"

echo "install-deps: ok"
