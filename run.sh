#!/usr/bin/env bash
# Builds the system and starts the editor with the files given.
set -uo pipefail
source "$(dirname "$0")/tools/setup.sh"
cd "$VS_ROOT"
vs_install_packages || exit 1
vs_configure build || exit 1
vs_build build -j "$VS_JOBS" || exit 1
if [ -x build/bin/VsEditor ]; then
  exec build/bin/VsEditor "$@"
fi
echo "The editor is not built yet. Deliverables in build/bin:"
ls -1 build/bin
