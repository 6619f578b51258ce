#!/usr/bin/python3
"""An independent Matrix client with end-to-end encryption (matrix-nio with
libolm), driven by a test through a line protocol.

Each line on standard input is one JSON command, {"cmd": NAME, ...}; each
answer is one JSON line on standard output: {"ok": true, ...} or
{"ok": false, "error": TEXT}. Keys live in a temporary store that is removed
when the peer ends ("quit" or end of input).

Commands:
  login        base_url, user, password, [register], [device_name]
                 -> user_id, device_id, curve25519, ed25519
  sync         one sync step (keys uploaded, queried, claimed; to-device sent)
  create_room  [invite], [encrypted], [name], [direct] -> room_id (direct: a direct chat with the invitee)
  join         room_id, [wait_invite] (waits for the invite first unless wait_invite is false)
  wait_joined  room_id, user_id, [timeout_ms]
  send_text    room_id, body -> event_id
  send_content room_id, content (any "m.room.message" content: replies, edits, thread replies) -> event_id
  send_file    room_id, name, mimetype, data (base64), [msgtype], [thumbnail (base64 PNG)] -> event_id, url
  wait_text    room_id, body, [timeout_ms] -> sender, event_id, decrypted, session_id
  wait_file    room_id, name, [timeout_ms] -> sender, event_id, msgtype, mimetype, decrypted,
               has_plain_url, data (base64), [thumbnail (base64)], group_event_id ("" when absent)
  set_profile  displayname, [avatar (base64 PNG)] -> avatar_url ("" without a picture)
  get_profile  user_id -> displayname ("" without one), avatar_url ("" without one),
               avatar (base64 of the picture's bytes, "" without one): nio's own profile look-up and download
  wait_event   room_id, type, [msgtype], [timeout_ms] -> sender, event_id, content: any event of that type
               (and "msgtype" in its content) as the peer received it, decrypted when it came encrypted
  wait_membership room_id, membership, [timeout_ms]: until a sync shows the peer's own membership
               of the room as given (join, leave, ban)
("decrypted": whether the event reached the peer encrypted.)
  quit
"""
import asyncio
import base64
import io
import json
import shutil
import sys
import tempfile
import time

import nio
from nio.crypto.attachments import decrypt_attachment

ENCRYPTION = {"type": "m.room.encryption", "state_key": "", "content": {"algorithm": "m.megolm.v1.aes-sha2"}}


class PeerError(Exception):
    pass


class Peer:
    def __init__(self):
        self.store = tempfile.mkdtemp(prefix="nio-peer-")
        self.client = None
        self.texts = []        # (room_id, sender, event_id, body, decrypted, session_id, content)
        self.files = []        # (room_id, sender, event_id, event)
        self.undecrypted = []  # (room_id, MegolmEvent)
        self.memberships = {}  # room_id -> the peer's own latest membership seen in a sync
        self.raw = []          # (room_id, source) of every timeline event, decrypted ones as opened

    async def close(self):
        if self.client is not None:
            await self.client.close()
        shutil.rmtree(self.store, ignore_errors=True)

    def require_client(self):
        if self.client is None:
            raise PeerError("not logged in")
        return self.client

    # --- commands ---

    async def login(self, base_url, user, password, register=False, device_name="nio peer"):
        registered = None
        if register:
            plain = nio.AsyncClient(base_url, "", config=nio.AsyncClientConfig(encryption_enabled=False))
            try:
                registered = await plain.register(user, password, device_name)
                if not isinstance(registered, nio.RegisterResponse):
                    raise PeerError(f"registration failed: {registered}")
                user = registered.user_id
            finally:
                await plain.close()
        config = nio.AsyncClientConfig(encryption_enabled=True, store_sync_tokens=False, request_timeout=30)
        self.client = nio.AsyncClient(base_url, user, store_path=self.store, config=config)
        if registered is not None:
            # The registration signed a device in already: a login besides
            # would add a second device, and servers limit sign-ins per address
            # and account to a handful every few minutes.
            self.client.restore_login(registered.user_id, registered.device_id, registered.access_token)
        else:
            answer = await self.client.login(password, device_name=device_name)
            if not isinstance(answer, nio.LoginResponse):
                raise PeerError(f"login failed: {answer}")
        if self.client.should_upload_keys:
            uploaded = await self.client.keys_upload()
            if not isinstance(uploaded, nio.KeysUploadResponse):
                raise PeerError(f"key upload failed: {uploaded}")
        await self.step(0)
        keys = self.client.olm.account.identity_keys
        return {"user_id": self.client.user_id, "device_id": self.client.device_id,
                "curve25519": keys["curve25519"], "ed25519": keys["ed25519"]}

    async def step(self, timeout_ms=0):
        client = self.require_client()
        answer = await client.sync(timeout=timeout_ms)
        if not isinstance(answer, nio.SyncResponse):
            raise PeerError(f"sync failed: {answer}")
        for room_id, room in answer.rooms.join.items():
            for event in room.timeline.events:
                self.note(room_id, event)
        for rooms in (answer.rooms.join, answer.rooms.leave):
            for room_id, room in rooms.items():
                for event in list(room.state) + list(room.timeline.events):
                    if isinstance(event, nio.RoomMemberEvent) and event.state_key == client.user_id:
                        self.memberships[room_id] = event.membership
        await self.keep_keys()
        # Room keys may have come in this sync after the events they open.
        still = []
        for room_id, event in self.undecrypted:
            try:
                opened = client.decrypt_event(event)
            except Exception:  # noqa: BLE001 - a key that is still missing
                opened = None
            if opened is None or isinstance(opened, nio.MegolmEvent):
                still.append((room_id, event))
            else:
                opened.room_id = room_id
                self.note(room_id, opened)
        self.undecrypted = still
        return {}

    async def keep_keys(self):
        client = self.client
        if client.should_upload_keys:
            await client.keys_upload()
        if client.should_query_keys:
            await client.keys_query()
        if client.should_claim_keys:
            await client.keys_claim(client.get_users_for_key_claiming())
        await client.send_to_device_messages()

    def note(self, room_id, event):
        if not isinstance(event, nio.MegolmEvent) and isinstance(getattr(event, "source", None), dict):
            self.raw.append((room_id, event.source))
        if isinstance(event, nio.MegolmEvent):
            self.undecrypted.append((room_id, event))
        elif isinstance(event, nio.RoomMessageText):
            self.texts.append((room_id, event.sender, event.event_id, event.body, event.decrypted,
                               event.session_id or "", (event.source or {}).get("content", {})))
        elif hasattr(event, "key") and hasattr(event, "iv") and hasattr(event, "hashes"):
            self.files.append((room_id, event.sender, event.event_id, event))
        elif isinstance(event, nio.RoomMessageMedia):
            self.files.append((room_id, event.sender, event.event_id, event))

    async def until(self, found, timeout_ms, what):
        deadline = time.monotonic() + timeout_ms / 1000
        while True:
            result = found()
            if result is not None:
                return result
            left = deadline - time.monotonic()
            if left <= 0:
                detail = f"; {len(self.undecrypted)} event(s) could not be decrypted" if self.undecrypted else ""
                raise PeerError(f"timed out waiting for {what}{detail}")
            # A long poll: the server answers as soon as something arrives.
            await self.step(int(min(left, 2.0) * 1000))

    async def create_room(self, invite=(), encrypted=True, name=None, direct=False):
        client = self.require_client()
        state = [ENCRYPTION] if encrypted else []
        if direct:
            answer = await client.room_create(name=name, invite=list(invite), initial_state=state, is_direct=True,
                                              preset=nio.RoomPreset.trusted_private_chat)
        else:
            answer = await client.room_create(name=name, invite=list(invite), initial_state=state)
        if not isinstance(answer, nio.RoomCreateResponse):
            raise PeerError(f"room creation failed: {answer}")
        room_id = answer.room_id
        await self.until(lambda: room_id if room_id in client.rooms else None, 20000, "the new room")
        return {"room_id": room_id}

    async def join(self, room_id, timeout_ms=20000, wait_invite=True):
        client = self.require_client()
        if wait_invite:
            await self.until(lambda: True if room_id in client.invited_rooms or room_id in client.rooms else None,
                             timeout_ms, "the invitation")
        answer = await client.join(room_id)
        if not isinstance(answer, nio.JoinResponse):
            raise PeerError(f"join failed: {answer}")
        await self.until(lambda: True if room_id in client.rooms else None, timeout_ms, "the joined room")
        return {}

    async def room_state(self, room_id, type, state_key=""):
        client = self.require_client()
        answer = await client.room_get_state_event(room_id, type, state_key)
        if not isinstance(answer, nio.RoomGetStateEventResponse):
            raise PeerError(f"reading the state failed: {answer}")
        return {"content": answer.content}

    async def set_state(self, room_id, type, content, state_key=""):
        client = self.require_client()
        answer = await client.room_put_state(room_id, type, content, state_key=state_key)
        if not isinstance(answer, nio.RoomPutStateResponse):
            raise PeerError(f"writing the state failed: {answer}")
        return {"event_id": answer.event_id}

    async def set_typing(self, room_id, typing, timeout_ms=30000):
        client = self.require_client()
        answer = await client.room_typing(room_id, typing_state=typing, timeout=timeout_ms)
        if not isinstance(answer, nio.RoomTypingResponse):
            raise PeerError(f"typing failed: {answer}")
        return {}

    async def set_presence(self, presence):
        client = self.require_client()
        answer = await client.set_presence(presence)
        if not isinstance(answer, nio.PresenceSetResponse):
            raise PeerError(f"presence failed: {answer}")
        return {}

    async def typing_users(self, room_id):
        client = self.require_client()
        await self.step(0)
        room = client.rooms.get(room_id)
        return {"users": list(room.typing_users) if room is not None else []}

    async def wait_joined(self, room_id, user_id, timeout_ms=20000):
        client = self.require_client()

        def joined():
            room = client.rooms.get(room_id)
            return True if room is not None and user_id in room.users else None

        await self.until(joined, timeout_ms, f"{user_id} to join")
        return {}

    async def set_profile(self, displayname, avatar=None):
        client = self.require_client()
        answer = await client.set_displayname(displayname)
        if not isinstance(answer, nio.ProfileSetDisplayNameResponse):
            raise PeerError(f"display name refused: {answer}")
        url = ""
        if avatar:
            raw = base64.b64decode(avatar)
            uploaded, _ = await client.upload(io.BytesIO(raw), content_type="image/png", filename="avatar.png",
                                              filesize=len(raw))
            if not isinstance(uploaded, nio.UploadResponse):
                raise PeerError(f"upload failed: {uploaded}")
            url = uploaded.content_uri
            answer = await client.set_avatar(url)
            if not isinstance(answer, nio.ProfileSetAvatarResponse):
                raise PeerError(f"avatar refused: {answer}")
        return {"avatar_url": url}

    async def get_profile(self, user_id):
        client = self.require_client()
        answer = await client.get_profile(user_id)
        if not isinstance(answer, nio.ProfileGetResponse):
            raise PeerError(f"profile look-up failed: {answer}")
        url = answer.avatar_url or ""
        picture = ""
        if url:
            downloaded = await client.download(mxc=url)
            if not isinstance(downloaded, nio.DownloadResponse):
                raise PeerError(f"avatar download failed: {downloaded}")
            picture = base64.b64encode(downloaded.body).decode()
        return {"displayname": answer.displayname or "", "avatar_url": url, "avatar": picture}

    async def wait_membership(self, room_id, membership, timeout_ms=20000):
        self.require_client()
        await self.until(lambda: True if self.memberships.get(room_id) == membership else None, timeout_ms,
                         f"membership {membership}")
        return {}

    async def trust_room(self, room_id):
        """Trusts every device of the room's members explicitly: the test
        knows who is there, and nio refuses to share keys with unverified
        devices otherwise."""
        client = self.client
        room = client.rooms.get(room_id)
        if room is None:
            raise PeerError("unknown room")
        if client.should_query_keys:
            await client.keys_query()
        for user_id in room.users:
            for device in client.device_store.active_user_devices(user_id):
                if device.device_id != client.device_id and not client.olm.is_device_verified(device):
                    client.verify_device(device)

    async def send(self, room_id, content):
        client = self.require_client()
        await self.step(0)
        await self.trust_room(room_id)
        answer = await client.room_send(room_id, "m.room.message", content, ignore_unverified_devices=True)
        if not isinstance(answer, nio.RoomSendResponse):
            raise PeerError(f"send failed: {answer}")
        return answer.event_id

    async def send_event(self, room_id, type, content):
        client = self.require_client()
        await self.step(0)
        await self.trust_room(room_id)
        answer = await client.room_send(room_id, type, content, ignore_unverified_devices=True)
        if not isinstance(answer, nio.RoomSendResponse):
            raise PeerError(f"send failed: {answer}")
        return {"event_id": answer.event_id}

    async def redact(self, room_id, event_id, reason=None):
        client = self.require_client()
        answer = await client.room_redact(room_id, event_id, reason=reason)
        if not isinstance(answer, nio.RoomRedactResponse):
            raise PeerError(f"redaction failed: {answer}")
        return {"event_id": answer.event_id}

    async def send_receipt(self, room_id, event_id):
        client = self.require_client()
        answer = await client.update_receipt_marker(room_id, event_id, "m.read")
        if not isinstance(answer, nio.UpdateReceiptMarkerResponse):
            raise PeerError(f"read receipt failed: {answer}")
        return {}

    async def send_text(self, room_id, body):
        return {"event_id": await self.send(room_id, {"msgtype": "m.text", "body": body})}

    async def send_content(self, room_id, content):
        return {"event_id": await self.send(room_id, content)}

    async def upload_encrypted(self, raw):
        uploaded, keys = await self.client.upload(lambda *_: io.BytesIO(raw), content_type="application/octet-stream",
                                                  filename=None, encrypt=True, filesize=len(raw))
        if not isinstance(uploaded, nio.UploadResponse):
            raise PeerError(f"upload failed: {uploaded}")
        keys["url"] = uploaded.content_uri
        return keys

    async def send_file(self, room_id, name, mimetype, data, msgtype="m.file", thumbnail=None):
        self.require_client()
        raw = base64.b64decode(data)
        info = {"mimetype": mimetype, "size": len(raw)}
        if thumbnail is not None:
            small = base64.b64decode(thumbnail)
            info["thumbnail_file"] = await self.upload_encrypted(small)
            info["thumbnail_info"] = {"mimetype": "image/png", "size": len(small)}
        keys = await self.upload_encrypted(raw)
        content = {"msgtype": msgtype, "body": name, "filename": name, "file": keys, "info": info}
        return {"event_id": await self.send(room_id, content), "url": keys["url"]}

    async def wait_text(self, room_id, body, timeout_ms=30000):
        def found():
            for room, sender, event_id, text, decrypted, session_id, content in self.texts:
                if room == room_id and text == body:
                    return {"sender": sender, "event_id": event_id, "decrypted": decrypted, "session_id": session_id,
                            "content": content}
            return None

        return await self.until(found, timeout_ms, f"the message {body!r}")

    async def wait_texts(self, room_id, count, sender=None, timeout_ms=60000):
        """Every text of the room (by `sender` when given) in the order they came, once at least `count` came."""
        def bodies():
            return [text for room, who, _, text, *_ in self.texts if room == room_id and sender in (None, who)]

        def found():
            return {"bodies": bodies()} if len(bodies()) >= count else None

        await self.until(found, timeout_ms, f"{count} messages")
        # One more round, so a duplicate right behind the last one is seen too.
        await self.step(500)
        return {"bodies": bodies()}

    async def wait_event(self, room_id, type, msgtype=None, timeout_ms=30000):
        def found():
            for room, source in self.raw:
                content = source.get("content", {})
                if room == room_id and source.get("type") == type and (
                        msgtype is None or content.get("msgtype") == msgtype):
                    return {"sender": source.get("sender", ""), "event_id": source.get("event_id", ""),
                            "content": content}
            return None

        return await self.until(found, timeout_ms, f"an event {type!r}")

    async def wait_file(self, room_id, name, timeout_ms=30000):
        client = self.require_client()

        def found():
            for room, sender, event_id, event in self.files:
                if room == room_id and event.body == name:
                    return sender, event_id, event
            return None

        sender, event_id, event = await self.until(found, timeout_ms, f"the file {name!r}")
        content = event.source.get("content", {})
        info = content.get("info") or {}
        answer = {"sender": sender, "event_id": event_id, "msgtype": content.get("msgtype", ""),
                  "mimetype": info.get("mimetype", ""), "decrypted": event.decrypted,
                  "has_plain_url": "url" in content or "thumbnail_url" in info,
                  "group_event_id": content.get("groupEventId", ""),
                  "data": base64.b64encode(await self.open_content(content.get("file"), content.get("url"))).decode()}
        if "thumbnail_file" in info or "thumbnail_url" in info:
            thumbnail = await self.open_content(info.get("thumbnail_file"), info.get("thumbnail_url"))
            answer["thumbnail"] = base64.b64encode(thumbnail).decode()
        return answer

    async def open_content(self, encrypted, plain_url):
        """An encrypted file's bytes, or those of a plain one (unencrypted rooms)."""
        if encrypted or not plain_url:
            return await self.open_file(encrypted or {})
        downloaded = await self.client.download(mxc=plain_url)
        if not isinstance(downloaded, nio.DownloadResponse):
            raise PeerError(f"download failed: {downloaded}")
        return downloaded.body

    async def open_file(self, description):
        """Downloads and decrypts one EncryptedFile with nio's own code."""
        downloaded = await self.client.download(mxc=description.get("url"))
        if not isinstance(downloaded, nio.DownloadResponse):
            raise PeerError(f"download failed: {downloaded}")
        return decrypt_attachment(downloaded.body, description["key"]["k"], description["hashes"]["sha256"],
                                  description["iv"])


COMMANDS = {"login", "sync", "create_room", "join", "wait_joined", "send_text", "send_content", "send_file", "wait_text",
            "wait_file", "send_event", "redact", "send_receipt", "set_profile", "get_profile", "wait_membership",
            "room_state", "set_state", "set_typing", "set_presence", "typing_users", "wait_event",
            "wait_texts"}


def reply(answer):
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()


async def main():
    peer = Peer()
    loop = asyncio.get_running_loop()
    try:
        while True:
            line = await loop.run_in_executor(None, sys.stdin.readline)
            if not line:
                break
            line = line.strip()
            if not line:
                continue
            try:
                request = json.loads(line)
                name = request.pop("cmd")
            except (ValueError, KeyError, AttributeError):
                reply({"ok": False, "error": "not a command"})
                continue
            if name == "quit":
                reply({"ok": True})
                break
            if name not in COMMANDS:
                reply({"ok": False, "error": f"unknown command {name}"})
                continue
            handler = peer.step if name == "sync" else getattr(peer, name)
            try:
                answer = await handler(**request)
                reply(dict(answer, ok=True))
            except PeerError as error:
                reply({"ok": False, "error": str(error)})
            except Exception as error:  # noqa: BLE001 - reported to the test, which fails on it
                reply({"ok": False, "error": f"{type(error).__name__}: {error}"})
    finally:
        await peer.close()


if __name__ == "__main__":
    asyncio.run(main())
