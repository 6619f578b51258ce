#!/usr/bin/python3
"""A member of a group call: the matrix-nio peer of tests/peers/nio/nio_peer.py
(same line protocol, same commands) that joins a room's group call as
another client would, with python3-aiortc for the media.

The call is the room's "com.famedly.call.member" state: one entry per member
device (call_id, device_id, expires_ts, application "m.call", scope "m.room",
a mesh focus). Every pair of member devices holds one call of its own; of
the two, the device whose "<user id>|<device id>" sorts first places it. The
calls' m.call.* events travel as Olm-encrypted to-device messages carrying
conf_id (the group call's id) and device_id (the sender's device); an event
counts only from a device the room's state lists for its sender, with the
keys that device published. A member that leaves the room, or whose entry
goes, is hung up on. Every call sends a 440 Hz tone and a moving picture
and counts what comes in, per member device.

Once in the call the peer syncs in the background, so it answers and places
calls while the test does other things.

Commands added:
  create_group  name, invite -> room_id: a room whose members may all write their call entry
  gc_join      room_id, [timeout_ms] -> call_id: joins the group call the room's state shows
  gc_media     participants, [audio_frames], [video_frames], [timeout_ms] -> received: until media
               has come from that many other member devices, at least so many frames of each;
               received maps "<user id>|<device id>" to {audio, video, ended}
  gc_received  -> received, left: what came so far, and whether the room's state still lists us
  gc_leave     -> {}: hangs up every call and withdraws the entry
  kick         room_id, user_id -> {}
"""
import asyncio
import os
import secrets
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "nio"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "webrtc"))

import aioice.ice  # noqa: E402
import nio  # noqa: E402
from aiortc import RTCPeerConnection, RTCSessionDescription  # noqa: E402
from aiortc.sdp import candidate_from_sdp  # noqa: E402
from nio.crypto.olm_machine import Olm  # noqa: E402

import nio_peer  # noqa: E402
from nio_peer import PeerError  # noqa: E402

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

from aiortc_peer import Picture, Tone  # noqa: E402

MEMBER = "com.famedly.call.member"
ENTRY_LIFETIME_MS = 3600 * 1000

# nio opens Olm messages of the types it knows; call events it would drop
# are kept here, with the sender's keys, for the peer to read.
CALL_EVENTS = []
_handle_olm_event = Olm._handle_olm_event


def _keep_call_events(self, sender, sender_key, payload):
    if str(payload.get("type", "")).startswith("m.call."):
        CALL_EVENTS.append((sender, sender_key, payload))
        return None
    return _handle_olm_event(self, sender, sender_key, payload)


Olm._handle_olm_event = _keep_call_events


class Link:
    """The call with one other member device."""

    def __init__(self, pid, user, device):
        self.pid = pid
        self.user = user
        self.device = device
        self.call_id = None
        self.party_id = "nio" + secrets.token_hex(6)
        self.pc = None
        self.remote_set = False
        self.pending = []
        self.audio = 0
        self.video = 0
        self.ended = None
        self.tasks = []


class GroupPeer(nio_peer.Peer):
    def __init__(self):
        super().__init__()
        self.lock = asyncio.Lock()
        self.room_id = None
        self.conf_id = None
        self.links = {}
        self.entries = []
        self.state_seen = 0
        self.state_read_at = 0.0
        self.background = None
        self.errors = []
        self.seen_events = []

    def own_id(self):
        return f"{self.client.user_id}|{self.client.device_id}"

    async def step(self, timeout_ms=0):
        # One sync at a time, whether the test or the background asks.
        async with self.lock:
            answer = await super().step(timeout_ms)
            if self.conf_id is not None:
                await self.pump()
            return answer

    async def run_in_background(self):
        while self.conf_id is not None:
            try:
                await self.step(1000)
            except Exception as error:  # noqa: BLE001 - the next round tries again
                self.errors.append(f"{type(error).__name__}: {error}")
                print(f"group peer: {type(error).__name__}: {error}", file=sys.stderr, flush=True)
                await asyncio.sleep(0.5)

    async def until(self, found, timeout_ms, what):
        if self.background is None:
            return await super().until(found, timeout_ms, what)
        deadline = time.monotonic() + timeout_ms / 1000
        while True:
            result = found()
            if result is not None:
                return result
            if time.monotonic() >= deadline:
                raise PeerError(f"timed out waiting for {what}")
            await asyncio.sleep(0.1)

    # --- the room's state ---

    async def read_state(self):
        answer = await self.client.room_get_state(self.room_id)
        if not isinstance(answer, nio.RoomGetStateResponse):
            # A member who was put out reads nothing any more: what it knew stays.
            return
        joined = set()
        entries = []
        for event in answer.events:
            if event.get("type") == "m.room.member" and event.get("content", {}).get("membership") == "join":
                joined.add(event.get("state_key"))
        now = time.time() * 1000
        for event in answer.events:
            if event.get("type") != MEMBER or event.get("state_key") != event.get("sender"):
                continue
            user = event["state_key"]
            if user not in joined:
                continue
            for entry in event.get("content", {}).get("memberships") or []:
                if not isinstance(entry, dict) or not isinstance(entry.get("expires_ts"), (int, float)):
                    continue
                if entry["expires_ts"] <= now or not entry.get("call_id") or not entry.get("device_id"):
                    continue
                entries.append((event.get("origin_server_ts", 0), user, entry))
        entries.sort(key=lambda item: item[0])
        self.entries = entries
        self.state_read_at = time.monotonic()

    def others(self):
        found = {}
        for _ts, user, entry in self.entries:
            if entry["call_id"] != self.conf_id:
                continue
            pid = f"{user}|{entry['device_id']}"
            if pid != self.own_id():
                found[pid] = (user, entry["device_id"])
        return found

    async def write_entry(self, present):
        entries = []
        if present:
            entries.append({"call_id": self.conf_id, "application": "m.call", "scope": "m.room",
                            "device_id": self.client.device_id, "expires_ts": int(time.time() * 1000) + ENTRY_LIFETIME_MS,
                            "foci_active": [{"type": "mesh"}]})
        answer = await self.client.room_put_state(self.room_id, MEMBER, {"memberships": entries},
                                                  state_key=self.client.user_id)
        if not isinstance(answer, nio.RoomPutStateResponse):
            raise PeerError(f"writing the call entry failed: {answer}")

    # --- to-device ---

    async def device(self, user, device_id):
        client = self.client
        if device_id not in client.device_store[user]:
            client.olm.users_for_key_query.add(user)
            await client.keys_query()
        return client.device_store[user].get(device_id)

    async def send_to(self, link, kind, fields):
        client = self.client
        device = await self.device(link.user, link.device)
        if device is None:
            raise PeerError(f"no keys for {link.pid}")
        session = client.olm.session_store.get(device.curve25519)
        if session is None:
            await client.keys_claim({link.user: [link.device]})
            session = client.olm.session_store.get(device.curve25519)
        if session is None:
            raise PeerError(f"no Olm session with {link.pid}")
        content = {"call_id": link.call_id, "party_id": link.party_id, "version": "1", "conf_id": self.conf_id,
                   "device_id": client.device_id, "seq": 0}
        content.update(fields)
        encrypted = client.olm._olm_encrypt(session, device, kind, content)
        answer = await client.to_device(nio.ToDeviceMessage("m.room.encrypted", link.user, link.device, encrypted))
        if not isinstance(answer, nio.ToDeviceResponse):
            raise PeerError(f"to-device message not sent: {answer}")

    @staticmethod
    def outgoing(sdp):
        # aiortc 1.4 cannot read its own abs-send-time header extension on
        # Python 3.11 (its parser takes three bytes for four), so two of
        # these peers leave it out of what they agree on.
        return "".join(line for line in sdp.splitlines(keepends=True) if "abs-send-time" not in line)

    def metadata(self, sdp):
        for line in sdp.splitlines():
            if line.startswith("a=msid:"):
                stream = line[len("a=msid:"):].split(" ")[0]
                return {stream: {"purpose": "m.usermedia", "audio_muted": False, "video_muted": False}}
        return {}

    # --- the calls ---

    def new_connection(self, link):
        link.pc = RTCPeerConnection()

        def on_track(track):
            link.tasks.append(asyncio.ensure_future(self.consume(link, track)))

        link.pc.on("track", on_track)

    def add_media(self, link):
        link.pc.addTrack(Tone())
        link.pc.addTrack(Picture())

    async def consume(self, link, track):
        while True:
            try:
                await track.recv()
            except Exception:  # noqa: BLE001 - the track ended
                return
            if link.ended is not None:
                return
            if track.kind == "video":
                link.video += 1
            else:
                link.audio += 1

    async def add_candidate(self, link, item):
        line = item.get("candidate") or ""
        if not line:
            return
        candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
        candidate.sdpMid = item.get("sdpMid") or None
        candidate.sdpMLineIndex = item.get("sdpMLineIndex")
        await link.pc.addIceCandidate(candidate)

    async def place(self, link):
        link.call_id = "nio" + secrets.token_hex(8)
        self.new_connection(link)
        self.add_media(link)
        await link.pc.setLocalDescription(await link.pc.createOffer())
        sdp = self.outgoing(link.pc.localDescription.sdp)
        await self.send_to(link, "m.call.invite", {"lifetime": 60000, "offer": {"type": "offer", "sdp": sdp},
                                                   "sdp_stream_metadata": self.metadata(sdp)})

    async def end(self, link, reason, tell):
        if link.ended is not None:
            return
        link.ended = reason
        if tell and link.call_id:
            try:
                await self.send_to(link, "m.call.hangup", {"reason": reason})
            except PeerError:
                pass
        if link.pc:
            await link.pc.close()

    async def on_call_event(self, sender, sender_key, payload):
        content = payload.get("content") if isinstance(payload.get("content"), dict) else {}
        kind = payload.get("type")
        device_id = payload.get("sender_device")
        pid = f"{sender}|{device_id}"
        self.seen_events.append(f"{kind} from {sender[:6]}")
        others = self.others()
        if content.get("conf_id") != self.conf_id or pid not in others:
            return
        # The keys the message came with must be those the device published.
        device = await self.device(sender, device_id)
        if (device is None or device.curve25519 != sender_key
                or (payload.get("keys") or {}).get("ed25519") != device.ed25519):
            return
        link = self.links.get(pid)
        if kind == "m.call.invite":
            if link is not None and link.ended is None:
                return
            link = Link(pid, sender, device_id)
            self.links[pid] = link
            link.call_id = content.get("call_id")
            self.new_connection(link)
            await link.pc.setRemoteDescription(RTCSessionDescription(sdp=content["offer"]["sdp"], type="offer"))
            link.remote_set = True
            self.add_media(link)
            await link.pc.setLocalDescription(await link.pc.createAnswer())
            sdp = self.outgoing(link.pc.localDescription.sdp)
            await self.send_to(link, "m.call.answer", {"answer": {"type": "answer", "sdp": sdp},
                                                       "sdp_stream_metadata": self.metadata(sdp)})
            return
        if link is None or link.ended is not None or content.get("call_id") != link.call_id:
            return
        if kind == "m.call.answer" and not link.remote_set:
            await link.pc.setRemoteDescription(RTCSessionDescription(sdp=content["answer"]["sdp"], type="answer"))
            link.remote_set = True
            await self.send_to(link, "m.call.select_answer", {"selected_party_id": content.get("party_id")})
            for item in link.pending:
                await self.add_candidate(link, item)
            link.pending = []
        elif kind == "m.call.candidates":
            for item in content.get("candidates") or []:
                if link.remote_set:
                    await self.add_candidate(link, item)
                else:
                    link.pending.append(item)
        elif kind in ("m.call.hangup", "m.call.reject"):
            await self.end(link, content.get("reason", "user_hangup"), tell=False)

    async def pump(self):
        # The room's state again when it changed, and now and then anyway.
        changed = False
        while self.state_seen < len(self.raw):
            room_id, source = self.raw[self.state_seen]
            self.state_seen += 1
            if room_id == self.room_id and source.get("type") in (MEMBER, "m.room.member"):
                changed = True
        if changed or time.monotonic() - self.state_read_at > 3:
            await self.read_state()
        while CALL_EVENTS:
            sender, sender_key, payload = CALL_EVENTS.pop(0)
            try:
                await self.on_call_event(sender, sender_key, payload)
            except Exception as error:  # noqa: BLE001 - one bad event ends nothing else
                self.errors.append(f"call event {payload.get('type')}: {type(error).__name__}: {error}")
                print(f"group peer: call event: {type(error).__name__}: {error}", file=sys.stderr, flush=True)
        others = self.others()
        for pid, link in list(self.links.items()):
            if pid not in others and link.ended is None:
                await self.end(link, "user_hangup", tell=True)
        for pid, (user, device_id) in others.items():
            if pid in self.links or not (self.own_id() < pid):
                continue
            link = Link(pid, user, device_id)
            self.links[pid] = link
            await self.place(link)

    # --- commands ---

    async def create_group(self, name, invite):
        client = self.require_client()
        levels = {"events": {MEMBER: 0}}
        answer = await client.room_create(name=name, invite=list(invite), power_level_override=levels)
        if not isinstance(answer, nio.RoomCreateResponse):
            raise PeerError(f"room creation failed: {answer}")
        room_id = answer.room_id
        await self.until(lambda: room_id if room_id in client.rooms else None, 20000, "the new room")
        return {"room_id": room_id}

    async def gc_join(self, room_id, timeout_ms=30000):
        self.require_client()
        self.room_id = room_id
        deadline = time.monotonic() + int(timeout_ms) / 1000
        while True:
            await self.read_state()
            calls = [entry["call_id"] for _ts, _user, entry in self.entries]
            if calls:
                break
            if time.monotonic() >= deadline:
                raise PeerError("no group call in the room")
            await super().step(1000)
        self.conf_id = calls[0]
        for user in {user for _ts, user, _entry in self.entries}:
            self.client.olm.users_for_key_query.add(user)
        if self.client.should_query_keys:
            await self.client.keys_query()
        await self.write_entry(True)
        self.state_seen = len(self.raw)
        self.background = asyncio.ensure_future(self.run_in_background())
        return {"call_id": self.conf_id}

    def received(self):
        return {pid: {"audio": link.audio, "video": link.video, "ended": link.ended}
                for pid, link in self.links.items()}

    async def gc_media(self, participants, audio_frames=1, video_frames=1, timeout_ms=60000):
        def enough():
            full = [link for link in self.links.values()
                    if link.audio >= int(audio_frames) and link.video >= int(video_frames)]
            return {"received": self.received()} if len(full) >= int(participants) else None

        try:
            return await self.until(enough, int(timeout_ms), "media from the other members")
        except PeerError as error:
            raise PeerError(f"{error}: {self.received()}; errors: {self.errors[-5:]}; "
                            f"call events seen: {self.seen_events[-12:]}") from None

    async def gc_received(self):
        return {"received": self.received()}

    async def gc_leave(self):
        for link in list(self.links.values()):
            await self.end(link, "user_hangup", tell=True)
        self.conf_id, conf = None, self.conf_id
        if self.background is not None:
            await self.background
            self.background = None
        if conf is not None:
            self.conf_id = conf
            try:
                await self.write_entry(False)
            finally:
                self.conf_id = None
        return {}

    async def kick(self, room_id, user_id):
        answer = await self.require_client().room_kick(room_id, user_id)
        if not isinstance(answer, nio.RoomKickResponse):
            raise PeerError(f"kick failed: {answer}")
        return {}

    async def close(self):
        self.conf_id = None
        if self.background is not None:
            self.background.cancel()
        for link in self.links.values():
            if link.pc:
                await link.pc.close()
        await super().close()


nio_peer.Peer = GroupPeer
nio_peer.COMMANDS = nio_peer.COMMANDS | {"create_group", "gc_join", "gc_media", "gc_received", "gc_leave", "kick"}

if __name__ == "__main__":
    nio_peer.asyncio.run(nio_peer.main())
