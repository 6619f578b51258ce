#!/usr/bin/python3
"""An independent WebRTC peer (Debian's python3-aiortc) for the call layer's
tests, driven over standard input and output with one JSON object a line.

  aiortc_peer.py answer   reads {"type": "offer", "sdp"}, prints {"type": "answer", "sdp"}
  aiortc_peer.py offer    prints {"type": "offer", "sdp"}, reads {"type": "answer", "sdp"}

Then it takes {"type": "candidate", "candidate", "sdpMid", "sdpMLineIndex"}
lines, answers {"type": "report"} with what it received so far
({"type": "report", "videoFrames", "audioLevel"}) and ends on {"type": "bye"}.
It sends a 440 Hz tone and a moving picture of 320x240 at 15 frames a second.
ICE stays on the loopback interface; aiortc trickles nothing: its candidates
are inside its SDP.
"""
import asyncio
import fractions
import json
import math
import sys
import time

import aioice.ice
import numpy
from aiortc import MediaStreamTrack, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp
from av import AudioFrame, VideoFrame

# aioice gathers on every interface but loopback; the tests use loopback only.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

RATE = 48000
SAMPLES = 960  # 20 ms


class Tone(MediaStreamTrack):
    kind = "audio"

    def __init__(self):
        super().__init__()
        self._pts = 0
        self._start = None

    async def recv(self):
        if self._start is None:
            self._start = time.time()
        wait = self._start + self._pts / RATE - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        t = (numpy.arange(SAMPLES) + self._pts) / RATE
        samples = (0.3 * 32767 * numpy.sin(2 * math.pi * 440 * t)).astype(numpy.int16)
        frame = AudioFrame.from_ndarray(samples.reshape(1, -1), format="s16", layout="mono")
        frame.sample_rate = RATE
        frame.pts = self._pts
        frame.time_base = fractions.Fraction(1, RATE)
        self._pts += SAMPLES
        return frame


class Picture(MediaStreamTrack):
    kind = "video"

    def __init__(self):
        super().__init__()
        self._count = 0
        self._start = None

    async def recv(self):
        if self._start is None:
            self._start = time.time()
        wait = self._start + self._count / 15 - time.time()
        if wait > 0:
            await asyncio.sleep(wait)
        image = numpy.zeros((240, 320, 3), numpy.uint8)
        x = (self._count * 8) % 280
        image[100:140, x:x + 40] = (255, 200, 40)
        frame = VideoFrame.from_ndarray(image, format="bgr24")
        frame.pts = self._count * 6000
        frame.time_base = fractions.Fraction(1, 90000)
        self._count += 1
        return frame


received = {"videoFrames": 0, "audioLevel": 0.0}


async def consume(track):
    squares, count = 0.0, 0
    while True:
        try:
            frame = await track.recv()
        except Exception:
            return
        if track.kind == "video":
            received["videoFrames"] += 1
        else:
            data = frame.to_ndarray().astype(numpy.float64) / 32768.0
            squares += float(numpy.sum(data * data))
            count += data.size
            if count >= RATE // 10:
                received["audioLevel"] = math.sqrt(squares / count)
                squares, count = 0.0, 0


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


async def main(mode):
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)

    async def read():
        line = await reader.readline()
        if not line:
            raise SystemExit(0)
        return json.loads(line)

    early = []

    async def wait_for(kind):
        # Candidates may come before the description they belong to.
        while True:
            message = await read()
            if message.get("type") == kind:
                return message
            early.append(message)

    async def handle(message):
        kind = message.get("type")
        if kind == "candidate" and message.get("candidate"):
            line = message["candidate"]
            candidate = candidate_from_sdp(line.split(":", 1)[1] if line.startswith("candidate:") else line)
            candidate.sdpMid = message.get("sdpMid") or None
            candidate.sdpMLineIndex = message.get("sdpMLineIndex")
            await pc.addIceCandidate(candidate)
        elif kind == "report":
            send(dict(received, type="report"))
        return kind != "bye"

    pc = RTCPeerConnection()
    tasks = []
    pc.on("track", lambda track: tasks.append(asyncio.ensure_future(consume(track))))

    if mode == "answer":
        offer = await wait_for("offer")
        await pc.setRemoteDescription(RTCSessionDescription(sdp=offer["sdp"], type="offer"))
        pc.addTrack(Tone())
        pc.addTrack(Picture())
        await pc.setLocalDescription(await pc.createAnswer())
        send({"type": "answer", "sdp": pc.localDescription.sdp})
    else:
        pc.addTrack(Tone())
        pc.addTrack(Picture())
        await pc.setLocalDescription(await pc.createOffer())
        send({"type": "offer", "sdp": pc.localDescription.sdp})
        answer = await wait_for("answer")
        await pc.setRemoteDescription(RTCSessionDescription(sdp=answer["sdp"], type="answer"))

    for message in early:
        await handle(message)
    while await handle(await read()):
        pass
    await pc.close()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
