#!/usr/bin/python3
"""The other user of the call scenarios: the matrix-nio + aiortc call peer of
tests/peers/nio/call_peer.py (same line protocol, same commands) that also
sends a moving picture in video calls and counts what it receives.

Commands added or changed:
  call_invite  room_id, invitee, [video] -> call_id: places a call; a video call sends the picture
  call_answer  room_id, [timeout_ms] -> call_id, video: answers the first call invite of another
               user; a video offer gets the picture back
  call_media   [audio_frames], [video_frames], [timeout_ms] -> audio_frames, video_frames,
               audio_level, state: waits until the connection is up and at least that many audio
               and video frames have come from the other side since the call began
  call_stream_seen audio_muted, video_muted, [timeout_ms] -> {}: until the other side's latest
               stream metadata says that of its microphone and camera
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "nio"))

import numpy  # noqa: E402
from aiortc import RTCSessionDescription  # noqa: E402

import call_peer  # noqa: E402
import nio_peer  # noqa: E402
from aiortc_peer import RATE, Picture, Tone  # noqa: E402


class E2eCallPeer(call_peer.CallPeer):
    def __init__(self):
        super().__init__()
        self.audio_frames = 0
        self.video_frames = 0

    async def consume(self, track):
        squares, count = 0.0, 0
        while True:
            try:
                frame = await track.recv()
            except Exception:  # noqa: BLE001 - the track ended
                return
            if track.kind == "video":
                self.video_frames += 1
                continue
            self.audio_frames += 1
            data = frame.to_ndarray().astype(numpy.float64) / 32768.0
            squares += float(numpy.sum(data * data))
            count += data.size
            if count >= RATE // 10:
                self.level = math.sqrt(squares / count)
                squares, count = 0.0, 0

    def fresh_call(self):
        self.audio_frames = 0
        self.video_frames = 0
        self.level = 0.0
        self.ended = None
        self.remote_set = False
        self.remote_muted = False
        self.pending = []

    async def call_invite(self, room_id, invitee, video=False):
        self.require_client()
        self.fresh_call()
        self.room_id = room_id
        self.call_id = "nio" + call_peer.secrets.token_hex(8)
        self.new_connection()
        self.pc.addTrack(Tone())
        if video:
            self.pc.addTrack(Picture())
        await self.pc.setLocalDescription(await self.pc.createOffer())
        await self.send_call("m.call.invite", {"lifetime": 90000, "invitee": invitee,
                                               "offer": {"type": "offer", "sdp": self.pc.localDescription.sdp}})
        return {"call_id": self.call_id}

    async def call_answer(self, room_id, timeout_ms=60000):
        me = self.require_client().user_id
        self.fresh_call()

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
        video = "m=video" in offer
        self.new_connection()
        await self.pc.setRemoteDescription(RTCSessionDescription(sdp=offer, type="offer"))
        self.pc.addTrack(Tone())
        if video:
            self.pc.addTrack(Picture())
        await self.pc.setLocalDescription(await self.pc.createAnswer())
        self.remote_set = True
        await self.send_call("m.call.answer", {"answer": {"type": "answer", "sdp": self.pc.localDescription.sdp}})
        # Our candidates that came with the invite count from here on.
        self.seen = index
        await self.pump()
        return {"call_id": self.call_id, "video": video}

    async def call_media(self, audio_frames=1, video_frames=0, timeout_ms=60000):
        def ready():
            if (self.pc and self.pc.connectionState == "connected" and self.audio_frames >= int(audio_frames)
                    and self.video_frames >= int(video_frames)):
                return {"audio_frames": self.audio_frames, "video_frames": self.video_frames,
                        "audio_level": self.level, "state": self.pc.connectionState}
            return None

        try:
            return await self.until(ready, int(timeout_ms), "media from the other side")
        except nio_peer.PeerError as error:
            state = self.pc.connectionState if self.pc else "none"
            raise nio_peer.PeerError(f"{error} (connection {state}, {self.audio_frames} audio and "
                                     f"{self.video_frames} video frames)") from None

    def latest_stream(self):
        me = self.client.user_id
        found = None
        for _room, source in self.raw:
            content = self.content_of(source)
            if content.get("call_id") != self.call_id or source.get("sender") == me:
                continue
            for stream in (content.get("sdp_stream_metadata") or {}).values():
                if stream.get("purpose") == "m.usermedia":
                    found = stream
        return found

    async def call_stream_seen(self, audio_muted, video_muted, timeout_ms=30000):
        def seen():
            stream = self.latest_stream()
            if (stream is not None and bool(stream.get("audio_muted")) == bool(audio_muted)
                    and bool(stream.get("video_muted")) == bool(video_muted)):
                return {}
            return None

        return await self.until(seen, int(timeout_ms), "the other side's stream state")


nio_peer.Peer = E2eCallPeer
nio_peer.COMMANDS = nio_peer.COMMANDS | {"call_media", "call_stream_seen"}

if __name__ == "__main__":
    nio_peer.asyncio.run(nio_peer.main())
