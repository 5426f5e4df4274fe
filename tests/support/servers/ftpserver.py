#!/usr/bin/python3
"""FTP servers for Calvanta's tests, on 127.0.0.1 (or --host) with an ephemeral port.

Run with the system interpreter (/usr/bin/python3), which sees the Debian package of pyftpdlib.
The chosen port is written to --portfile once the server listens; the number of open control
connections is kept in --sessionfile. Variants (--variant):

  (empty)        ordinary server with MLSD; the folder "readonly" refuses uploads (550)
  cutdata:N      the data connection of an upload or a download is cut after N bytes
  stalldata:N    the data connection of a listing or a download sends N bytes, then nothing more,
                 and stays open
  refusedata     EPSV and PASV name a port on which nothing listens: every data connection is
                 refused
  fail451        an upload receives all its data, then the final reply is 451
  silent         accepts TCP connections and never sends a byte
  stallreply     greets and answers the login (AUTH refused, USER, PASS), then never answers again
  stallafterlogin greets and answers AUTH (refused), USER, PASS, PWD and FEAT, then never answers
                 again
  handlist       no MLSD/MLST; LIST returns a fixed hand-written listing (HAND_LISTING)
  lsignored      greets as proftpd does, but its LIST drops ls options ("-a") unread, as a site
                 can set proftpd to, and leaves out the names that begin with a dot; MLSD as usual
  slow           data connections read and write 256 KiB a second, with a small receive
                 window, as over a slow link
  homedir        the login folder is /home/u (ROOT/home/u), as on a server without a jail
  rawnames       names pass as the file system's bytes, also bytes that are not UTF-8 (a
                 Latin-1 "M\xe4rz.xls" is listed and fetched by those bytes)
  winnames       the root is filled at start with the files of WINDOWS_NAMES, each holding its
                 own path's UTF-8 bytes: names a Windows disk cannot take as they stand (devices,
                 ending dots and blanks, < > " | ? *), which a test program under Wine cannot
                 write through its drive Z:
  nopwd          PWD is refused, so the server names no current folder
  idle:S         the server ends a control connection that was idle for S seconds (421)
  endless        no MLSD/MLST; LIST streams listing lines without end
  trickle        no MLSD/MLST; LIST sends 20 listing lines every 0.2 s (7 KB a second), 300
                 times; RETR sends 64 bytes every 0.2 s (320 bytes a second), 300 times
  tls            explicit TLS (AUTH TLS or SSL, PBSZ, PROT) with --certfile and --keyfile; plain
                 FTP for a client that does not ask for it; a data connection may begin its TLS
                 handshake before the transfer command (HandshakingDTP)
  tls-stock      as tls, with pyftpdlib's TLS handlers exactly as shipped: a data connection that
                 sends its TLS handshake before the transfer command arrived is closed
  tlsbreak:control  as tls, but after accepting AUTH the server answers the client's TLS
                 handshake with a line of text and ends the connection
  tlsbreak:data  as tls, but every data connection under PROT P fails its TLS handshake (the
                 server closes it and answers 522); the control connection's TLS works
  tlsbreak:data-required  as tlsbreak:data, and a login without TLS is refused (550)

Every pyftpdlib variant writes each command line it receives to LOGDIR/commands.log and each
upload it stored to LOGDIR/transfers.log ("complete NAME" or "incomplete NAME", NAME relative to
the root), so that tests can tell what reached the server. --passive-ports FIRST-LAST keeps the
passive data connections in that range. --port PORT listens on that port instead of an
ephemeral one (for a server started again where a test's client expects it), trying for a few
seconds while the port is still taken.
"""

import argparse
import os
import select
import signal
import socket
import sys
import threading
import time

# The files of the "winnames" variant, relative to the root ("CON/in.xls" is the file in.xls in
# the folder CON).
WINDOWS_NAMES = [
    # Names Windows would write into a device, under another name, or not at all.
    "CON.xls", "nul.xlsx", "Com1.xls", "LPT9.xls", "COM0.xls", "COM\u00b9.xls", "lpt\u00b3.xls",
    "AUX.xls", "prn.xls", "CONIN$.xls", "conout$.xls", "CON .xls", "NUL..xls", "book.xls ",
    "a<b.xls", "a>b.xls", "a\"b.xls", "a|b.xls", "a?b.xls", "a*b.xls",
    "CON/in.xls", "dots./in.xls", "blank /in.xls", "aux.d/in.xls",
    # Names it keeps.
    "book.xls", "CONSOLE.xls", "COM10.xls", "nul-report.xls", "LPT.xls", "fine/in.xls",
]

HAND_LISTING = [
    "total 28",
    "drwxr-xr-x   4 owner    staff        4096 Dec 31  2013 .",
    "drwxr-xr-x   9 owner    staff        4096 Dec 31  2013 ..",
    "drwxr-xr-x   2 owner    staff        4096 Dec 31  2013 data",
    "drwxr-xr-x   2 owner        4096 Jan  2 10:00 nogroup dir",
    "-rw-r--r--   1 owner    staff        1234 Jan  2  2014 plain.xls",
    "-rw-r--r--   1 owner        5678 Jan  2 03:04 no group.xlsx",
    "-rw-r--r--   1 owner    staff         100 Feb 29  2012 two  spaces.xls",
    "lrwxrwxrwx   1 owner    staff          10 Jan  2  2014 link.xls -> target.xls",
    "lrwxrwxrwx   1 owner    staff           4 Jan  2  2014 linkdir -> data",
    "12-31-13  10:00AM       <DIR>          dosdata",
    "01-02-14  03:04PM                 5678 report 2014.xls",
    # Names no listing may pass on: a NUL, a bell, a tab, an escape and DEL inside them.
    "-rw-r--r--   1 owner    staff          10 Jan  2  2014 profile\0.xls",
    "-rw-r--r--   1 owner    staff          10 Jan  2  2014 bell\a.xls",
    "-rw-r--r--   1 owner    staff          10 Jan  2  2014 tab\there.xls",
    "-rw-r--r--   1 owner    staff          10 Jan  2  2014 esc\x1b[31m.xls",
    "-rw-r--r--   1 owner    staff          10 Jan  2  2014 del\x7f.xls",
]

# How long a server started on a given port waits for the port to become free.
BIND_SECONDS = 10
# The raw servers refuse TLS, so that a client that asks for it goes on with the login.
NO_AUTH = b"500 AUTH not understood.\r\n"
SLOW_LINK_BYTES_PER_SECOND = 256 * 1024


class SessionCounter:
    """Counts open control connections and mirrors the count into a file."""

    def __init__(self, path):
        self.path = path
        self.count = 0
        self.lock = threading.Lock()
        self.write()

    def change(self, delta):
        with self.lock:
            self.count += delta
            self.write()

    def write(self):
        if not self.path:
            return
        tmp = self.path + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % self.count)
        os.replace(tmp, self.path)


def announce_port(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def bind_with_retry(bind):
    """Calls bind() until it succeeds; a port given by --port may still be held for a moment by
    the server this one replaces."""
    deadline = time.monotonic() + BIND_SECONDS
    while True:
        try:
            return bind()
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def run_raw(args, counter, answers):
    """A server without pyftpdlib: greets (unless silent) and answers the commands named in
    `answers` until the first other command, which it never answers (nor anything after it)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    bind_with_retry(lambda: listener.bind(("127.0.0.1", args.port)))
    listener.listen(50)
    announce_port(args.portfile, listener.getsockname()[1])
    clients = {}
    while True:
        readable, _, _ = select.select([listener] + list(clients), [], [])
        for sock in readable:
            if sock is listener:
                conn, _ = listener.accept()
                clients[conn] = {"buf": b"", "stalled": False}
                counter.change(1)
                if args.variant != "silent":
                    conn.sendall(b"220 Calvanta test server ready.\r\n")
                continue
            try:
                data = sock.recv(4096)
            except OSError:
                data = b""
            if not data:
                del clients[sock]
                sock.close()
                counter.change(-1)
                continue
            state = clients[sock]
            state["buf"] += data
            while b"\n" in state["buf"]:
                line, state["buf"] = state["buf"].split(b"\n", 1)
                verb = line.strip().split(b" ")[0].upper().decode("ascii", "replace")
                if verb in answers and not state["stalled"]:
                    sock.sendall(answers[verb])
                else:
                    state["stalled"] = True  # no reply to this command nor to any later one


def run_pyftpdlib(args, counter):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    if args.variant.startswith("tls"):
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        FTPHandler = TLS_FTPHandler  # the handler every variant below builds on
        TLS_FTPHandler.certfile = args.certfile
        TLS_FTPHandler.keyfile = args.keyfile
    from pyftpdlib.log import logger
    from pyftpdlib.servers import FTPServer

    root = os.path.abspath(args.root)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    readonly = os.path.join(root, "readonly")
    os.makedirs(readonly, exist_ok=True)
    authorizer.override_perm(args.user, readonly, perm="elr", recursive=True)

    def record(name, text):
        if args.logdir:
            with open(os.path.join(args.logdir, name), "a", encoding="utf-8",
                      errors="backslashreplace") as f:
                f.write(text + "\n")

    class Handler(FTPHandler):
        counted = False

        def pre_process_command(self, line, cmd, arg):
            record("commands.log", line)
            FTPHandler.pre_process_command(self, line, cmd, arg)

        def on_file_received(self, file):
            record("transfers.log", "complete " + os.path.relpath(file, root))

        def on_incomplete_file_received(self, file):
            record("transfers.log", "incomplete " + os.path.relpath(file, root))

        def on_connect(self):
            self.counted = True
            counter.change(1)

        # Counted down here rather than in on_disconnect, which pyftpdlib defers to a later turn
        # of its loop (that may not come while no client acts); after closing, so that a
        # transfer the close ends is recorded before the count says the session is gone.
        def close(self):
            FTPHandler.close(self)
            if self.counted:
                self.counted = False
                counter.change(-1)

    if args.variant.startswith("tls") and args.variant != "tls-stock":

        class HandshakingDTP(TLS_DTPHandler):
            """pyftpdlib closes a data connection that has bytes to read before the transfer
            command arrived, taking them for the client's leaving; curl starts a data
            connection's TLS handshake as soon as it is connected, so this one lets the
            handshake through."""

            def readable(self):
                return self._ssl_accepting or TLS_DTPHandler.readable(self)

        Handler.dtp_handler = HandshakingDTP

    Handler.authorizer = authorizer
    Handler.banner = "Calvanta test server ready."
    Handler.passive_ports = None
    if args.passive_ports:
        first, last = (int(p) for p in args.passive_ports.split("-"))
        Handler.passive_ports = range(first, last + 1)
    Handler.permit_foreign_addresses = False
    Handler.use_sendfile = False
    Handler.auth_failed_timeout = 0.1  # a wrong password is answered at once

    handler_class = Handler

    def without_mlsd():
        cmds = FTPHandler.proto_cmds.copy()
        cmds.pop("MLSD", None)
        cmds.pop("MLST", None)
        Handler.proto_cmds = cmds

    variant = args.variant
    if variant.startswith("cutdata:"):
        limit = int(variant.split(":", 1)[1])

        class CutDTP(DTPHandler):
            def cut(self):
                self.transfer_finished = False
                self._resp = ("426 Connection closed; transfer aborted.", logger.info)
                self.close()

            def handle_read(self):
                if self._closed:
                    return
                DTPHandler.handle_read(self)
                if not self._closed and self.tot_bytes_received >= limit:
                    self.cut()

            handle_read_event = handle_read

            def send(self, data):
                room = limit - self.tot_bytes_sent
                if room <= 0:
                    self.cut()
                    return 0
                return DTPHandler.send(self, data[:room])

        Handler.dtp_handler = CutDTP
    elif variant.startswith("stalldata:"):
        limit = int(variant.split(":", 1)[1])

        class StallDTP(DTPHandler):
            def send(self, data):
                room = limit - self.tot_bytes_sent
                if room <= 0:
                    # No longer woken to write: the connection stays open and silent.
                    self.modify_ioloop_events(self.ioloop.READ)
                    return 0
                return DTPHandler.send(self, data[:room])

        Handler.dtp_handler = StallDTP
    elif variant == "refusedata":
        # Bound but not listening: a connection to it is refused, and no other program can take
        # the port meanwhile.
        dead = socket.socket(socket.AF_INET6 if ":" in args.host else socket.AF_INET)
        dead.bind((args.host, 0))
        dead_port = dead.getsockname()[1]

        def ftp_EPSV(self, line):
            self.respond("229 Entering extended passive mode (|||%d|)." % dead_port)

        def ftp_PASV(self, line):
            self.respond("227 Entering passive mode (%s,%d,%d)."
                         % (args.host.replace(".", ","), dead_port >> 8, dead_port & 255))

        Handler.ftp_EPSV = ftp_EPSV
        Handler.ftp_PASV = ftp_PASV
    elif variant == "fail451":

        class Fail451DTP(DTPHandler):
            def handle_close(self):
                if not self._closed and self.receive:
                    self.transfer_finished = True
                    self._resp = ("451 Requested action aborted: local error in processing.",
                                  logger.info)
                    self.close()
                else:
                    DTPHandler.handle_close(self)

        Handler.dtp_handler = Fail451DTP
    elif variant == "handlist":
        without_mlsd()

        def ftp_LIST(self, path):
            data = "".join(line + "\r\n" for line in HAND_LISTING).encode("utf-8")
            self.push_dtp_data(data, isproducer=False, cmd="LIST")
            return path

        Handler.ftp_LIST = ftp_LIST
    elif variant == "lsignored":
        Handler.banner = "ProFTPD Server (Calvanta test) [127.0.0.1]"
        recording = Handler.pre_process_command

        def pre_process_command(self, line, cmd, arg):
            if cmd == "LIST" and arg.startswith("-"):
                arg = arg.partition(" ")[2]
            recording(self, line, cmd, arg)

        def ftp_LIST(self, path):
            names = sorted(n for n in self.fs.listdir(path) if not n.startswith("."))
            self.push_dtp_data(b"".join(self.fs.format_list(path, names)), isproducer=False,
                               cmd="LIST")
            return path

        Handler.pre_process_command = pre_process_command
        Handler.ftp_LIST = ftp_LIST
    elif variant == "endless":
        without_mlsd()

        class Endless:
            """A producer of listing lines that never runs dry."""
            chunk = "".join("-rw-r--r--   1 owner    staff        1234 Jan  2  2014 file%06d.xls\r\n"
                            % i for i in range(1000)).encode("ascii")

            def more(self):
                return self.chunk

        def ftp_LIST_endless(self, path):
            self.push_dtp_data(Endless(), isproducer=True, cmd="LIST")
            return path

        Handler.ftp_LIST = ftp_LIST_endless
    elif variant == "trickle":
        without_mlsd()

        class Trickle:
            """A producer of a few bytes at a time, slowly (the server waits meanwhile)."""

            def __init__(self, piece):
                self.piece = piece
                self.sent = 0

            def more(self):
                if self.sent == 300:
                    return b""
                self.sent += 1
                time.sleep(0.2)
                return self.piece(self.sent)

        def listing_lines(n):
            return b"".join(b"-rw-r--r--   1 owner    staff        1234 Jan  2  2014 slow%03d-%02d.xls\r\n"
                            % (n, i) for i in range(20))

        def ftp_LIST_trickle(self, path):
            self.push_dtp_data(Trickle(listing_lines), isproducer=True, cmd="LIST")
            return path

        def ftp_RETR_trickle(self, file):
            self.push_dtp_data(Trickle(lambda n: b"x" * 64), isproducer=True, cmd="RETR")
            return file

        Handler.ftp_LIST = ftp_LIST_trickle
        Handler.ftp_RETR = ftp_RETR_trickle
    elif variant == "slow":
        from pyftpdlib.handlers import PassiveDTP, ThrottledDTPHandler

        class SlowDTP(ThrottledDTPHandler):
            """pyftpdlib's throttle counts whole seconds (a second's bytes at once, then a pause
            of up to two); this one paces small pieces evenly from the transfer's start."""
            read_limit = SLOW_LINK_BYTES_PER_SECOND
            write_limit = SLOW_LINK_BYTES_PER_SECOND
            ac_in_buffer_size = 8192
            ac_out_buffer_size = 8192

            def _throttle_bandwidth(self, len_chunk, max_speed):
                now = time.monotonic()
                if not hasattr(self, "_paced_from"):
                    self._paced_from = now
                    self._datacount = 0
                self._datacount += len_chunk
                due = self._paced_from + self._datacount / max_speed
                if due - now > 0.005:
                    event = self.ioloop.READ if self.receive else self.ioloop.WRITE

                    def unsleep():
                        if not self._closed:
                            self.add_channel(events=event)

                    self.del_channel()
                    self._cancel_throttler()
                    self._throttler = self.ioloop.call_later(due - now, unsleep,
                                                             _errback=self.handle_error)

        class SmallWindowPassive(PassiveDTP):
            """The data connections take few bytes ahead of what the server has read, so that
            what the client's system has sent unacknowledged follows the throttle, as on a slow
            link."""

            def __init__(self, *a, **kw):
                PassiveDTP.__init__(self, *a, **kw)
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)

        Handler.dtp_handler = SlowDTP
        Handler.passive_dtp = SmallWindowPassive
    elif variant == "homedir":
        os.makedirs(os.path.join(root, "home", "u"), exist_ok=True)

        def on_login(self, username):
            self.fs.cwd = "/home/u"

        Handler.on_login = on_login
    elif variant == "rawnames":
        # pyftpdlib reads such bytes as U+FFFD and lists them as "?"; escaped, they pass as such.
        Handler.unicode_errors = "surrogateescape"
    elif variant == "winnames":
        for name in WINDOWS_NAMES:
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode("utf-8"))
    elif variant == "nopwd":

        def ftp_PWD(self, line):
            self.respond("500 PWD not available.")

        Handler.ftp_PWD = ftp_PWD
    elif variant.startswith("idle:"):
        limit = float(variant.split(":", 1)[1])

        # pyftpdlib's own idle timer fires late and irregularly; this one checks ten times a
        # second and counts from the last command or reply.
        class IdleHandler(Handler):
            def on_connect(self):
                Handler.on_connect(self)
                self._last_seen = time.monotonic()
                self._idle_check = self.ioloop.call_every(0.1, self.check_idle)

            def close(self):
                self._idle_check.cancel()
                Handler.close(self)

            def respond(self, resp, logfun=logger.debug):
                self._last_seen = time.monotonic()
                Handler.respond(self, resp, logfun)

            def found_terminator(self):
                self._last_seen = time.monotonic()
                Handler.found_terminator(self)

            def check_idle(self):
                if self._closed or self.data_channel is not None:
                    return
                if time.monotonic() - self._last_seen > limit:
                    self._idle_check.cancel()
                    self.respond("421 Control connection timed out.")
                    self.close_when_done()

        handler_class = IdleHandler
    elif variant == "tlsbreak:control":

        def ftp_AUTH(self, line):
            self.respond("234 AUTH %s successful." % line.upper())
            self.push(b"this is no TLS handshake\r\n")
            self.close_when_done()

        Handler.ftp_AUTH = ftp_AUTH
    elif variant in ("tlsbreak:data", "tlsbreak:data-required"):

        class BrokenTlsDTP(Handler.dtp_handler):
            def _do_ssl_handshake(self):
                self.handle_failed_ssl_handshake()  # answers 522 and closes the data connection

        Handler.dtp_handler = BrokenTlsDTP
        Handler.tls_control_required = variant.endswith("-required")
    elif variant and variant not in ("tls", "tls-stock"):
        sys.exit("unknown variant: " + variant)

    server = bind_with_retry(lambda: FTPServer((args.host, args.port), handler_class))
    announce_port(args.portfile, server.socket.getsockname()[1])
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--variant", default="")
    parser.add_argument("--portfile", required=True)
    parser.add_argument("--sessionfile", default="")
    parser.add_argument("--logdir", default="")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--passive-ports", default="")
    parser.add_argument("--certfile", default="")
    parser.add_argument("--keyfile", default="")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    counter = SessionCounter(args.sessionfile)
    if args.variant == "silent":
        run_raw(args, counter, {})
    elif args.variant == "stallreply":
        run_raw(args, counter, {"AUTH": NO_AUTH,
                                "USER": b"331 Password please.\r\n",
                                "PASS": b"230 Logged in.\r\n"})
    elif args.variant == "stallafterlogin":
        run_raw(args, counter, {"AUTH": NO_AUTH,
                                "USER": b"331 Password please.\r\n",
                                "PASS": b"230 Logged in.\r\n",
                                "PWD": b'257 "/" is the current directory.\r\n',
                                "FEAT": b"211 No features.\r\n"})
    else:
        run_pyftpdlib(args, counter)


if __name__ == "__main__":
    main()
