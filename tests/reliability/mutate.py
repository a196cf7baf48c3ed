"""Damages a data directory the way a faulty program would, so that the
checker's tests can see it notice: mutate.py DIR KIND LOG...

Kinds: stock (a logged stock decrement undone), journal (a terminal's journal
entry credited to another seller), price (a product's price set back to what
it was before its last change), item (a sale line marked deleted), count (the
header of compitem counting one record less), torn (a number field of a
product written over with bytes that are no number), index (a product's code
changed in the table and not in its bag), memo (a byte of an order's memo
text changed), account (a logged account charge undone), reply (a reply to a
trace row changed), field (a field no terminal writes changed on a product).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbfraw  # noqa: E402


def log_lines(paths, kind):
    out = []
    for p in paths:
        for line in open(p, 'rb').read().decode('cp850').split('\n'):
            parts = line.split('|')
            if len(parts) > 1 and parts[1] == kind:
                out.append(parts[2:])
    if not out:
        sys.exit('no %s line in the logs' % kind)
    return out


def put(folder, table, recno, field, text):
    """Writes `text` (blank-padded or right-aligned like the field) into the
    field of record `recno`, leaving everything else as it is."""
    path = os.path.join(folder, table + '.dbf')
    t = dbfraw.Table(path)
    f = [x for x in t.fields if x[0] == field][0]
    b = text.encode('cp850')
    b = b.rjust(f[3]) if f[1] == 'N' else b.ljust(f[3])
    with open(path, 'r+b') as out:
        out.seek(t.header_len + (recno - 1) * t.record_len + f[2])
        out.write(b[:f[3]])


def main():
    folder, kind, logs = sys.argv[1], sys.argv[2], sys.argv[3:]
    if kind == 'stock':
        f = log_lines(logs, 'STK')[-1]
        put(folder, 'producto', int(f[0]), 'ST_REAL', f[2])
    elif kind == 'journal':
        f = log_lines(logs, 'PRICE')[-1]
        t = dbfraw.Table(os.path.join(folder, 'log_pre.dbf'))
        for r in reversed(t.rows()):
            if r['CODIGO'] == f[1] and r['VENTA_NUE'] == f[3]:
                put(folder, 'log_pre', r['_recno'], 'VENDEDOR', '1')
                break
    elif kind == 'price':
        f = log_lines(logs, 'PRICE')[-1]
        put(folder, 'producto', int(f[0]), 'PREC_VTA', f[2])
    elif kind == 'item':
        f = log_lines(logs, 'ITEM')[-1]
        t = dbfraw.Table(os.path.join(folder, 'compitem.dbf'))
        with open(t.path, 'r+b') as out:
            out.seek(t.header_len + (int(f[0]) - 1) * t.record_len)
            out.write(b'*')
    elif kind == 'count':
        path = os.path.join(folder, 'compitem.dbf')
        t = dbfraw.Table(path)
        with open(path, 'r+b') as out:
            out.seek(4)
            out.write((t.count - 1).to_bytes(4, 'little'))
    elif kind == 'torn':
        f = log_lines(logs, 'STK')[0]
        put(folder, 'producto', int(f[0]), 'COSTO', '12\x004.5')
    elif kind == 'index':
        f = log_lines(logs, 'STK')[0]
        put(folder, 'producto', int(f[0]), 'CODIGO', '9999999')
    elif kind == 'memo':
        f = [x for x in log_lines(logs, 'ORDER') if int(x[4]) > 10][-1]
        t = dbfraw.Table(os.path.join(folder, 'log_ped.dbf'))
        row = [r for r in t.rows() if r['ARCHIVO'] == f[1]][0]
        fld = [x for x in t.fields if x[0] == 'OBS'][0]
        rec = t.record_bytes(row['_recno'])
        raw = rec[fld[2]:fld[2] + fld[3]]
        block = int.from_bytes(raw, 'little') if fld[3] == 4 else int(raw.strip())
        memo = t.open_memo()
        with open(memo.path, 'r+b') as out:
            out.seek(block * memo.block + 8 + 3)
            out.write(b'#')
    elif kind == 'account':
        f = log_lines(logs, 'ACCT')[-1]
        put(folder, 'cta_enc', int(f[0]), 'SALDO', f[2])
    elif kind == 'reply':
        f = log_lines(logs, 'REPLY')[-1]
        put(folder, 'traza', int(f[0]), 'MENS_RESP', 'Respuesta perdida')
    elif kind == 'field':
        put(folder, 'producto', 3, 'DESCRIP', 'CAMBIADO POR NADIE')
    else:
        sys.exit('unknown kind ' + kind)


if __name__ == '__main__':
    main()
