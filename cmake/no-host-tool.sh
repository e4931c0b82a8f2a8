#!/bin/sh
# Stands in the CMake cache for the host's binary tools (archiver, index
# builder, symbol lister, copier, dumpers, stripper): the build runs none of
# them, so a call of this is a fault in the build's rules.
echo "velmor: the build runs none of the host's binary tools; it called one with: $*" >&2
exit 1
