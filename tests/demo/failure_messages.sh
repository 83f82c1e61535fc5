#!/usr/bin/env bash
# The demo's failure messages name the cause the demo can see: each case
# breaks one thing the demo needs, and the demo must stop with exit status 1
# and a message that names that thing.
#
#   failure_messages.sh DEMO LIBRARY
#
# DEMO is build/bin/vorel_demo, LIBRARY the libvorel.so it runs with (copied
# beside a configuration of the case's own).
set -uo pipefail

demo=$1
library=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-demo-failures.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
# The demo's own temporary directory goes into the work directory too.
export TMPDIR=$work

failures=0
# check NAME TEXT COMMAND...: COMMAND exits with 1 and its output holds TEXT.
check() {
    local name=$1 text=$2 output status
    shift 2
    output=$("$@" 2>&1)
    status=$?
    if [ "$status" = 1 ] && grep -qF -- "$text" <<<"$output"; then
        echo "ok: $name"
    else
        echo "FAILED: $name: exit status $status (expected 1), output without \"$text\":"
        sed 's/^/    /' <<<"$output"
        failures=$((failures + 1))
    fi
}

lock=$work/lock
mkdir "$lock"
touch "$work/file"

# The embedded engine's lock directory, given by FIREBIRD_LOCK, cannot be used.
check "lock directory is a file" "lock directory $work/file (Not a directory)" \
    env FIREBIRD_LOCK="$work/file" "$demo"
check "lock directory under a file" "lock directory $work/file/lock (Not a directory)" \
    env FIREBIRD_LOCK="$work/file/lock" "$demo"
# The engine makes the lock directory itself, but not its parents.
check "lock directory in a missing directory" "lock directory $work/missing/lock (No such file or directory)" \
    env FIREBIRD_LOCK="$work/missing/lock" "$demo"

# The database itself cannot be made.
check "database in a missing directory" "directory $work/missing cannot be written (No such file or directory)" \
    env FIREBIRD_LOCK="$lock" "$demo" "$work/missing/demo.fdb"
touch "$work/taken.fdb"
check "database file already there" "$work/taken.fdb already exists" \
    env FIREBIRD_LOCK="$lock" "$demo" "$work/taken.fdb"

# The library's configuration: a copy of libvorel.so without its
# libvorel.ini, and one whose libvorel.ini names no client that loads.
mkdir "$work/no-ini" "$work/no-client"
cp "$library" "$work/no-ini/libvorel.so"
cp "$library" "$work/no-client/libvorel.so"
printf '[ConfigPath]\nPathName=%s\n' "$work/no-client/libfbclient.so.2" >"$work/no-client/libvorel.ini"
check "no libvorel.ini" "$work/no-ini/libvorel.ini cannot be read (No such file or directory)" \
    env FIREBIRD_LOCK="$lock" LD_LIBRARY_PATH="$work/no-ini" "$demo"
check "no client loaded" "no Firebird client was loaded: $work/no-client/libvorel.ini" \
    env FIREBIRD_LOCK="$lock" LD_LIBRARY_PATH="$work/no-client" "$demo"

# Permissions, which root passes whatever the modes say.
if [ "$(id -u)" != 0 ]; then
    mkdir -m 0500 "$work/closed"
    check "lock directory not writable" "lock directory $work/closed (Permission denied)" \
        env FIREBIRD_LOCK="$work/closed" "$demo"
    check "database directory not writable" "directory $work/closed cannot be written (Permission denied)" \
        env FIREBIRD_LOCK="$lock" "$demo" "$work/closed/demo.fdb"
else
    echo "skipped as root, whom modes do not stop: lock directory and database directory not writable"
fi

if [ "$failures" != 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
