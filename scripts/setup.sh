#!/usr/bin/env bash
# Installs what this project needs on Debian bookworm, and nothing that is
# already there. Safe to run again; it only acts on what is missing.
# Usage: scripts/setup.sh [--run|--tests]
#   --run    what the program needs to build and run: the Debian packages of
#            deps/apt/*.txt except the test-*.txt lists
#   --tests  that, and the test tools and peers as well: the test-*.txt lists,
#            Node.js when missing and the npm peers of tests/peers/*/ from
#            their lock files
# Without an argument it installs everything, as --tests does.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=tests
case "${1:-}" in
  --run) mode=run ;;
  --tests|"") mode=tests ;;
  *) echo "usage: scripts/setup.sh [--run|--tests]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

lists=()
for list in deps/apt/*.txt; do
  case "$(basename "$list")" in
    test-*) [ "$mode" = tests ] && lists+=("$list") ;;
    *) lists+=("$list") ;;
  esac
done
wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$pkg") ;;
  esac
done
# Node.js (with npm) runs the independent test peers; a machine may already
# carry another build of it, which Debian's npm package would conflict with.
if [ "$mode" = tests ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$mode" = tests ] || exit 0
for lock in tests/peers/*/package-lock.json; do
  [ -f "$lock" ] || continue
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.quelt-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
    echo "setup: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$lock" "$stamp"
  fi
done
