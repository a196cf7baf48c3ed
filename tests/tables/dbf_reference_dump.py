#!/usr/bin/python3
"""Dumps a table through python3-dbfread in the normalised text form the
table tests compare against: one line per record (after a "== path" line per table when given several), deleted flag then the
fields. Text and memos as hex of their CP850 bytes (trailing blanks and NULs
dropped), numbers with 4 decimals, dates and datetimes as YYYYMMDD, logicals
T/F. Fields of kinds the tests do not compare (null flags, pictures) are
skipped; memos too when the memo file is missing."""
import struct
import sys

from dbfread import DBF

def norm(field, v):
    ty = field.type
    if ty in ('C',):
        return (v or '').encode('cp850').rstrip(b' \0').hex()
    if ty == 'M':
        if v is None:
            return ''
        if isinstance(v, bytes):
            return v.hex()
        return v.encode('cp850').hex()
    if ty in ('N', 'F', 'I', 'Y', 'B', 'O'):
        return '%.4f' % float(v or 0)
    if ty in ('D', 'T', '@'):
        return v.strftime('%Y%m%d') if v else ''
    if ty == 'L':
        return 'T' if v else 'F'
    return None



def dump(path):
    t = DBF(path, encoding='cp850', ignore_missing_memofile=True, char_decode_errors='strict')
    memo_missing = t.memofilename is None

    with open(path, 'rb') as f:
        head = f.read(32)
        count, hlen, rlen = struct.unpack('<IHH', head[4:12])
        flags = []
        for i in range(count):
            f.seek(hlen + i * rlen)
            b = f.read(1)
            if not b:
                break
            flags.append(b == b'*')

    live = iter(t)
    dead = iter(t.deleted)


    for is_dead in flags:
        rec = next(dead if is_dead else live)
        parts = ['*' if is_dead else ' ']
        for fd in t.fields:
            if fd.type == 'M' and memo_missing:
                continue
            n = norm(fd, rec[fd.name])
            if n is not None:
                parts.append(fd.name + '=' + n)
        print('|'.join(parts))


for i, path in enumerate(sys.argv[1:]):
    if len(sys.argv) > 2:
        print('== ' + path)
    dump(path)
