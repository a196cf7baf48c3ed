#!/usr/bin/python3
"""A point-of-sale terminal reaching the branch's tables over the file share.

    terminal.py smb://host:port/share[/dir]

Logs in with the account of the authentication file named by
BRANCHDB_SMB_AUTH_FILE ("username = ...", "password = ...", "domain = ..."
lines; no file: guest) and reads one command per line from stdin, answering
each with one line on stdout: "ok [value]", "refused <status>" (the server
said no: sharing violation, lock conflict) or "error <text>".

    open H FILE shared|exclusive   an SMB open of FILE (deny-none or deny-all)
    close H
    lock H OFFSET [LENGTH]         one attempt at an exclusive byte-range lock
    unlock H OFFSET [LENGTH]
    read H OFFSET LENGTH           answers the bytes in hex
    write H OFFSET HEX
    record H N HEX                 writes record N (1-based) under its lock
    append H HEX                   appends a record under the header lock, as
                                   the terminals do: lock 0x7FFFFFFE (retrying
                                   while held), read the count, write the
                                   record and the end marker, write the
                                   count, unlock; answers the record number
    quit
"""
import struct
import sys
import time
from urllib.parse import urlparse

from impacket import nt_errors, smb3
from impacket import smb3structs as s3
from impacket.smbconnection import SMBConnection, SessionError

HEADER_BYTE = 0x7FFFFFFE
# Windows share access bits: read, write, delete.
SHARE_NONE = 0
SHARE_ALL = s3.FILE_SHARE_READ | s3.FILE_SHARE_WRITE | s3.FILE_SHARE_DELETE


def read_auth(path):
    auth = {"username": "", "password": "", "domain": ""}
    if not path:
        return auth
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line:
                k, v = line.split("=", 1)
                auth[k.strip().lower()] = v.strip()
    return auth


class Terminal:
    def __init__(self, url):
        u = urlparse(url)
        parts = [p for p in u.path.split("/") if p]
        self.share = parts[0]
        self.dir = "\\".join(parts[1:])
        import os
        auth = read_auth(os.environ.get("BRANCHDB_SMB_AUTH_FILE", ""))
        self.conn = SMBConnection(u.hostname, u.hostname, sess_port=u.port or 445)
        self.conn.login(auth["username"], auth["password"], auth["domain"])
        self.tid = self.conn.connectTree(self.share)
        self.handles = {}

    def path(self, name):
        return self.dir + "\\" + name if self.dir else name

    # impacket's own lock() joins the lock elements as text; the request is
    # built here from its structures with the elements as bytes.
    def _lock(self, fid, offset, length, flags):
        smb = self.conn.getSMBServer()
        packet = smb.SMB_PACKET()
        packet["Command"] = s3.SMB2_LOCK
        packet["TreeID"] = self.tid
        el = s3.SMB2_LOCK_ELEMENT()
        el["Offset"] = offset
        el["Length"] = length
        el["Flags"] = flags
        req = s3.SMB2Lock()
        req["FileID"] = fid
        req["LockCount"] = 1
        req["LockSequence"] = 0
        req["Locks"] = el.getData()
        packet["Data"] = req
        ans = smb.recvSMB(smb.sendSMB(packet))
        return ans.isValidAnswer(0)

    def lock(self, fid, offset, length=1):
        self._lock(fid, offset, length,
                   s3.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s3.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)

    def unlock(self, fid, offset, length=1):
        self._lock(fid, offset, length, s3.SMB2_LOCKFLAG_UNLOCK)

    def read(self, fid, offset, length):
        return self.conn.readFile(self.tid, fid, offset, length)

    def write(self, fid, offset, data):
        self.conn.writeFile(self.tid, fid, data, offset)

    def header(self, fid):
        h = self.read(fid, 0, 12)
        count, hlen, rlen = struct.unpack("<IHH", h[4:12])
        return count, hlen, rlen

    def append(self, fid, data):
        for _ in range(500):
            try:
                self.lock(fid, HEADER_BYTE)
                break
            except smb3.SessionError:
                time.sleep(0.01)
        else:
            raise RuntimeError("header lock never granted")
        try:
            count, hlen, rlen = self.header(fid)
            if len(data) != rlen:
                raise RuntimeError("record of %d bytes, table has %d" % (len(data), rlen))
            self.write(fid, hlen + count * rlen, data + b"\x1a")
            self.write(fid, 4, struct.pack("<I", count + 1))
            return count + 1
        finally:
            self.unlock(fid, HEADER_BYTE)

    def command(self, words):
        op = words[0]
        if op == "open":
            share = SHARE_NONE if words[3] == "exclusive" else SHARE_ALL
            fid = self.conn.openFile(
                self.tid, self.path(words[2]),
                desiredAccess=s3.FILE_READ_DATA | s3.FILE_WRITE_DATA, shareMode=share)
            self.handles[words[1]] = fid
            return ""
        fid = self.handles[words[1]]
        if op == "close":
            self.conn.closeFile(self.tid, fid)
            del self.handles[words[1]]
            return ""
        if op in ("lock", "unlock"):
            off = int(words[2], 0)
            length = int(words[3], 0) if len(words) > 3 else 1
            (self.lock if op == "lock" else self.unlock)(fid, off, length)
            return ""
        if op == "read":
            return self.read(fid, int(words[2], 0), int(words[3], 0)).hex()
        if op == "write":
            self.write(fid, int(words[2], 0), bytes.fromhex(words[3]))
            return ""
        if op == "record":
            n = int(words[2])
            data = bytes.fromhex(words[3])
            self.lock(fid, HEADER_BYTE - n)
            try:
                _, hlen, rlen = self.header(fid)
                self.write(fid, hlen + (n - 1) * rlen, data)
            finally:
                self.unlock(fid, HEADER_BYTE - n)
            return ""
        if op == "append":
            return str(self.append(fid, bytes.fromhex(words[2])))
        raise RuntimeError("unknown command " + op)


def main():
    term = Terminal(sys.argv[1])
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "quit":
            break
        try:
            value = term.command(words)
            print(("ok " + value).rstrip(), flush=True)
        except (SessionError, smb3.SessionError) as e:
            # the two modules' errors name their status getter differently
            code = e.getErrorCode() if hasattr(e, "getErrorCode") else e.get_error_code()
            name = nt_errors.ERROR_MESSAGES.get(code, ("0x%08x" % code,))[0]
            print("refused " + name, flush=True)
        except Exception as e:  # the test reads the cause
            print("error " + str(e).replace("\n", " "), flush=True)


if __name__ == "__main__":
    main()
