#!/usr/bin/python3
"""The demo FTP server that ./run starts: pyftpdlib on 127.0.0.1 with one demo account.

Usage: demo-ftp-server.py ROOT PORTFILE
Serves ROOT to the user "demo" (password "demo") with full rights, on a free port of 127.0.0.1
that it writes into PORTFILE once it listens. Runs until it is terminated.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root, port_file = sys.argv[1], sys.argv[2]
    authorizer = DummyAuthorizer()
    authorizer.add_user("demo", "demo", root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    handler.banner = "Calvanta demo server ready."
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(port_file, "w") as f:
        f.write(str(port))
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
