#!/usr/bin/env bash
# Runs every test labelled homeserver-env (the end-to-end scenarios of
# tests/e2e, label e2e, among them) against a real homeserver: two
# Synapse instances from ../shared/peer/synapse, one as older servers behave
# (the first cross-signing upload asks for the password) and one with MSC3967
# (it does not); then the same tests once more against a third with
# Synapse's own rate limits (--default-limits), all but those labelled
# long-history (they first write a room history of hundreds of messages by
# one user, which at that server's message limit takes 16 to 40 minutes).
# Each test process reaches a server from a loopback address of its own
# (HomeserverEnv), so the limits per address bind it as one user's machine;
# the limits per user and per account (messages, joins, invites, sign-ins)
# bind as they do anywhere.
# Each starts on a fresh data directory and is stopped on exit.
# When that Synapse is not there (a clone outside its workplace) the tier says
# so and is skipped.
# Usage: scripts/test-real-server.sh [--build-dir DIR] [extra ctest arguments…]
# Environment: QUELT_SYNAPSE_DIR (where start.sh lives), QUELT_SYNAPSE_PORTS
# ("PLAIN MSC3967 LIMITS", three free ports; found automatically when unset),
# QUELT_TIER_JOBS (tests run at once against one server, default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

builddir=build-release
if [ "${1:-}" = "--build-dir" ]; then builddir=$2; shift 2; fi

find_synapse() {
  if [ -n "${QUELT_SYNAPSE_DIR:-}" ]; then echo "$QUELT_SYNAPSE_DIR"; return; fi
  local candidates=("$root/../shared/peer/synapse")
  # A linked worktree lives elsewhere; its main checkout has shared/ beside it.
  local common
  if common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
    candidates+=("$(dirname "$common")/../shared/peer/synapse")
  fi
  local dir
  for dir in "${candidates[@]}"; do
    if [ -x "$dir/start.sh" ] && [ -x "$dir/stop.sh" ]; then (cd "$dir" && pwd); return; fi
  done
}

synapse=$(find_synapse || true)
if [ -z "$synapse" ] || [ ! -x "$synapse/start.sh" ]; then
  echo "real-server tier: skipped, no Synapse at ../shared/peer/synapse (set QUELT_SYNAPSE_DIR to run it)"
  exit 0
fi
if [ ! -f "$builddir/CTestTestfile.cmake" ]; then
  echo "real-server tier: no tests built in $builddir (run scripts/test.sh first)" >&2
  exit 2
fi

if [ -n "${QUELT_SYNAPSE_PORTS:-}" ]; then
  read -r port_plain port_msc port_limits <<<"$QUELT_SYNAPSE_PORTS"
else
  read -r port_plain port_msc port_limits < <(/usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(3)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
PY
)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quelt-synapse.XXXXXX")
turn_pid=
cleanup() {
  if [ -n "$turn_pid" ]; then kill "$turn_pid" 2>/dev/null || true; wait "$turn_pid" 2>/dev/null || true; fi
  "$synapse/stop.sh" --data "$work/plain" >/dev/null 2>&1 || true
  "$synapse/stop.sh" --data "$work/msc3967" >/dev/null 2>&1 || true
  "$synapse/stop.sh" --data "$work/limits" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A TURN server on the loopback interface (Debian's coturn), whose shared
# secret the two full-tier Synapses hand out credentials for, so relayed
# calls run against them too.
turn_args=()
if command -v turnserver >/dev/null 2>&1; then
  turn_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  turn_secret=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  mkdir -p "$work/turn"
  turnserver -n --listening-ip=127.0.0.1 --relay-ip=127.0.0.1 --listening-port="$turn_port" \
    --min-port=49500 --max-port=49999 --use-auth-secret --static-auth-secret="$turn_secret" \
    --realm=quelt.test --no-tls --no-dtls --no-cli --no-tcp-relay --allow-loopback-peers \
    --pidfile="$work/turn/turnserver.pid" --userdb="$work/turn/turndb" \
    --log-file="$work/turn/turnserver.log" --simple-log --no-stdout-log >"$work/turn/turnserver.out" 2>&1 &
  turn_pid=$!
  turn_args=(--turn-uri "turn:127.0.0.1:$turn_port?transport=udp" --turn-secret "$turn_secret")
else
  echo "real-server tier: no coturn (turnserver): relayed calls are skipped"
fi

started=$(date +%s)
url_plain=$("$synapse/start.sh" --data "$work/plain" --port "$port_plain" "${turn_args[@]}")
url_msc=$("$synapse/start.sh" --data "$work/msc3967" --port "$port_msc" --msc3967 "${turn_args[@]}")
url_limits=$("$synapse/start.sh" --data "$work/limits" --port "$port_limits" --default-limits)
echo "real-server tier: Synapse at $url_plain (plain), $url_msc (MSC3967) and $url_limits (default rate limits), started in $(( $(date +%s) - started )) s"

export QT_QPA_PLATFORM=offscreen
failed=()
for instance in "plain $url_plain" "msc3967 $url_msc" "limits $url_limits ^long-history$"; do
  read -r name url left_out <<<"$instance"
  begun=$(date +%s)
  echo "real-server tier: homeserver-env tests${left_out:+ but $left_out} against $name Synapse ($url)"
  if ! QUELT_TEST_HOMESERVER=$url bash scripts/with-test-env.sh \
      ctest --test-dir "$builddir" -L '^homeserver-env$' ${left_out:+-LE "$left_out"} --output-on-failure \
            -j "${QUELT_TIER_JOBS:-4}" --timeout 600 "$@"; then
    failed+=("$name")
    echo "real-server tier: the server's log is kept in $work/$name/homeserver.log until this script ends"
  fi
  echo "real-server tier: $name took $(( $(date +%s) - begun )) s"
done

# The end-to-end tier's timing of older pages, from every run of this build
# (the test homeserver's of the test command, then each Synapse's).
if [ -s "$builddir/test-output/e2e-paging.txt" ]; then
  echo "real-server tier: e2e paging timings"
  grep -F ' median ' "$builddir/test-output/e2e-paging.txt" || true
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "real-server tier: failures against ${failed[*]}" >&2
  exit 1
fi
echo "real-server tier: passed against all three instances in $(( $(date +%s) - started )) s"
