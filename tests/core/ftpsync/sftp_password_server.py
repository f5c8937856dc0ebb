#!/usr/bin/env python3
"""An SSH server for the SFTP password tests: it takes one user's password and nothing else (no keys), and
serves the machine's own paths over SFTP, as sshd's internal-sftp does. Listens on 127.0.0.1 until killed.

Usage: sftp_password_server.py PORT HOST_KEY_FILE USER PASSWORD [SHORT_NAME]

With SHORT_NAME, reading a file of that name ends after the first half of its bytes, while its size is still
given whole: a server that sends a short body and calls it complete.
"""
import logging
import os
import socket
import sys
import threading

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_OK


class Login(paramiko.ServerInterface):
    def __init__(self, user, password):
        self.user, self.password = user, password

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        ok = username == self.user and password == self.password
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def errno_of(error):
    return SFTPServer.convert_errno(error.errno)


SHORT_NAME = None


class Handle(SFTPHandle):
    short = False

    def read(self, offset, length):
        if self.short:
            limit = os.fstat(self.readfile.fileno()).st_size // 2
            if offset >= limit:
                return b""
            length = min(length, limit - offset)
        return super().read(offset, length)

    def stat(self):
        try:
            return SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
        except OSError as e:
            return errno_of(e)

    def chattr(self, attr):
        try:
            apply_attributes(self.filename, attr)
            return SFTP_OK
        except OSError as e:
            return errno_of(e)


def apply_attributes(path, attr):
    if attr._flags & attr.FLAG_PERMISSIONS:
        os.chmod(path, attr.st_mode)
    if attr._flags & attr.FLAG_AMTIME:
        os.utime(path, (attr.st_atime, attr.st_mtime))
    if attr._flags & attr.FLAG_SIZE:
        os.truncate(path, attr.st_size)


class Files(SFTPServerInterface):
    def list_folder(self, path):
        try:
            out = []
            for name in os.listdir(path):
                attr = SFTPAttributes.from_stat(os.lstat(os.path.join(path, name)))
                attr.filename = name
                out.append(attr)
            return out
        except OSError as e:
            return errno_of(e)

    def stat(self, path):
        try:
            return SFTPAttributes.from_stat(os.stat(path))
        except OSError as e:
            return errno_of(e)

    def lstat(self, path):
        try:
            return SFTPAttributes.from_stat(os.lstat(path))
        except OSError as e:
            return errno_of(e)

    def open(self, path, flags, attr):
        try:
            mode = getattr(attr, "st_mode", None) or 0o644
            fd = os.open(path, flags | getattr(os, "O_BINARY", 0), mode)
        except OSError as e:
            return errno_of(e)
        if flags & os.O_WRONLY:
            fmode = "ab" if flags & os.O_APPEND else "wb"
        elif flags & os.O_RDWR:
            fmode = "a+b" if flags & os.O_APPEND else "r+b"
        else:
            fmode = "rb"
        handle = Handle(flags)
        handle.filename = path
        handle.short = fmode == "rb" and os.path.basename(path) == SHORT_NAME
        handle.readfile = handle.writefile = os.fdopen(fd, fmode)
        return handle

    def remove(self, path):
        return self._do(os.remove, path)

    def rename(self, old, new):
        if os.path.lexists(new):  # SFTP's rename never replaces
            return SFTPServer.convert_errno(17)
        return self._do(os.rename, old, new)

    def posix_rename(self, old, new):
        return self._do(os.rename, old, new)

    def mkdir(self, path, attr):
        return self._do(os.mkdir, path)

    def rmdir(self, path):
        return self._do(os.rmdir, path)

    def chattr(self, path, attr):
        return self._do(apply_attributes, path, attr)

    def canonicalize(self, path):
        return os.path.normpath(path if os.path.isabs(path) else os.path.join("/", path))

    @staticmethod
    def _do(call, *args):
        try:
            call(*args)
            return SFTP_OK
        except OSError as e:
            return errno_of(e)


def serve(connection, host_key, user, password):
    transport = paramiko.Transport(connection)
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", SFTPServer, Files)
    try:
        transport.start_server(server=Login(user, password))
        while transport.is_active():
            transport.join(1)
    except Exception:
        pass
    finally:
        transport.close()


def main():
    # The tests' probe of the port connects and leaves without a word; that is no error to print.
    logging.getLogger("paramiko").setLevel(logging.CRITICAL + 1)
    global SHORT_NAME
    port, key_file, user, password = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    SHORT_NAME = sys.argv[5] if len(sys.argv) > 5 else None
    try:
        host_key = paramiko.Ed25519Key.from_private_key_file(key_file)
    except paramiko.SSHException:
        host_key = paramiko.RSAKey.from_private_key_file(key_file)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(16)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, host_key, user, password), daemon=True).start()


if __name__ == "__main__":
    main()
