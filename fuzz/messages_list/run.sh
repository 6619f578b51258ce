#!/bin/sh
# Builds the message list fuzz target with clang and runs it for a bounded
# time (default 60 seconds). Usage: fuzz/messages_list/run.sh [seconds]
# A crash, leak, time-out or sanitizer report fails the script and leaves the
# reproducer in the build directory's artifacts folder.
set -eu
SECONDS_PER_TARGET="${1:-60}"
. "$(dirname "$0")/../fuzz-run.sh"
TARGET=fuzz_messages_list

fuzz_build "$TARGET"

# Seeds: a control byte, then room events as servers send them: messages,
# an edit, reactions, a donation, thread replies, redactions with and
# without a parent reason, group-call memberships, a call invite, state.
mkdir -p "$BUILD/corpus"
/usr/bin/python3 - "$BUILD/corpus" <<'PY'
import json, os, sys
out = sys.argv[1]
T = 1705320000000
def ev(i, type, content, sender="@bob:x.org", ts=0, **more):
    e = {"event_id": "$" + i, "type": type, "content": content, "sender": sender,
         "origin_server_ts": T + ts, "room_id": "!room:example.org"}
    e.update(more)
    return e
def rel(kind, target, **more):
    r = {"rel_type": kind, "event_id": "$" + target}
    r.update(more)
    return {"m.relates_to": r}
text = lambda body, **more: dict({"msgtype": "m.text", "body": body}, **more)
chat = [
    ev("create", "m.room.create", {"creator": "@bob:x.org", "room_version": "10"}, state_key=""),
    ev("join", "m.room.member", {"membership": "join", "displayname": "Bob"}, state_key="@bob:x.org", ts=1),
    ev("m1", "m.room.message", text("hello"), ts=1000),
    ev("r1", "m.reaction", rel("m.annotation", "m1", key="+1"), sender="@me:x.org", ts=1500),
    ev("m2", "m.room.message", text("tpyo"), sender="@me:x.org", ts=2000),
    ev("e1", "m.room.message", dict(text("* typo", **{"m.new_content": text("typo")}), **rel("m.replace", "m2")),
       sender="@me:x.org", ts=3000),
    ev("d1", "m.room.message", dict({"msgtype": "m.quelt.wallet.donate", "body": "1 TON", "transaction": "0x1",
       "amount": "1", "symbol": "TON", "network": "ton"}, **rel("m.annotation", "m1")), ts=3500),
    ev("t1", "m.room.message", dict(text("in a thread"), **rel("m.thread", "m1")), ts=4000),
    ev("t2", "m.room.message", dict(text("reply"), **rel("m.thread", "m1", is_falling_back=True,
       **{"m.in_reply_to": {"event_id": "$t1"}})), sender="@me:x.org", ts=4100),
    ev("m3", "m.room.message", text("next day"), ts=86401000),
    ev("m4", "m.room.message", text("oops"), ts=86402000),
    ev("x1", "m.room.redaction", {"redacts": "$m4", "reason": "ParentEvent:$m3"}, ts=86402500, redacts="$m4"),
    ev("x2", "m.room.redaction", {"redacts": "$r1"}, sender="@me:x.org", ts=86402600),
]
calls = [
    ev("c1", "com.famedly.call.member", {"memberships": [{"call_id": "call1", "device_id": "D1"}]},
       state_key="@bob:x.org", ts=5000, unsigned={"prev_content": {"memberships": []}}),
    ev("c2", "com.famedly.call.member", {"memberships": [{"call_id": "call1", "device_id": "D2"}]},
       state_key="@me:x.org", ts=5500, unsigned={"prev_content": {"memberships": [{"call_id": "call1"}]}}),
    ev("c3", "com.famedly.call.member", {"memberships": []}, state_key="@bob:x.org", ts=6000,
       unsigned={"prev_content": {"memberships": [{"call_id": "call1", "device_id": "D1"}]}}),
    ev("inv", "m.call.invite", {"call_id": "c9", "version": "1", "lifetime": 60000,
       "offer": {"type": "offer", "sdp": ""}}, ts=7000),
    ev("hang", "m.call.hangup", {"call_id": "c9", "version": "1"}, sender="@me:x.org", ts=8000),
    ev("name", "m.room.name", {"name": "Room"}, state_key="", ts=9000),
    ev("gone", "m.room.message", {}, ts=9500, unsigned={"redacted_because": ev("x9", "m.room.redaction",
       {"reason": "ParentEvent:$m1"}, ts=9600)}),
]
odd = [
    ev("m1", "m.room.message", text("same id twice")),
    ev("m1", "m.room.message", text("again"), ts=-5),
    ev("e", "m.room.message", dict(text("*"), **{"m.new_content": 5}, **rel("m.replace", "e"))),
    ev("r", "m.reaction", rel("m.annotation", "nowhere", key=["no"])),
    ev("t", "m.room.message", dict(text("loop"), **rel("m.thread", "t"))),
    ev("d", "m.room.message", {"msgtype": "m.quelt.wallet.donate", "amount": "x1e999", "m.relates_to": []}),
]
seeds = [(0x01 | 2 << 1 | 4 << 5, chat), (0x10 | 2 << 5, chat), (0x01 | 1 << 1 | 7 << 5, calls),
         (0x01 | 7 << 5, chat + calls), (0x03, odd), (0x11 | 3 << 1, odd + chat)]
for i, (control, events) in enumerate(seeds):
    open(os.path.join(out, "seed%d" % i), "wb").write(bytes([control]) + json.dumps(events).encode())
PY

fuzz_run "$TARGET" "$BUILD/corpus" "$SECONDS_PER_TARGET" 16384 || exit 1
echo "fuzzing finished without findings"
