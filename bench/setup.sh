#!/bin/sh
# Installs the comparison allocators the benchmarks run beside the library:
# two general-purpose allocators beside the sub-allocator, and talloc beside
# the contexts and in the trace replay (each runs without them too, skipping
# their rows).
set -e
missing=""
for pkg in libjemalloc-dev libmimalloc-dev libtalloc-dev; do
  if ! dpkg -s "$pkg" >/dev/null 2>&1; then missing="$missing $pkg"; fi
done
if [ -n "$missing" ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
