#!/usr/bin/env python3
"""Whole-program benchmark: start-up time, idle memory and exit time.

Starts the release program again and again in the display and secret service
it finds (run.sh provides a virtual X display, a private D-Bus session and an
unlocked keyring), against a homeserver filled with N rooms of M messages, and
prints medians. See bench/README.md.
"""

import argparse
import ctypes
import ctypes.util
import http.client
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from concurrent.futures import ThreadPoolExecutor
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PASSWORD = "bench-password-1"
# Milestones of opening the stored account, in their order.
WARM_MARKS = ("main", "composition", "composed", "root-view", "loaded", "accounts-init", "accounts-read", "store-opened", "store-read", "encryption-ready", "core-services",
              "extension-probed", "wallet-layer")
TRACE_PREFIX = "startup-trace "


# --- Homeserver ---------------------------------------------------------------

class Homeserver:
    """Client-server API calls with one kept-alive connection per thread."""

    def __init__(self, base_url):
        self.base = urllib.parse.urlsplit(base_url.rstrip("/"))
        self.local = threading.local()
        self.opened = []
        self.lock = threading.Lock()

    def close(self):
        """Ends every kept-alive connection: a server with a fixed set of
        workers (the test homeserver's) would keep one busy for each until
        its keep-alive time ran out, and the program's first requests would
        wait for them."""
        with self.lock:
            for conn in self.opened:
                conn.close()
            self.opened.clear()

    def _connection(self):
        conn = getattr(self.local, "conn", None)
        if conn is None:
            cls = http.client.HTTPSConnection if self.base.scheme == "https" else http.client.HTTPConnection
            conn = cls(self.base.netloc, timeout=60)
            self.local.conn = conn
            with self.lock:
                self.opened.append(conn)
        return conn

    def call(self, method, path, body=None, token=None):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if body is not None else None
        for attempt in range(3):
            conn = self._connection()
            try:
                conn.request(method, self.base.path + path, body=data, headers=headers)
                resp = conn.getresponse()
                raw = resp.read()
                break
            except (http.client.HTTPException, OSError):
                conn.close()
                self.local.conn = None
                if attempt == 2:
                    raise
        payload = json.loads(raw) if raw else {}
        if resp.status == 429:
            time.sleep(payload.get("retry_after_ms", 500) / 1000)
            return self.call(method, path, body, token)
        return resp.status, payload

    def register(self, user):
        body = {"username": user, "password": PASSWORD, "initial_device_display_name": "bench"}
        status, answer = self.call("POST", "/_matrix/client/v3/register", body)
        if status == 401 and "session" in answer:
            body["auth"] = {"type": "m.login.dummy", "session": answer["session"]}
            status, answer = self.call("POST", "/_matrix/client/v3/register", body)
        if status == 400 and answer.get("errcode") == "M_USER_IN_USE":
            status, answer = self.call("POST", "/_matrix/client/v3/login", {
                "type": "m.login.password", "identifier": {"type": "m.id.user", "user": user},
                "password": PASSWORD})
        if status != 200:
            raise RuntimeError(f"cannot register or sign in {user}: {status} {answer}")
        return answer["access_token"], answer["user_id"]


def start_test_homeserver(binary, port):
    proc = subprocess.Popen([binary, "--port", str(port)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    line = proc.stdout.readline().strip()
    if not line.startswith("listening "):
        proc.kill()
        raise RuntimeError("the test homeserver did not start: " + line)
    return proc, line.split(" ", 1)[1]


def fill_account(hs, rooms, messages, prefix, log, members=0):
    """The benchmark user and a peer share `rooms` rooms of `messages` messages each; `members` more users
    join every room before anything is said and never say anything."""
    me_token, me = hs.register(prefix + "-user")
    peer_token, peer = hs.register(prefix + "-peer")
    silent = [hs.register(f"{prefix}-member{n}") for n in range(members)]

    def one_room(i):
        status, answer = hs.call("POST", "/_matrix/client/v3/createRoom", {
            "name": f"Bench room {i:04d}", "topic": f"Room {i} of the app benchmark",
            "preset": "private_chat", "invite": [me] + [user for _, user in silent]}, peer_token)
        if status != 200:
            raise RuntimeError(f"createRoom: {status} {answer}")
        room = answer["room_id"]
        quoted = urllib.parse.quote(room)
        for token in [me_token] + [token for token, _ in silent]:
            status, answer = hs.call("POST", f"/_matrix/client/v3/rooms/{quoted}/join", {}, token)
            if status != 200:
                raise RuntimeError(f"join: {status} {answer}")
        for m in range(messages):
            token = me_token if m % 2 else peer_token
            txn = f"{prefix}-{i}-{m}"
            status, answer = hs.call("PUT", f"/_matrix/client/v3/rooms/{quoted}/send/m.room.message/{txn}", {
                "msgtype": "m.text", "body": f"Message {m} in room {i}: the quick brown fox jumps over the lazy dog"},
                token)
            if status != 200:
                raise RuntimeError(f"send: {status} {answer}")

    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(one_room, range(rooms)))
    hs.close()
    log(f"data set: {rooms} rooms x {messages} messages, {members + 2} members each, for {me} in "
        f"{time.monotonic() - started:.1f} s")
    return me


# --- Closing the window as a user would ------------------------------------------

class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


class _X11:
    """The few Xlib and XTest calls the benchmark needs, on one display connection."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_ClientMessage)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def find(self, title, window=None):
        """The window titled `title` (the largest of them: Qt names a helper window the same), or None."""
        x11, display = self.x11, self.display
        found = []

        def walk(window):
            name = ctypes.c_char_p()
            if x11.XFetchName(display, window, ctypes.byref(name)) and name.value == title.encode():
                found.append(window)
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
            if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent),
                                  ctypes.byref(children), ctypes.byref(count)):
                return
            for i in range(count.value):
                walk(children[i])

        walk(x11.XDefaultRootWindow(display))
        return max(found, key=self.area) if found else None

    def area(self, window):
        x11 = self.x11
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        x11.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                         ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        return w.value * h.value

    def origin(self, window):
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.x11.XDefaultRootWindow(self.display), 0, 0,
                                       ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        return x.value, y.value

    def focus(self, window):
        """Gives the window the keyboard focus, as a window manager does when it maps one."""
        self.x11.XSetInputFocus(self.display, window, 2, 0)  # RevertToParent, CurrentTime
        self.x11.XFlush(self.display)

    def click(self, x, y):
        """A left click at root coordinates through XTest, as the pointer makes
        it; returns the monotonic time the button's release was sent, when the
        click is complete."""
        xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        released = None
        for step in (lambda: xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0),
                     lambda: xtst.XTestFakeButtonEvent(self.display, 1, 1, 0),
                     lambda: xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)):
            step()
            self.x11.XFlush(self.display)
            released = time.monotonic()
            time.sleep(0.05)
        return released

    def delete_window(self, window):
        x11 = self.x11
        event = _ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(self.display)


def close_window(title="Quelt"):
    """Asks the window titled `title` to close (WM_DELETE_WINDOW), as the window
    manager does when the user clicks its close button. True when one was found."""
    x = _X11()
    try:
        window = x.find(title)
        if not window:
            return False
        x.delete_window(window)
        return True
    finally:
        x.close()


# Where the chat list's second row is in the program's window (1100 x 760 at
# its default size): the first row is the saved-messages room, a favourite.
SECOND_ROW = (160, 155)


def open_room(proxy, quiet, deadline, marks, title="Quelt"):
    """Opens the chat list's second row as a user would and returns the
    requests the program sent for it until it was quiet again. The window is
    given the focus first, as a window manager gives it when it maps the
    window, so that what the program sends on becoming active (its presence)
    is not counted as the room's. With `marks` (the program's trace), also
    the time from the click to the first frame that drew the room's messages."""
    x = _X11()
    try:
        window = x.find(title)
        if not window:
            raise RuntimeError("no window titled Quelt to open a room in")
        x.focus(window)
        proxy.wait_quiet(quiet, deadline)
        proxy.take()
        left, top = x.origin(window)
        ui_cpu_clicked = cpu_seconds(marks["pid"], marks["pid"]) if "pid" in marks else None
        # The room opens when the button is released: the figures count from
        # then, not from the pointer's move and the press before it (the
        # benchmark's own 0.1 s).
        clicked = x.click(left + SECOND_ROW[0], top + SECOND_ROW[1])
        last = proxy.wait_quiet(quiet, deadline, clicked)
        counts = proxy.take()
        figures = {"open_" + k: v for k, v in request_figures(counts).items()}
        figures["open_last_request_s"] = last
        shown = marks.get("room_shown")
        if shown is not None and shown >= clicked * 1000.0:
            figures["open_shown_s"] = (shown - clicked * 1000.0) / 1000.0
            if ui_cpu_clicked is not None and "ui_cpu_room_shown" in marks:
                figures["open_ui_cpu_s"] = marks["ui_cpu_room_shown"] - ui_cpu_clicked
        figures["open_shapes"] = proxy.last_shapes
        return figures
    finally:
        x.close()


# --- Request count ------------------------------------------------------------------

class CountingProxy:
    """Passes the program's requests on to the homeserver and counts them by
    kind, so a run can tell how many it sent before it settled."""

    KINDS = (("/sync", "sync"), ("/messages", "messages"), ("/relations/", "relations"),
             ("/notifications", "notifications"))

    def __init__(self, upstream):
        self.upstream = urllib.parse.urlsplit(upstream.rstrip("/"))
        self.lock = threading.Lock()
        self.counts = {}
        self.shapes = {}
        # When a request last began or ended, for telling when the program
        # has gone quiet (the long-polled /sync waiting at the server aside).
        self.quiet_since = time.monotonic()
        self.changed = threading.Condition(self.lock)
        proxy = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def forward(self):
                path = urllib.parse.urlsplit(self.path).path
                kind = next((name for part, name in CountingProxy.KINDS if part in path), "other")
                with proxy.lock:
                    proxy.counts[kind] = proxy.counts.get(kind, 0) + 1
                    shape = self.command + " " + CountingProxy.shape(path)
                    proxy.shapes[shape] = proxy.shapes.get(shape, 0) + 1
                    proxy.touch()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("host", "connection", "content-length", "accept-encoding")}
                up = http.client.HTTPConnection(proxy.upstream.netloc, timeout=120)
                try:
                    up.request(self.command, self.path, body=body, headers=headers)
                    answer = up.getresponse()
                    data = answer.read()
                    # Addresses the server gives out of itself (sign-in's
                    # well-known) point at the proxy, so the program stays behind it.
                    data = data.replace(proxy.upstream.netloc.encode(), proxy.netloc.encode())
                    self.send_response(answer.status, answer.reason)
                    for k, v in answer.getheaders():
                        if k.lower() not in ("connection", "content-length", "transfer-encoding", "keep-alive"):
                            self.send_header(k, v)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                except (OSError, http.client.HTTPException):
                    self.close_connection = True
                finally:
                    up.close()
                    with proxy.lock:
                        proxy.touch()

            do_GET = do_POST = do_PUT = do_DELETE = do_OPTIONS = forward

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.netloc = f"127.0.0.1:{self.server.server_address[1]}"
        self.url = "http://" + self.netloc
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def touch(self):
        """Called with the lock held whenever a request begins or ends."""
        self.quiet_since = time.monotonic()
        self.changed.notify_all()

    def wait_quiet(self, quiet, deadline, since=None):
        """Waits until no request has begun or ended for `quiet` seconds, or
        `deadline` seconds have passed; returns the seconds from `since` (a
        monotonic time, by default the call's) to the last request's
        beginning or end (0 when none came)."""
        start = time.monotonic()
        since = start if since is None else since
        with self.lock:
            while True:
                now = time.monotonic()
                if now - start >= deadline:
                    break
                left = quiet - (now - max(self.quiet_since, start))
                if left <= 0:
                    break
                self.changed.wait(min(left, deadline - (now - start)))
            return max(0.0, self.quiet_since - since)

    @staticmethod
    def shape(path):
        """The path with its ids (rooms, events, users, transactions) left out."""
        parts = []
        for part in urllib.parse.unquote(path).split("/"):
            ids = part and (part[0] in "!$@#" or any(c.isdigit() for c in part[-4:]))
            parts.append("*" if ids and part not in ("v1", "v3", "r0") else part)
        return "/".join(parts)

    def take(self):
        """The counts since the last call, and a fresh start; the requests by
        shape are kept in `last_shapes`."""
        with self.lock:
            counts, self.counts = self.counts, {}
            self.last_shapes, self.shapes = self.shapes, {}
        return counts

    def close(self):
        self.server.shutdown()


def request_figures(counts):
    total = sum(counts.values())
    figures = {"requests": total, "requests_but_sync": total - counts.get("sync", 0)}
    for _, name in CountingProxy.KINDS:
        figures["requests_" + name] = counts.get(name, 0)
    return figures


# --- One run of the program -----------------------------------------------------

def proc_status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssFile", "RssShmem", "VmHWM"):
                values[key] = int(rest.split()[0]) / 1024.0
    return values


def memory_breakdown(pid, top=40):
    """Resident memory per mapped file (anonymous mappings by their kind), largest first."""
    sizes = {}
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if not head:
                continue
            if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                name = head[5] if len(head) > 5 else "[anonymous]"
            elif head[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(head[1])
    ranked = sorted(sizes.items(), key=lambda item: -item[1])
    return [(n, kib / 1024.0) for n, kib in ranked[:top] if kib > 0]


def write_resident_pages(pid, binary, path):
    """The program's own file pages that are mapped, one file offset a line
    (where in the binary a start's resident pages lie, by section)."""
    binary = os.path.realpath(binary)
    page = os.sysconf("SC_PAGE_SIZE")
    try:
        with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap, open(path, "w") as out:
            for line in maps:
                fields = line.split()
                if len(fields) < 6 or os.path.realpath(fields[5]) != binary:
                    continue
                start, end = (int(x, 16) for x in fields[0].split("-"))
                offset = int(fields[2], 16)
                pagemap.seek(start // page * 8)
                entries = pagemap.read((end - start) // page * 8)
                for i in range(len(entries) // 8):
                    if int.from_bytes(entries[i * 8:i * 8 + 8], "little") >> 63:
                        out.write(f"{offset + i * page:x}\n")
    except OSError:
        pass  # without the right to read page maps there is no per-page view


def cpu_seconds(pid, thread=None):
    """CPU time of the process, or with `thread` of that thread alone (the
    process's own id is its interface thread)."""
    path = f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks


def run_program(binary, env, idle, timeout, keep_log=None, breakdown=False, quit_by="sigterm", proxy=None,
                opening=None):
    """One start: returns the figures of that run (with `proxy`, also the
    requests it sent from launch to the end of the idle period; with
    `opening`, a (quiet, deadline) pair, then a room opened and the requests
    and memory that took, after the idle figures were read)."""
    if proxy:
        proxy.take()
    run_env = dict(env)
    run_env["QUELT_STARTUP_TRACE"] = "1"
    marks = {}
    got_ready = threading.Event()
    lines = []

    started = time.monotonic() * 1000.0
    proc = subprocess.Popen([binary], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            errors="replace")

    def read_stderr():
        for line in proc.stderr:
            lines.append(line)
            at = line.find(TRACE_PREFIX)
            if at < 0:
                continue
            parts = line[at + len(TRACE_PREFIX):].split()
            if parts[0] == "first-frame":
                marks["first_frame"] = float(parts[1])
            elif parts[0].startswith("sync-"):
                # The first sync after sign-in: request, answer, stored, applied.
                marks[parts[0]] = float(parts[1])
                if parts[0] == "sync-answer":
                    marks["cpu_answer"] = cpu_seconds(proc.pid)
                    marks["ui_cpu_answer"] = cpu_seconds(proc.pid, proc.pid)
                    for part in parts[2:]:
                        if part.startswith("bytes="):
                            marks["sync_bytes"] = int(part.split("=")[1])
            elif parts[0] in WARM_MARKS:
                # The active account's, the first of each.
                marks.setdefault(parts[0], float(parts[1]))
            elif parts[0] == "room-shown":
                marks["room_shown"] = float(parts[1])
                marks["ui_cpu_room_shown"] = cpu_seconds(proc.pid, proc.pid)
            elif parts[0] == "ready":
                marks["ui_cpu_ready"] = cpu_seconds(proc.pid, proc.pid)
                marks["ready_scope"] = parts[1]
                marks["ready"] = float(parts[2])
                marks["rooms"] = int(parts[3].split("=")[1])
                got_ready.set()

    marks["pid"] = proc.pid
    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()
    result = {}
    try:
        if not got_ready.wait(timeout):
            raise RuntimeError(f"the program did not show its first screen within {timeout} s")
        result["first_frame_s"] = (marks["first_frame"] - started) / 1000.0
        result["ready_s"] = (marks["ready"] - started) / 1000.0
        result["scope"] = marks["ready_scope"]
        result["rooms"] = marks["rooms"]
        result["cpu_ready_s"] = cpu_seconds(proc.pid)
        result["ui_cpu_ready_s"] = marks["ui_cpu_ready"]
        for name in WARM_MARKS:
            if name in marks:
                result["mark_" + name] = (marks[name] - started) / 1000.0
        if "sync-answer" in marks:
            answer = marks["sync-answer"]
            result["sync_request_s"] = (marks["sync-request"] - started) / 1000.0
            result["sync_server_s"] = (answer - marks["sync-request"]) / 1000.0
            result["answer_rows_s"] = (marks["ready"] - answer) / 1000.0
            result["answer_parsed_s"] = (marks["sync-parsed"] - answer) / 1000.0
            result["parsed_decrypted_s"] = (marks["sync-decrypted"] - marks["sync-parsed"]) / 1000.0
            result["decrypted_stored_s"] = (marks["sync-stored"] - marks["sync-decrypted"]) / 1000.0
            result["stored_applied_s"] = (marks["sync-applied"] - marks["sync-stored"]) / 1000.0
            result["cpu_answer_rows_s"] = result["cpu_ready_s"] - marks["cpu_answer"]
            result["ui_cpu_answer_rows_s"] = marks["ui_cpu_ready"] - marks["ui_cpu_answer"]
            if "sync_bytes" in marks:
                result["sync_mib"] = marks["sync_bytes"] / (1024.0 * 1024.0)
        time.sleep(idle)
        if proxy:
            result.update(request_figures(proxy.take()))
            result["request_shapes"] = proxy.last_shapes
        result.update(proc_status(proc.pid))
        if breakdown:
            result["breakdown"] = memory_breakdown(proc.pid)
            # The whole table beside the log, for a look per mapping and
            # segment (the last start's overwrites the earlier ones).
            if keep_log:
                folder = os.path.dirname(keep_log)
                shutil.copyfile(f"/proc/{proc.pid}/smaps", os.path.join(folder, "smaps.txt"))
                write_resident_pages(proc.pid, binary, os.path.join(folder, "resident-pages.txt"))
        result["cpu_s"] = cpu_seconds(proc.pid)
        result["cpu_idle_s"] = result["cpu_s"] - result["cpu_ready_s"]
        if opening and proxy:
            result.update(open_room(proxy, *opening, marks))
            result.update({"open_" + k: v for k, v in proc_status(proc.pid).items()})
        asked = time.monotonic()
        if quit_by == "close":
            if not close_window():
                raise RuntimeError("no window titled Quelt to close")
        else:
            proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise RuntimeError(f"the program did not end within 30 s of {quit_by}")
        result["exit_close_s" if quit_by == "close" else "exit_s"] = time.monotonic() - asked
        result["exit_code"] = proc.returncode
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        reader.join(timeout=5)
        if keep_log:
            with open(keep_log, "a") as f:
                f.writelines(lines)
    return result


def quit_loop(binary, env, count, window, timeout, log):
    """Warm starts ended early: each is asked to end (SIGTERM and the window's
    close request in turns) a time after its first screen spread evenly over
    `window` (a (from, to) pair of milliseconds), while the work the program
    does shortly after its start is still under way. Returns the exit code
    of every start (a negative one is the signal that ended it)."""
    codes = []
    for i in range(count):
        span = window[1] - window[0]
        delay = window[0] + (span * i / max(1, count - 1) if count > 1 else 0.0)
        run_env = dict(env)
        run_env["QUELT_STARTUP_TRACE"] = "1"
        proc = subprocess.Popen([binary], env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                errors="replace")
        ready = threading.Event()
        tail = []

        def read_stderr():
            for line in proc.stderr:
                tail.append(line)
                del tail[:-40]
                if TRACE_PREFIX + "ready " in line:
                    ready.set()

        reader = threading.Thread(target=read_stderr, daemon=True)
        reader.start()
        by = "sigterm" if i % 2 == 0 else "close"
        try:
            if not ready.wait(timeout):
                raise RuntimeError(f"the program did not show its first screen within {timeout} s")
            time.sleep(delay / 1000.0)
            if by == "close":
                if not close_window():
                    proc.send_signal(signal.SIGTERM)
                    by = "sigterm (no window)"
            else:
                proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise RuntimeError(f"the program did not end within 60 s of {by}")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            reader.join(timeout=5)
        codes.append(proc.returncode)
        log(f"quit {i + 1}/{count}: {delay:.0f} ms after the first screen by {by}: exit {proc.returncode}")
        if proc.returncode != 0:
            log("".join(tail[-15:]))
    return codes


# --- Profiles --------------------------------------------------------------------

def profile_env(root):
    """A program profile of its own: every folder the program writes below `root`."""
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        path = os.path.join(root, name.lower())
        os.makedirs(path, exist_ok=True)
        env[name] = path
    return env


def forget_keychain(profile_maker, env):
    """The keychain outlives profile folders: a new profile starts without its entries."""
    done = subprocess.run([profile_maker, "--forget"], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("cannot clear the keychain: " + done.stderr.strip())


# --- Report ------------------------------------------------------------------------

ROWS = [
    ("first frame", "first_frame_s", "s", 3),
    ("first screen with data", "ready_s", "s", 3),
    ("CPU time to that screen", "cpu_ready_s", "s", 2),
    ("  of it the interface thread", "ui_cpu_ready_s", "s", 2),
    ("launch -> main()", "mark_main", "s", 3),
    ("launch -> services composed", "mark_composed", "s", 3),
    ("launch -> root view asked", "mark_root-view", "s", 3),
    ("launch -> root view made", "mark_loaded", "s", 3),
    ("launch -> accounts opening", "mark_accounts-init", "s", 3),
    ("launch -> account list read", "mark_accounts-read", "s", 3),
    ("launch -> store opened", "mark_store-opened", "s", 3),
    ("launch -> rooms read", "mark_store-read", "s", 3),
    ("launch -> encryption ready", "mark_encryption-ready", "s", 3),
    ("launch -> core services", "mark_core-services", "s", 3),
    ("launch -> extension probed", "mark_extension-probed", "s", 3),
    ("launch -> wallet layer", "mark_wallet-layer", "s", 3),
    ("launch -> first sync asked", "sync_request_s", "s", 3),
    ("first sync at the server", "sync_server_s", "s", 3),
    ("first sync answer", "sync_mib", "MiB", 2),
    ("answer -> parsed", "answer_parsed_s", "s", 3),
    ("parsed -> decrypted", "parsed_decrypted_s", "s", 3),
    ("decrypted -> stored", "decrypted_stored_s", "s", 3),
    ("stored -> applied to rooms", "stored_applied_s", "s", 3),
    ("answer -> rows shown", "answer_rows_s", "s", 3),
    ("CPU answer -> rows shown", "cpu_answer_rows_s", "s", 2),
    ("  of it the interface thread", "ui_cpu_answer_rows_s", "s", 2),
    ("CPU time after idle", "cpu_s", "s", 2),
    ("CPU time in the idle period", "cpu_idle_s", "s", 2),
    ("RSS after idle", "VmRSS", "MiB", 1),
    ("RssAnon after idle", "RssAnon", "MiB", 1),
    ("RssFile after idle", "RssFile", "MiB", 1),
    ("peak RSS", "VmHWM", "MiB", 1),
    ("requests until settled", "requests", "", 0),
    ("  of them not /sync", "requests_but_sync", "", 0),
    ("  GET /messages", "requests_messages", "", 0),
    ("  GET /relations", "requests_relations", "", 0),
    ("  GET /notifications", "requests_notifications", "", 0),
    ("room open: requests", "open_requests", "", 0),
    ("  of them not /sync", "open_requests_but_sync", "", 0),
    ("  GET /messages", "open_requests_messages", "", 0),
    ("  GET /relations", "open_requests_relations", "", 0),
    ("room open: messages drawn after", "open_shown_s", "s", 3),
    ("  interface thread's CPU until then", "open_ui_cpu_s", "s", 2),
    ("room open: last request after", "open_last_request_s", "s", 2),
    ("RSS with the room open", "open_VmRSS", "MiB", 1),
    ("RssAnon with the room open", "open_RssAnon", "MiB", 1),
    ("exit after SIGTERM", "exit_s", "s", 3),
    ("exit after window close", "exit_close_s", "s", 3),
]


def report(title, runs):
    print(f"\n{title} ({len(runs)} run{'s' if len(runs) != 1 else ''}; "
          f"screen: {runs[0]['scope']}, rooms shown: {runs[0]['rooms']})")
    print(f"  {'figure':<30} {'median':>10} {'min':>10} {'max':>10}")
    for label, key, unit, digits in ROWS:
        values = [r[key] for r in runs if key in r]
        if not values:
            continue
        fmt = f"{{:>10.{digits}f}}"
        print(f"  {label:<30} {fmt.format(statistics.median(values))} {fmt.format(min(values))} "
              f"{fmt.format(max(values))}  {unit}")
    codes = sorted({r.get("exit_code") for r in runs})
    print(f"  exit codes: {codes}")
    if "request_shapes" in runs[-1]:
        print("  requests of the last run until settled:")
        for shape, count in sorted(runs[-1]["request_shapes"].items(), key=lambda item: -item[1]):
            print(f"    {count:4d}  {shape}")
    if "open_shapes" in runs[-1]:
        print("  requests of the last run's room open:")
        for shape, count in sorted(runs[-1]["open_shapes"].items(), key=lambda item: -item[1]):
            print(f"    {count:4d}  {shape}")
    if "breakdown" in runs[-1]:
        print("  resident memory of the last run by mapping:")
        for name, mib in runs[-1]["breakdown"]:
            print(f"    {mib:8.1f} MiB  {name}")
    sys.stdout.flush()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = os.path.join(os.path.dirname(os.path.dirname(here)), "build-release")
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rooms", type=int, default=300, help="rooms in the data set (300; 1000 for the large set)")
    ap.add_argument("--messages", type=int, default=10, help="messages per room (10)")
    ap.add_argument("--members", type=int, default=0,
                    help="members besides the user and the peer, in every room, who never write (0)")
    ap.add_argument("--runs", type=int, default=5, help="measured starts per profile (5)")
    ap.add_argument("--first-runs", type=int, default=1,
                    help="first starts after sign-in, each from the same signed-in profile before its first sync (1)")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of idle before memory is read (10)")
    ap.add_argument("--timeout", type=float, default=180.0, help="seconds to wait for the first screen (180)")
    ap.add_argument("--profile", choices=["fresh", "prepared", "both"], default="both",
                    help="fresh: no account (welcome screen); prepared: signed in to the data set's account")
    ap.add_argument("--homeserver", help="homeserver URL (default: a test homeserver started here)")
    ap.add_argument("--port", type=int, default=0, help="port of the test homeserver started here (0: any)")
    ap.add_argument("--program", default=os.path.join(build, "bin", "quelt"))
    ap.add_argument("--profile-maker", default=os.path.join(build, "bench", "app", "quelt-bench-profile"))
    ap.add_argument("--test-homeserver", default=os.path.join(build, "tests", "homeserver", "quelt-test-homeserver"))
    ap.add_argument("--quit", choices=["sigterm", "close", "both"], default="both",
                    help="end each run by SIGTERM, by closing the window, or alternately (both, the default)")
    ap.add_argument("--open-room", type=float, default=3.0, metavar="QUIET",
                    help="after each warm start's idle figures, open the chat list's second room and count the "
                         "requests until none began or ended for QUIET seconds (3; 0: open no room)")
    ap.add_argument("--quit-loop", type=int, default=0, metavar="N",
                    help="instead of the warm starts' figures, N warm starts each ended early, at a time after its "
                         "first screen spread over --quit-window, reporting how each ended (0: none)")
    ap.add_argument("--quit-window", default="300:900", metavar="FROM:TO",
                    help="milliseconds after the first screen over which --quit-loop's ends are spread (300:900)")
    ap.add_argument("--breakdown", action="store_true", help="also print resident memory by mapping")
    ap.add_argument("--keep", help="keep the profiles and the program's output in this folder")
    args = ap.parse_args()

    def log(text):
        print(text, file=sys.stderr, flush=True)

    def quit_for(run):
        if args.quit == "both":
            return "sigterm" if run % 2 == 0 else "close"
        return args.quit

    work = args.keep or tempfile.mkdtemp(prefix="quelt-appbench-")
    os.makedirs(work, exist_ok=True)
    program_log = os.path.join(work, "program.log")
    server = None
    try:
        print(f"program: {args.program}")
        print(f"display: {os.environ.get('DISPLAY', '(none)')}, idle {args.idle:g} s, {args.runs} runs")
        if args.profile in ("fresh", "both"):
            runs = []
            for i in range(args.runs):
                root = os.path.join(work, f"fresh-{i}")
                env = profile_env(root)
                forget_keychain(args.profile_maker, env)
                runs.append(run_program(args.program, env, args.idle, args.timeout, program_log, args.breakdown,
                                        quit_for(i)))
                shutil.rmtree(root, ignore_errors=True)
            report("Fresh profile (signed out, welcome screen)", runs)

        if args.profile in ("prepared", "both"):
            base_url = args.homeserver
            if not base_url:
                server, base_url = start_test_homeserver(args.test_homeserver, args.port)
            hs = Homeserver(base_url)
            prefix = f"bench{int(time.time()) % 100000}"
            user = fill_account(hs, args.rooms, args.messages, prefix, log, args.members)
            # The program reaches the server through the counting proxy.
            proxy = CountingProxy(base_url)
            env = profile_env(os.path.join(work, "prepared"))
            forget_keychain(args.profile_maker, env)
            made = subprocess.run([args.profile_maker, "--homeserver", proxy.url, "--user", user,
                                   "--password", PASSWORD], env=env, capture_output=True, text=True)
            if made.returncode != 0:
                raise RuntimeError("signing the profile in failed: " + made.stderr.strip())
            log(made.stdout.strip())
            # The keychain keeps the account and database password; the
            # folders hold the rest. Put back, they make the next start a
            # first start again.
            prepared_root = os.path.join(work, "prepared")
            signed_in_copy = os.path.join(work, "prepared-signed-in")
            shutil.copytree(prepared_root, signed_in_copy, symlinks=True)
            firsts = []
            for i in range(max(1, args.first_runs)):
                if i > 0:
                    shutil.rmtree(prepared_root)
                    shutil.copytree(signed_in_copy, prepared_root, symlinks=True)
                firsts.append(run_program(args.program, env, args.idle, args.timeout, program_log, args.breakdown,
                                          proxy=proxy))
            shutil.rmtree(signed_in_copy, ignore_errors=True)
            report(f"First start after sign-in (initial sync of {args.rooms} rooms x {args.messages} messages)",
                   firsts)
            if args.quit_loop > 0:
                window = tuple(float(part) for part in args.quit_window.split(":"))
                codes = quit_loop(args.program, env, args.quit_loop, window, args.timeout, log)
                ended = [code for code in codes if code != 0]
                print(f"Warm starts ended early ({args.quit_window} ms after the first screen): {len(codes)}, "
                      f"clean {len(codes) - len(ended)}, otherwise {len(ended)} (exit codes {sorted(set(ended))})")
                return
            opening = (args.open_room, 30.0) if args.open_room > 0 else None
            runs = [run_program(args.program, env, args.idle, args.timeout, program_log, args.breakdown, quit_for(i),
                                proxy, opening)
                    for i in range(args.runs)]
            report(f"Warm signed-in start ({args.rooms} rooms x {args.messages} messages)", runs)
    finally:
        if server:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
