#!/usr/bin/python3
"""The other user of the end-to-end scenarios: the matrix-nio peer of
tests/peers/nio/nio_peer.py (same line protocol, same commands) with what a
scenario asks of another client besides.

Commands added:
  send_texts  room_id, prefix, count -> event_ids: "PREFIX 1" … "PREFIX COUNT", oldest first
  send_reply  room_id, event_id, body -> event_id: a reply as other clients send it, with the
              plain-text fallback ("> <@sender> original") and the "mx-reply" HTML block
  send_media  room_id, name, mimetype, data (base64) or path (a file to read, for large files),
              [msgtype], [encrypted], [width], [height], [thumbnail (base64 PNG)] -> event_id, url:
              a picture or file, uploaded plain or encrypted (EncryptedFile) as the room asks
  messages    room_id, [limit] -> events: the room's latest message events (newest last) as the
              server gives them, decrypted where they came encrypted
  history     room_id, [sender] -> bodies: the texts of the room's whole history (by `sender` when
              given), oldest first, paged back from now to the room's beginning; a sync that
              brought many events at once skips some of them, the history does not
  top_up_keys -> count: one-time keys put up at once (the server's count after it)
  file_digest room_id, name, [timeout_ms] -> sender, event_id, msgtype, decrypted, has_plain_url,
              size, sha256 (hex), copies: the file as wait_file opens it, told by its length and
              hash (a large file never crosses the line), and how many events of that name came
  set_state   room_id, type, content, [state_key] -> event_id: a state event of the room (a new
              name, topic or picture) as the peer's client puts it
  ever_request method, path (below the server, "/_ever/…", with its query), [body] -> status, body:
              a request of the homeserver's blockchain extension with the peer's session, such as
              linking a wallet address another program signed
  log_out     -> nothing: the peer's device signs out, and the server forgets it and its keys
"""
import base64
import hashlib
import html
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "nio"))

import nio  # noqa: E402
import nio_peer  # noqa: E402
from nio_peer import PeerError  # noqa: E402


class E2ePeer(nio_peer.Peer):
    async def send_texts(self, room_id, prefix, count):
        client = self.require_client()
        await self.step(0)
        await self.trust_room(room_id)
        ids = []
        for number in range(1, int(count) + 1):
            answer = await client.room_send(room_id, "m.room.message",
                                            {"msgtype": "m.text", "body": f"{prefix} {number}"},
                                            ignore_unverified_devices=True)
            if not isinstance(answer, nio.RoomSendResponse):
                raise PeerError(f"send failed: {answer}")
            ids.append(answer.event_id)
        return {"event_ids": ids}

    async def set_state(self, room_id, type, content, state_key=""):
        client = self.require_client()
        answer = await client.room_put_state(room_id, type, content, state_key=state_key)
        if not isinstance(answer, nio.RoomPutStateResponse):
            raise PeerError(f"state not set: {answer}")
        return {"event_id": answer.event_id}

    async def log_out(self):
        client = self.require_client()
        answer = await client.logout()
        if not isinstance(answer, nio.LogoutResponse):
            raise PeerError(f"logout failed: {answer}")
        return {}

    async def top_up_keys(self):
        """Puts up one-time keys at once, as a device does whose keys ran out."""
        client = self.require_client()
        # Told by no sync yet that its keys were taken: nio then makes and
        # puts up a new half of what the account holds.
        client.olm.uploaded_key_count = 0
        answer = await client.keys_upload()
        if not isinstance(answer, nio.KeysUploadResponse):
            raise PeerError(f"key upload failed: {answer}")
        return {"count": answer.signed_curve25519_count}

    async def find_event(self, room_id, event_id, timeout_ms=30000):
        def found():
            for room, source in self.raw:
                if room == room_id and source.get("event_id") == event_id:
                    return source
            return None

        return await self.until(found, timeout_ms, f"the event {event_id}")

    async def send_reply(self, room_id, event_id, body):
        original = await self.find_event(room_id, event_id)
        sender = original.get("sender", "")
        quoted = original.get("content", {}).get("body", "")
        fallback = "\n".join(f"> <{sender}> {line}" if i == 0 else f"> {line}"
                             for i, line in enumerate(quoted.split("\n")))
        link = f"https://matrix.to/#/{room_id}/{event_id}"
        formatted = (f'<mx-reply><blockquote><a href="{link}">In reply to</a> '
                     f'<a href="https://matrix.to/#/{sender}">{html.escape(sender)}</a><br>'
                     f'{html.escape(quoted)}</blockquote></mx-reply>{html.escape(body)}')
        content = {"msgtype": "m.text", "body": f"{fallback}\n\n{body}",
                   "format": "org.matrix.custom.html", "formatted_body": formatted,
                   "m.relates_to": {"m.in_reply_to": {"event_id": event_id}}}
        return {"event_id": await self.send(room_id, content)}

    async def upload_plain(self, raw, mimetype, name):
        uploaded, _ = await self.client.upload(lambda *_: io.BytesIO(raw), content_type=mimetype, filename=name,
                                               filesize=len(raw))
        if not isinstance(uploaded, nio.UploadResponse):
            raise PeerError(f"upload failed: {uploaded}")
        return uploaded.content_uri

    async def send_media(self, room_id, name, mimetype, data=None, msgtype="m.file", encrypted=False, width=None,
                         height=None, thumbnail=None, path=None):
        self.require_client()
        if path is not None:
            with open(path, "rb") as source:
                raw = source.read()
        else:
            raw = base64.b64decode(data)
        info = {"mimetype": mimetype, "size": len(raw)}
        if width and height:
            info["w"], info["h"] = int(width), int(height)
        if thumbnail is not None:
            small = base64.b64decode(thumbnail)
            info["thumbnail_info"] = {"mimetype": "image/png", "size": len(small)}
            if encrypted:
                info["thumbnail_file"] = await self.upload_encrypted(small)
            else:
                info["thumbnail_url"] = await self.upload_plain(small, "image/png", "thumbnail.png")
        content = {"msgtype": msgtype, "body": name, "filename": name, "info": info}
        if encrypted:
            keys = await self.upload_encrypted(raw)
            content["file"] = keys
            url = keys["url"]
        else:
            url = await self.upload_plain(raw, mimetype, name)
            content["url"] = url
        return {"event_id": await self.send(room_id, content), "url": url}

    async def messages(self, room_id, limit=50):
        client = self.require_client()
        answer = await client.room_messages(room_id, client.next_batch or "", limit=int(limit))
        if not isinstance(answer, nio.RoomMessagesResponse):
            raise PeerError(f"reading the messages failed: {answer}")
        events = []
        for event in reversed(answer.chunk):
            source = getattr(event, "source", None) or {}
            if source.get("type") in ("m.room.message", "m.room.encrypted"):
                events.append({"event_id": source.get("event_id", ""), "sender": source.get("sender", ""),
                               "type": source.get("type"), "body": getattr(event, "body", None),
                               "content": source.get("content", {})})
        return {"events": events}


    async def history(self, room_id, sender=None):
        client = self.require_client()
        await self.step(0)
        bodies = []
        start = client.next_batch or ""
        for _ in range(1000):
            answer = await client.room_messages(room_id, start, limit=100)
            if not isinstance(answer, nio.RoomMessagesResponse):
                raise PeerError(f"reading the history failed: {answer}")
            for event in answer.chunk:
                if isinstance(event, nio.RoomMessageText) and sender in (None, event.sender):
                    bodies.append(event.body)
            if not answer.chunk or not answer.end or answer.end == start:
                break
            start = answer.end
        bodies.reverse()
        return {"bodies": bodies}


    async def file_digest(self, room_id, name, timeout_ms=30000):
        self.require_client()

        def found():
            for room, sender, event_id, event in self.files:
                if room == room_id and event.body == name:
                    return sender, event_id, event
            return None

        sender, event_id, event = await self.until(found, timeout_ms, f"the file {name!r}")
        content = event.source.get("content", {})
        info = content.get("info") or {}
        data = await self.open_content(content.get("file"), content.get("url"))
        copies = sum(1 for room, _, _, other in self.files if room == room_id and other.body == name)
        return {"sender": sender, "event_id": event_id, "msgtype": content.get("msgtype", ""),
                "decrypted": event.decrypted, "has_plain_url": "url" in content or "thumbnail_url" in info,
                "size": len(data), "sha256": hashlib.sha256(data).hexdigest(), "copies": copies}

    async def ever_request(self, method, path, body=None):
        client = self.require_client()
        if not path.startswith("/_ever/"):
            raise PeerError("only the blockchain extension's paths")
        headers = {"Authorization": f"Bearer {client.access_token}", "Content-Type": "application/json"}
        response = await client.send(method, path, body.encode() if body is not None else None, headers)
        text = await response.text()
        return {"status": response.status, "body": text}


nio_peer.Peer = E2ePeer
nio_peer.COMMANDS = nio_peer.COMMANDS | {"send_texts", "send_reply", "send_media", "messages", "history",
                                         "file_digest", "ever_request", "top_up_keys", "log_out"}

if __name__ == "__main__":
    nio_peer.asyncio.run(nio_peer.main())
