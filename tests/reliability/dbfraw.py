"""A strict reader of dBASE III / FoxPro tables and their memo files, written
from the file layouts alone (it shares no code with the table layer it
checks). Every field of every record is parsed; what does not parse is
reported, so that a torn record cannot go unnoticed.
"""
import datetime
import os
import re

_NUM = re.compile(rb'^ *-?(\d+(\.\d*)?|\.\d+)$')


class Table:
    def __init__(self, path):
        self.path = path
        raw = open(path, 'rb').read()
        self.raw = raw
        self.problems = []
        if len(raw) < 32:
            raise ValueError('%s: shorter than a header' % path)
        self.version = raw[0]
        self.count = int.from_bytes(raw[4:8], 'little')
        self.header_len = int.from_bytes(raw[8:10], 'little')
        self.record_len = int.from_bytes(raw[10:12], 'little')
        self.fields = []  # (name, type, offset, length, decimals)
        off, p = 1, 32
        while p + 32 <= len(raw) and raw[p] != 0x0D:
            name = raw[p:p + 11].split(b'\0')[0].decode('latin-1')
            t = chr(raw[p + 11])
            length, dec = raw[p + 16], raw[p + 17]
            self.fields.append((name, t, off, length, dec))
            off += length
            p += 32
        self.names = [f[0] for f in self.fields]
        if off != self.record_len:
            self.problems.append('fields add up to %d bytes, the header says %d' %
                                 (off, self.record_len))
        self.memo = None

    # ---- sizes -------------------------------------------------------------
    def size_problem(self, unfinished_append_ok=False):
        """None when the header's record count agrees with the file size:
        header + count records, optionally followed by the 0x1A end mark.
        With `unfinished_append_ok` (a writer was killed), the file may also
        hold one whole record more with its end mark: an append stopped
        between its record write and its count write, which no reader sees
        and the next append writes over."""
        want = self.header_len + self.count * self.record_len
        size = len(self.raw)
        if size == want or (size == want + 1 and self.raw[-1] == 0x1A):
            return None
        if (unfinished_append_ok and size == want + self.record_len + 1 and
                self.raw[-1] == 0x1A):
            return None
        return 'header count %d (%d bytes) but the file holds %d bytes' % (self.count, want, size)

    # ---- records -----------------------------------------------------------
    def records_present(self):
        """Records the file holds (the count, or fewer when cut short)."""
        return min(self.count, max(0, (len(self.raw) - self.header_len) // self.record_len))

    def record_bytes(self, recno):
        start = self.header_len + (recno - 1) * self.record_len
        return self.raw[start:start + self.record_len]

    def open_memo(self):
        if self.memo is not None:
            return self.memo
        base = os.path.splitext(self.path)[0]
        folder = os.path.dirname(self.path) or '.'
        names = {n.lower(): n for n in os.listdir(folder)}
        for ext in ('.fpt', '.dbt'):
            n = names.get(os.path.basename(base).lower() + ext)
            if n:
                self.memo = Memo(os.path.join(folder, n))
                return self.memo
        self.memo = False
        return self.memo

    def parse_field(self, rec, f):
        """The field's value: str (C, trimmed on the right), int/float text
        kept as a str of the number (N, F, trimmed), 'YYYYMMDD' or '' (D),
        bool or None (L), the text (M). Raises ValueError when the bytes
        cannot be what the field holds."""
        name, t, off, length, dec = f
        b = rec[off:off + length]
        if t == 'C':
            return b.decode('cp850').rstrip(' ')
        if t in 'NF':
            s = b.strip(b' ')
            if not s:
                return ''
            if not _NUM.match(b) and not set(s) <= set(b'*'):
                raise ValueError('%s: not a number: %r' % (name, b))
            return s.decode('ascii')
        if t == 'D':
            s = b.strip(b' ')
            if not s or s == b'00000000':
                return ''
            if len(s) != 8 or not s.isdigit():
                raise ValueError('%s: not a date: %r' % (name, b))
            datetime.date(int(s[:4]), int(s[4:6]), int(s[6:]))
            return s.decode('ascii')
        if t == 'L':
            if b not in (b'T', b't', b'Y', b'y', b'F', b'f', b'N', b'n', b'?', b' '):
                raise ValueError('%s: not a logical: %r' % (name, b))
            return b in (b'T', b't', b'Y', b'y')
        if t in 'MGB':
            if length == 4:
                block = int.from_bytes(b, 'little')
            else:
                s = b.strip(b' \0')
                if s and not s.isdigit():
                    raise ValueError('%s: not a memo block: %r' % (name, b))
                block = int(s) if s else 0
            if block == 0:
                return ''
            memo = self.open_memo()
            if not memo:
                raise ValueError('%s: memo block %d but no memo file' % (name, block))
            return memo.text(block)
        if t == 'I':
            return int.from_bytes(b, 'little', signed=True)
        return b

    def rows(self, strict=True, memos=True):
        """Every record as a dict (with '_recno' and '_deleted'). With
        `strict`, a field that does not parse raises ValueError naming the
        record. Without `memos` the memo fields are left unread (a byte
        copy of a table alone has no memo file)."""
        out = []
        for r in range(1, self.records_present() + 1):
            rec = self.record_bytes(r)
            if rec[0:1] not in (b' ', b'*'):
                raise ValueError('%s record %d: deletion flag %r' % (self.path, r, rec[0:1]))
            row = {'_recno': r, '_deleted': rec[0:1] == b'*'}
            for f in self.fields:
                if not memos and f[1] in 'MGB':
                    continue
                try:
                    row[f[0]] = self.parse_field(rec, f)
                except ValueError as e:
                    if strict:
                        raise ValueError('%s record %d: %s' % (self.path, r, e))
                    row[f[0]] = None
            out.append(row)
        return out


class Memo:
    def __init__(self, path):
        self.path = path
        self.raw = open(path, 'rb').read()
        self.fpt = path.lower().endswith('.fpt')
        if self.fpt:
            self.block = int.from_bytes(self.raw[6:8], 'big') or 1
        else:
            self.block = 512

    def text(self, block):
        start = block * self.block
        if start >= len(self.raw):
            raise ValueError('memo block %d beyond the end of %s' % (block, self.path))
        if self.fpt:
            length = int.from_bytes(self.raw[start + 4:start + 8], 'big')
            if start + 8 + length > len(self.raw):
                raise ValueError('memo block %d of %s runs past the end' % (block, self.path))
            return self.raw[start + 8:start + 8 + length].decode('cp850')
        end = self.raw.find(b'\x1a', start)
        if end < 0:
            raise ValueError('memo block %d of %s has no end mark' % (block, self.path))
        return self.raw[start:end].decode('cp850')


def tables_in(folder):
    return sorted(n for n in os.listdir(folder)
                  if n.lower().endswith('.dbf') and os.path.isfile(os.path.join(folder, n)))
