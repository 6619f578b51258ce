#!/usr/bin/python3
"""Drives a homeserver with matrix-nio, an independent Matrix client whose
strict response parsing rejects answers of the wrong shape: the standalone
test homeserver, or the server named by QUELT_TEST_HOMESERVER when it is set.

Usage: nio_peer_test.py PATH/TO/quelt-test-homeserver
"""
import asyncio
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import nio


def expect(response, kind):
    if not isinstance(response, kind):
        raise AssertionError(f"expected {kind.__name__}, got {type(response).__name__}: {response}")
    return response


def tiny_png(width, height):
    rows = b"".join(b"\x00" + b"\x20\x80\xe0" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


# Fresh names on every run: a real server keeps the accounts and aliases of
# earlier runs.
RUN = f"{int(time.time() * 1000) % 100000000}{os.getpid() % 1000}"
SERVER_NAME = "localhost"  # replaced by the server's own after the first registration


def local(name):
    return f"{name}{RUN}"


def uid(name):
    return f"@{local(name)}:{SERVER_NAME}"


def client(base_url, user=""):
    config = nio.AsyncClientConfig(encryption_enabled=False, request_timeout=30)
    return nio.AsyncClient(base_url, user, config=config)


def timeline_bodies(sync, room_id):
    room = sync.rooms.join.get(room_id)
    if room is None:
        return []
    return [e.body for e in room.timeline.events if isinstance(e, nio.RoomMessageText)]


async def scenario(base_url):
    alice = client(base_url)
    bob = client(base_url)
    try:
        reg = expect(await alice.register(local("alice"), "alice-pw", "alice laptop"), nio.RegisterResponse)
        global SERVER_NAME
        SERVER_NAME = reg.user_id.partition(":")[2]
        if EXTERNAL is None:
            assert SERVER_NAME == "localhost", reg.user_id
        assert reg.user_id == uid("alice"), reg.user_id
        expect(await bob.register(local("bob"), "bob-pw", "bob phone"), nio.RegisterResponse)

        # A second sign-in of alice on another device, by password.
        alice2 = client(base_url, uid("alice"))
        login = expect(await alice2.login("alice-pw", device_name="alice desktop"), nio.LoginResponse)
        assert login.device_id != reg.device_id
        wrong = client(base_url, uid("alice"))
        bad = await wrong.login("not-the-password")
        assert isinstance(bad, nio.LoginError) and bad.status_code == "M_FORBIDDEN", bad
        await wrong.close()
        await alice2.close()

        created = expect(await alice.room_create(name="Peer room", topic="checked by nio",
                                                 invite=[uid("bob")]), nio.RoomCreateResponse)
        room_id = created.room_id
        first = expect(await alice.room_send(room_id, "m.room.message",
                                             {"msgtype": "m.text", "body": "hello bob"}), nio.RoomSendResponse)

        invited = expect(await bob.sync(timeout=0), nio.SyncResponse)
        assert room_id in invited.rooms.invite, invited.rooms
        assert room_id in bob.invited_rooms
        assert bob.invited_rooms[room_id].name == "Peer room"
        expect(await bob.join(room_id), nio.JoinResponse)

        after_join = expect(await bob.sync(timeout=0, since=invited.next_batch), nio.SyncResponse)
        assert "hello bob" in timeline_bodies(after_join, room_id), after_join.rooms.join
        joined_room = bob.rooms[room_id]
        assert joined_room.topic == "checked by nio"
        assert set(joined_room.users) == {uid("alice"), uid("bob")}, joined_room.users

        # A long poll started before the message is answered by it.
        alice_sync = expect(await alice.sync(timeout=0), nio.SyncResponse)
        poll = asyncio.ensure_future(alice.sync(timeout=20000, since=alice_sync.next_batch))
        await asyncio.sleep(0)  # let the request go out before the reply is sent
        expect(await bob.room_send(room_id, "m.room.message", {"msgtype": "m.text", "body": "hi alice"}),
               nio.RoomSendResponse)
        woke = expect(await poll, nio.SyncResponse)
        assert woke.next_batch != alice_sync.next_batch
        assert "hi alice" in timeline_bodies(woke, room_id) or \
            "hi alice" in timeline_bodies(expect(await alice.sync(timeout=20000, since=woke.next_batch),
                                                 nio.SyncResponse), room_id)

        # History pages backwards from the start of bob's timeline.
        prev_batch = after_join.rooms.join[room_id].timeline.prev_batch
        page = expect(await bob.room_messages(room_id, prev_batch, limit=50), nio.RoomMessagesResponse)
        backwards = expect(await bob.room_messages(room_id, after_join.next_batch, limit=50), nio.RoomMessagesResponse)
        ids = [e.event_id for e in backwards.chunk]
        assert first.event_id in ids, ids
        assert all(not hasattr(e, "body") or e.body != "hi alice" for e in page.chunk)

        # Typing and read markers arrive as ephemeral events.
        before = expect(await alice.sync(timeout=0, since=woke.next_batch), nio.SyncResponse)
        expect(await bob.room_typing(room_id, True, timeout=30000), nio.RoomTypingResponse)
        expect(await bob.room_read_markers(room_id, first.event_id, first.event_id), nio.RoomReadMarkersResponse)
        eph = expect(await alice.sync(timeout=20000, since=before.next_batch), nio.SyncResponse)
        await alice.sync(timeout=0, since=eph.next_batch)
        assert uid("bob") in alice.rooms[room_id].typing_users, alice.rooms[room_id].typing_users

        # A bad token is refused the Matrix way.
        stale = client(base_url, uid("alice"))
        stale.access_token = "not-a-token"
        stale.user_id = uid("alice")
        refused = await stale.sync(timeout=0)
        assert isinstance(refused, nio.SyncError) and refused.status_code == "M_UNKNOWN_TOKEN", refused
        await stale.close()

        expect(await bob.room_leave(room_id), nio.RoomLeaveResponse)
        left = expect(await bob.sync(timeout=0, since=eph.next_batch), nio.SyncResponse)
        assert room_id in left.rooms.leave, left.rooms
        expect(await alice.logout(), nio.LogoutResponse)
    finally:
        await alice.close()
        await bob.close()


async def administration(base_url):
    carol = client(base_url)
    dave = client(base_url)
    try:
        expect(await carol.register(local("carol"), "carol-pw", "carol laptop"), nio.RegisterResponse)
        expect(await dave.register(local("dave"), "dave-pw", "dave laptop"), nio.RegisterResponse)
        info = expect(await carol.login_info(), nio.LoginInfoResponse)
        assert "m.login.password" in info.flows, info.flows
        who = expect(await carol.whoami(), nio.responses.WhoamiResponse)
        assert who.user_id == uid("carol"), who.user_id

        room_id = expect(await carol.room_create(alias=local("club"), name="Club", preset=nio.RoomPreset.public_chat,
                                                 visibility=nio.RoomVisibility.public), nio.RoomCreateResponse).room_id
        resolved = expect(await dave.room_resolve_alias(f"#{local('club')}:{SERVER_NAME}"), nio.RoomResolveAliasResponse)
        assert resolved.room_id == room_id
        expect(await carol.room_put_alias(f"#{local('club2')}:{SERVER_NAME}", room_id), nio.RoomPutAliasResponse)
        expect(await carol.room_delete_alias(f"#{local('club2')}:{SERVER_NAME}"), nio.RoomDeleteAliasResponse)
        visibility = expect(await dave.room_get_visibility(room_id), nio.RoomGetVisibilityResponse)
        assert visibility.visibility == "public"
        expect(await dave.join(f"#{local('club')}:{SERVER_NAME}"), nio.JoinResponse)
        rooms = expect(await dave.joined_rooms(), nio.JoinedRoomsResponse)
        assert rooms.rooms == [room_id]

        expect(await carol.update_room_topic(room_id, "members only"), nio.RoomPutStateResponse)
        expect(await carol.room_put_state(room_id, "org.example.flag", {"on": True}, state_key="k"), nio.RoomPutStateResponse)
        topic = expect(await dave.room_get_state_event(room_id, "m.room.topic"), nio.RoomGetStateEventResponse)
        assert topic.content == {"topic": "members only"}
        state = expect(await dave.room_get_state(room_id), nio.RoomGetStateResponse)
        assert any(e["type"] == "org.example.flag" and e["state_key"] == "k" for e in state.events)
        members = expect(await dave.joined_members(room_id), nio.JoinedMembersResponse)
        assert sorted(m.user_id for m in members.members) == [uid("carol"), uid("dave")]

        sent = [expect(await carol.room_send(room_id, "m.room.message", {"msgtype": "m.text", "body": f"n{i}"}),
                       nio.RoomSendResponse).event_id for i in range(5)]
        event = expect(await dave.room_get_event(room_id, sent[2]), nio.RoomGetEventResponse)
        assert event.event.body == "n2"
        context = expect(await dave.room_context(room_id, sent[2], limit=4), nio.RoomContextResponse)
        assert [e.body for e in context.events_before] == ["n1", "n0"], context.events_before
        assert [e.body for e in context.events_after] == ["n3", "n4"], context.events_after
        expect(await carol.room_redact(room_id, sent[4], reason="never mind"), nio.RoomRedactResponse)
        redacted = expect(await dave.room_get_event(room_id, sent[4]), nio.RoomGetEventResponse)
        assert isinstance(redacted.event, nio.RedactedEvent), redacted.event

        # Moderation round: dave lacks the power, carol has it.
        refused = await dave.room_kick(room_id, uid("carol"))
        assert isinstance(refused, nio.RoomKickError) and refused.status_code == "M_FORBIDDEN", refused
        expect(await carol.room_kick(room_id, uid("dave"), reason="out"), nio.RoomKickResponse)
        expect(await carol.room_invite(room_id, uid("dave")), nio.RoomInviteResponse)
        expect(await carol.room_ban(room_id, uid("dave"), reason="gone"), nio.RoomBanResponse)
        expect(await carol.room_unban(room_id, uid("dave")), nio.RoomUnbanResponse)
        expect(await dave.room_forget(room_id), nio.RoomForgetResponse)

        expect(await carol.set_displayname("Carol C"), nio.ProfileSetDisplayNameResponse)
        expect(await carol.set_avatar(f"mxc://{SERVER_NAME}/abc"), nio.ProfileSetAvatarResponse)
        profile = expect(await dave.get_profile(uid("carol")), nio.ProfileGetResponse)
        assert (profile.displayname, profile.avatar_url) == ("Carol C", f"mxc://{SERVER_NAME}/abc")
        assert expect(await dave.get_displayname(uid("carol")), nio.ProfileGetDisplayNameResponse).displayname == "Carol C"
        assert expect(await dave.get_avatar(uid("carol")), nio.ProfileGetAvatarResponse).avatar_url == f"mxc://{SERVER_NAME}/abc"

        expect(await carol.set_presence("unavailable", "lunch"), nio.PresenceSetResponse)
        presence = await dave.get_presence(uid("carol"))
        # A server may turn presence off; then it answers without showing it.
        if isinstance(presence, nio.PresenceGetResponse) and (presence.presence != "offline" or EXTERNAL is None):
            assert (presence.presence, presence.status_msg) == ("unavailable", "lunch"), presence
        elif EXTERNAL is None:
            raise AssertionError(f"presence not shown: {presence}")

        # A second device of carol, renamed and then removed with her password.
        carol2 = client(base_url, uid("carol"))
        expect(await carol2.login("carol-pw", device_name="carol phone"), nio.LoginResponse)
        expect(await carol.update_device(carol2.device_id, {"display_name": "old phone"}), nio.UpdateDeviceResponse)
        devices = expect(await carol.devices(), nio.DevicesResponse)
        assert {d.id: d.display_name for d in devices.devices}[carol2.device_id] == "old phone"
        challenge = expect(await carol.delete_devices([carol2.device_id]), nio.DeleteDevicesAuthResponse)
        auth = {"type": "m.login.password", "session": challenge.session, "password": "carol-pw",
                "identifier": {"type": "m.id.user", "user": local("carol")}}
        expect(await carol.delete_devices([carol2.device_id], auth), nio.DeleteDevicesResponse)
        gone = await carol2.whoami()
        assert isinstance(gone, nio.responses.WhoamiError) and gone.status_code == "M_UNKNOWN_TOKEN", gone
        await carol2.close()

        # Media: upload, download and a thumbnail of a small generated PNG.
        png = tiny_png(20, 10)
        uploaded, _ = await carol.upload(lambda *_: png, content_type="image/png", filename="dot.png", filesize=len(png))
        expect(uploaded, nio.UploadResponse)
        downloaded = expect(await dave.download(uploaded.content_uri), nio.DownloadResponse)
        assert (downloaded.body, downloaded.content_type, downloaded.filename) == (png, "image/png", "dot.png"), \
            (downloaded.content_type, downloaded.filename)
        server_name, media_id = uploaded.content_uri[len("mxc://"):].split("/")
        thumb = expect(await dave.thumbnail(server_name, media_id, 4, 4, nio.ResizingMethod.crop), nio.ThumbnailResponse)
        assert thumb.content_type == "image/png" and thumb.body.startswith(b"\x89PNG")

        # To-device messages reach exactly the addressed device.
        start = expect(await dave.sync(timeout=0), nio.SyncResponse)
        # (nio only surfaces to-device types it knows, so use a verification cancel.)
        cancel = {"transaction_id": "t-1", "code": "m.user", "reason": "test"}
        message = nio.ToDeviceMessage("m.key.verification.cancel", uid("dave"), dave.device_id, cancel)
        expect(await carol.to_device(message), nio.ToDeviceResponse)
        got = expect(await dave.sync(timeout=20000, since=start.next_batch), nio.SyncResponse)
        assert len(got.to_device_events) == 1, got.to_device_events
        event = got.to_device_events[0]
        assert isinstance(event, nio.KeyVerificationCancel), event
        assert (event.sender, event.transaction_id) == (uid("carol"), "t-1")
    finally:
        await carol.close()
        await dave.close()


async def encrypted(base_url, store_root):
    """An end-to-end encrypted message: keys are uploaded, queried and claimed
    through the server, the room key travels as a to-device message, and the
    receiving nio decrypts the event."""
    for name in ("erin", "frank"):
        plain = client(base_url)
        expect(await plain.register(local(name), f"{name}-pw", f"{name} setup"), nio.RegisterResponse)
        await plain.close()
    config = nio.AsyncClientConfig(encryption_enabled=True, store_sync_tokens=False, request_timeout=30)
    stores = [os.path.join(store_root, n) for n in ("erin", "frank")]
    for path in stores:
        os.makedirs(path)
    erin = nio.AsyncClient(base_url, uid("erin"), store_path=stores[0], config=config)
    frank = nio.AsyncClient(base_url, uid("frank"), store_path=stores[1], config=config)
    try:
        for c, pw in ((erin, "erin-pw"), (frank, "frank-pw")):
            expect(await c.login(pw, device_name="laptop"), nio.LoginResponse)
            assert c.should_upload_keys
            uploaded = expect(await c.keys_upload(), nio.KeysUploadResponse)
            assert uploaded.signed_curve25519_count > 0, uploaded

        encryption = {"type": "m.room.encryption", "state_key": "",
                      "content": {"algorithm": "m.megolm.v1.aes-sha2"}}
        room_id = expect(await erin.room_create(invite=[uid("frank")], initial_state=[encryption]),
                         nio.RoomCreateResponse).room_id
        expect(await frank.sync(timeout=0), nio.SyncResponse)
        expect(await frank.join(room_id), nio.JoinResponse)
        expect(await erin.sync(timeout=0), nio.SyncResponse)
        assert erin.rooms[room_id].encrypted
        if erin.should_query_keys:
            expect(await erin.keys_query(), nio.KeysQueryResponse)
        assert frank.device_id in erin.device_store[uid("frank")], "frank's device keys were not found"

        expect(await erin.room_send(room_id, "m.room.message", {"msgtype": "m.text", "body": "for frank only"},
                                    ignore_unverified_devices=True), nio.RoomSendResponse)
        plain_texts = []
        for _ in range(3):
            synced = expect(await frank.sync(timeout=20000), nio.SyncResponse)
            room = synced.rooms.join.get(room_id)
            if room:
                plain_texts += [e.body for e in room.timeline.events if isinstance(e, nio.RoomMessageText)]
            if plain_texts:
                break
        assert plain_texts == ["for frank only"], plain_texts
    finally:
        await erin.close()
        await frank.close()


EXTERNAL = os.environ.get("QUELT_TEST_HOMESERVER") or None


def run_all(base_url):
    asyncio.run(scenario(base_url))
    asyncio.run(administration(base_url))
    with tempfile.TemporaryDirectory() as store_root:
        asyncio.run(encrypted(base_url, store_root))
    print(f"nio peer scenario passed against {base_url}")


def main():
    if EXTERNAL:
        run_all(EXTERNAL.rstrip("/"))
        return
    server = subprocess.Popen([sys.argv[1], "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            raise SystemExit(f"homeserver did not start: {line}")
        run_all(line[1])
    finally:
        server.terminate()
        server.wait(timeout=10)


if __name__ == "__main__":
    main()
