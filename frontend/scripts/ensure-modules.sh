#!/usr/bin/env bash
# Installs the front end's npm packages exactly as package-lock.json lists
# them, with the machine's Node.js, only when node_modules is missing or the
# lock changed since the last install. scripts/setup and the build both call it.
set -euo pipefail
front=$(cd "$(dirname "$0")/.." && pwd)
cd "$front"
stamp=node_modules/.quillory-lock
if [[ -f "$stamp" ]] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "setup: npm is missing: the front end needs the machine's Node.js 20 and npm" >&2
  exit 1
fi
echo "setup: installing the front end's npm packages"
NEXT_TELEMETRY_DISABLED=1 npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
