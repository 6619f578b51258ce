#!/usr/bin/python3
"""The matrix-nio peer of nio_peer.py (same line protocol, same commands) that
also takes part in one-to-one calls with python3-aiortc. nio's typed call
events want an integer "version", so the call events are read from the raw
timeline contents. The peer's candidates travel inside its SDP; ours come
in m.call.candidates events. Media stays on the loopback interface; the
peer sends a 440 Hz tone.

Commands added:
  call_invite  room_id, invitee, [video] -> call_id: places a call
  call_answer  room_id, [timeout_ms] -> call_id, video: answers the first call invite of another user
  call_report  [min_level], [timeout_ms] -> audio_level, state: waits until the connection is up
               and the received audio is at least min_level (RMS, 0 to 1)
  call_hangup  -> {}: hangs up with "user_hangup"
  call_wait_end [timeout_ms] -> reason: until the other side hung up or rejected
  call_mute_seen [timeout_ms] -> {}: until the other side's stream metadata says its audio is muted
"""
import asyncio
import math
import os
import secrets
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "webrtc"))

import aioice.ice  # noqa: E402
import numpy  # noqa: E402
from aiortc import RTCPeerConnection, RTCSessionDescription  # noqa: E402
from aiortc.sdp import candidate_from_sdp  # noqa: E402

import nio_peer  # noqa: E402
from nio_peer import PeerError  # noqa: E402

aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

# The 440 Hz tone of the WebRTC layer's own aiortc peer.
from aiortc_peer import RATE, Tone  # noqa: E402


class CallPeer(nio_peer.Peer):
    def __init__(self):
        super().__init__()
        self.pc = None
        self.room_id = None
        self.call_id = None
        self.party_id = "nio" + secrets.token_hex(6)
        self.seen = 0
        self.remote_set = False
        self.pending = []
        self.ended = None
        self.remote_muted = False
        self.level = 0.0
        self.tasks = []

    async def step(self, timeout_ms=0):
        answer = await super().step(timeout_ms)
        await self.pump()
        return answer

    def content_of(self, source):
        return source.get("content", {}) if isinstance(source.get("content"), dict) else {}

    async def add_candidate(self, item):
        line = item.get("candidate") or ""
        if not line:
            return
        candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
        candidate.sdpMid = item.get("sdpMid") or None
        candidate.sdpMLineIndex = item.get("sdpMLineIndex")
        await self.pc.addIceCandidate(candidate)

    async def pump(self):
        while self.seen < len(self.raw):
            room_id, source = self.raw[self.seen]
            self.seen += 1
            content = self.content_of(source)
            if self.call_id is None or content.get("call_id") != self.call_id:
                continue
            if source.get("sender") == self.client.user_id:
                continue
            kind = source.get("type")
            if kind == "m.call.candidates":
                for item in content.get("candidates", []):
                    if self.remote_set:
                        await self.add_candidate(item)
                    else:
                        self.pending.append(item)
            elif kind == "m.call.answer" and not self.remote_set:
                sdp = content["answer"]["sdp"]
                await self.pc.setRemoteDescription(RTCSessionDescription(sdp=sdp, type="answer"))
                self.remote_set = True
                await self.send_call("m.call.select_answer", {"selected_party_id": content.get("party_id")})
                for item in self.pending:
                    await self.add_candidate(item)
                self.pending = []
            elif kind in ("m.call.hangup", "m.call.reject"):
                self.ended = content.get("reason", "rejected" if kind == "m.call.reject" else "")
            elif kind in ("m.call.sdp_stream_metadata_changed", "m.call.answer", "m.call.invite"):
                for stream in (content.get("sdp_stream_metadata") or {}).values():
                    if stream.get("purpose") == "m.usermedia":
                        self.remote_muted = bool(stream.get("audio_muted"))

    async def consume(self, track):
        squares, count = 0.0, 0
        while True:
            try:
                frame = await track.recv()
            except Exception:  # noqa: BLE001 - the track ended
                return
            if track.kind != "audio":
                continue
            data = frame.to_ndarray().astype(numpy.float64) / 32768.0
            squares += float(numpy.sum(data * data))
            count += data.size
            if count >= RATE // 10:
                self.level = math.sqrt(squares / count)
                squares, count = 0.0, 0

    def new_connection(self):
        self.pc = RTCPeerConnection()
        self.pc.on("track", lambda track: self.tasks.append(asyncio.ensure_future(self.consume(track))))

    async def send_call(self, kind, fields):
        content = {"call_id": self.call_id, "party_id": self.party_id, "version": "1"}
        content.update(fields)
        return await self.send_event(self.room_id, kind, content)

    async def call_invite(self, room_id, invitee, video=False):
        self.require_client()
        self.room_id = room_id
        self.call_id = "nio" + secrets.token_hex(8)
        self.new_connection()
        self.pc.addTrack(Tone())
        if video:
            self.pc.addTransceiver("video", direction="recvonly")
        await self.pc.setLocalDescription(await self.pc.createOffer())
        await self.send_call("m.call.invite", {"lifetime": 90000, "invitee": invitee,
                                               "offer": {"type": "offer", "sdp": self.pc.localDescription.sdp}})
        return {"call_id": self.call_id}

    async def call_answer(self, room_id, timeout_ms=60000):
        me = self.require_client().user_id

        def invite():
            for index, (room, source) in enumerate(self.raw):
                if room == room_id and source.get("type") == "m.call.invite" and source.get("sender") != me:
                    return index, source
            return None

        index, source = await self.until(invite, int(timeout_ms), "a call invite")
        content = self.content_of(source)
        self.room_id = room_id
        self.call_id = content["call_id"]
        offer = content["offer"]["sdp"]
        self.new_connection()
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=offer, type="offer"))
        self.pc.addTrack(Tone())
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        self.remote_set = True
        await self.send_call("m.call.answer", {"answer": {"type": "answer", "sdp": self.pc.localDescription.sdp}})
        # Our candidates that came with the invite count from here on.
        self.seen = index
        await self.pump()
        return {"call_id": self.call_id, "video": "m=video" in offer}

    async def call_report(self, min_level=0.001, timeout_ms=60000):
        def ready():
            if self.pc and self.pc.connectionState == "connected" and self.level >= float(min_level):
                return {"audio_level": self.level, "state": self.pc.connectionState}
            return None

        return await self.until(ready, int(timeout_ms), "media from the other side")

    async def call_hangup(self):
        await self.send_call("m.call.hangup", {"reason": "user_hangup"})
        await self.pc.close()
        return {}

    async def call_wait_end(self, timeout_ms=60000):
        reason = await self.until(lambda: self.ended, int(timeout_ms), "the end of the call")
        if self.pc:
            await self.pc.close()
        return {"reason": reason}

    async def call_mute_seen(self, timeout_ms=60000):
        await self.until(lambda: True if self.remote_muted else None, int(timeout_ms), "the other side's mute")
        return {}


nio_peer.Peer = CallPeer
nio_peer.COMMANDS = nio_peer.COMMANDS | {"call_invite", "call_answer", "call_report", "call_hangup",
                                         "call_wait_end", "call_mute_seen"}

if __name__ == "__main__":
    nio_peer.asyncio.run(nio_peer.main())
