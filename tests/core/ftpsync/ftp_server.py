#!/usr/bin/env python3
"""FTP server for the tests: pyftpdlib on 127.0.0.1 and a free port.

Prints "PORT <n>" once it listens, and exits when its standard input closes, so a server never
outlives the test that started it.
  --root DIR --user NAME --password TEXT   the one account and its home folder
  --cert FILE --key FILE                   explicit TLS (AUTH TLS), required on control and data
  --no-mlsd                                offer LIST only (no MLST in FEAT)
  --drop-on NAME                           exit at once, dropping every connection, when a file of
                                           that name is stored or fetched
  --raw-listings                           a folder holding a file "LIST.raw" or "MLSD.raw" answers
                                           that command with the file's bytes, as they are
  --drop-after BYTES                       exit at once when an upload has received that many bytes
  --refuse NAME                            answer 550 to STOR, RETR and RNTO of files of that name
  --read-only DIR                          the folder DIR (relative to the root) refuses STOR and MKD
  --no-rename                              answer 550 to RNFR
  --command-log FILE                       append every command received to FILE, one a line (PASS hidden)
  --local-list-times                       LIST shows the server's local time (MLSD and MDTM stay UTC)
  --short-body NAME                        RETR of a file of that name sends only the first half of its
                                           bytes and replies 226 as if it were all (listings and SIZE
                                           still give the whole size)

Names are served as the bytes they have on disk (commands are decoded with surrogateescape).
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--no-mlsd", action="store_true")
    parser.add_argument("--drop-on")
    parser.add_argument("--raw-listings", action="store_true")
    parser.add_argument("--drop-after", type=int)
    parser.add_argument("--refuse")
    parser.add_argument("--read-only")
    parser.add_argument("--no-rename", action="store_true")
    parser.add_argument("--local-list-times", action="store_true")
    parser.add_argument("--command-log")
    parser.add_argument("--short-body")
    args = parser.parse_args()

    logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
    logging.getLogger("pyftpdlib").setLevel(logging.ERROR)

    base = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        base = TLS_FTPHandler

    class Handler(base):
        unicode_errors = "surrogateescape"

    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler

        class DataHandler(TLS_DTPHandler):
            # A client may start the data channel's TLS handshake before it sends the transfer
            # command (curl does); the stock handler takes that early read for a dropped channel.
            def readable(self):
                return self._ssl_accepting or super().readable()

        Handler.dtp_handler = DataHandler
        Handler.certfile = args.cert
        Handler.keyfile = args.key
        Handler.tls_control_required = True
        Handler.tls_data_required = True
    if args.no_mlsd:
        Handler.proto_cmds = {k: v for k, v in base.proto_cmds.items() if k not in ("MLSD", "MLST")}
    if args.drop_on:
        def dropping(original):
            def command(self, file, *rest):
                if os.path.basename(file) == args.drop_on:
                    os._exit(3)
                return original(self, file, *rest)
            return command
        Handler.ftp_STOR = dropping(base.ftp_STOR)
        Handler.ftp_RETR = dropping(base.ftp_RETR)

    if args.raw_listings:
        def raw(original, command):
            def listing(self, path):
                raw_file = os.path.join(path, command + ".raw")
                if os.path.isdir(path) and os.path.isfile(raw_file):
                    with open(raw_file, "rb") as f:
                        self.push_dtp_data(f.read(), isproducer=False, cmd=command)
                    return path
                return original(self, path)
            return listing
        Handler.ftp_LIST = raw(base.ftp_LIST, "LIST")
        Handler.ftp_MLSD = raw(base.ftp_MLSD, "MLSD")
    if args.refuse:
        def refusing(original):
            def command(self, file, *rest):
                if os.path.basename(file) == args.refuse:
                    self.respond("550 Refused by the test server.")
                    return
                return original(self, file, *rest)
            return command
        Handler.ftp_STOR = refusing(Handler.ftp_STOR)
        Handler.ftp_RETR = refusing(Handler.ftp_RETR)
        Handler.ftp_RNTO = refusing(Handler.ftp_RNTO)
    if args.short_body:
        def short_retr(original):
            def command(self, file):
                if os.path.basename(file) != args.short_body:
                    return original(self, file)
                try:
                    with open(file, "rb") as f:
                        data = f.read()
                except OSError as err:
                    self.respond("550 %s." % err.strerror)
                    return
                self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
                return file
            return command
        Handler.ftp_RETR = short_retr(Handler.ftp_RETR)
    if args.no_rename:
        def no_rename(self, path):
            self.respond("550 Renaming is not allowed here.")
        Handler.ftp_RNFR = no_rename
    if args.drop_after:
        class DroppingData(Handler.dtp_handler):
            def handle_read(self):
                super().handle_read()
                if self.receive and self.tot_bytes_received >= args.drop_after:
                    os._exit(4)
            handle_read_event = handle_read
        Handler.dtp_handler = DroppingData
    if args.local_list_times:
        class LocalListFS(Handler.abstracted_fs):
            def format_list(self, *pos, **named):
                self.cmd_channel.use_gmt_times = False
                try:
                    yield from super().format_list(*pos, **named)
                finally:
                    self.cmd_channel.use_gmt_times = True
        Handler.abstracted_fs = LocalListFS

    if args.command_log:
        def logging_commands(original):
            def pre_process(self, line, cmd, arg):
                with open(args.command_log, "a", encoding="utf-8", errors="surrogateescape") as log:
                    log.write(("PASS ***" if cmd == "PASS" else line) + "\n")
                return original(self, line, cmd, arg)
            return pre_process
        Handler.pre_process_command = logging_commands(Handler.pre_process_command)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.read_only:
        authorizer.override_perm(args.user, os.path.join(args.root, args.read_only), "elr", recursive=True)
    Handler.authorizer = authorizer
    Handler.banner = "test server ready"
    Handler.auth_failed_timeout = 0.01  # a wrong password is answered at once

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
