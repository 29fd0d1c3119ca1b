#!/usr/bin/env bash
# Installs what bench/failing_source.py needs: Debian's python3-fusepy and
# the FUSE mount helper. Run as root (apt-get).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null || ! command -v fusermount >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq python3-fusepy fuse3 >/dev/null
fi
/usr/bin/python3 -c 'import fusepy' && command -v fusermount >/dev/null
[ -e /dev/fuse ] || { echo "failing_source_setup.sh: /dev/fuse is missing: FUSE cannot run here" >&2; exit 1; }
echo "failing_source_setup.sh: python3-fusepy and fusermount are installed"
