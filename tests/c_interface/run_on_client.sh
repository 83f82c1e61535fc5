#!/usr/bin/env bash
# Runs a host on a private copy of the library whose configuration file names
# the given client, in a directory of its own that goes at the end.
#
#   run_on_client.sh HOST LIBRARY CLIENT [RUNNER]
#
# A Windows host (RUNNER: the build's wine-run) is copied beside its copy of
# vorel.dll, where Windows looks first; CLIENT is then the Windows path of
# the client DLL. A Linux host finds its copy through LD_LIBRARY_PATH.
set -euo pipefail

host=$1 library=$2 client=$3 runner=${4:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/vorel-host.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$library" "$work/"
name=$(basename "$library")
printf '[ConfigPath]\nPathName=%s\n' "$client" >"$work/${name%.*}.ini"
if [ -n "$runner" ]; then
    cp "$host" "$work/"
    "$runner" "$work/$(basename "$host")"
else
    LD_LIBRARY_PATH=$work "$host"
fi
