#!/bin/sh
# write-anew.sh FROM TO: writes TO afresh with FROM's bytes and mode, by
# plain reads and writes, through a temporary beside TO renamed over it.
#
# The linker writes its output through a shared mapping, which leaves the
# file's cached pages in single-page pieces; each start of the program
# then maps its code page by page. Written in large blocks, the pages are
# cached in large pieces, and a start-up maps them a few at a time, as it
# does once the file has been read back from disk.
set -e
from=$1
to=$2
tmp=$to.anew.$$
trap 'rm -f "$tmp"' EXIT
cat "$from" > "$tmp"
chmod "$(stat -c %a "$from")" "$tmp"
mv -f "$tmp" "$to"
trap - EXIT
