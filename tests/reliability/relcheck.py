"""Checks a data directory after a utility ran while possim terminals sold.

  relcheck.py --initial DIR --final DIR [--reference DIR] --utility NAME
              --logs LOG... --dbftool PATH [--window T0 T1] [--screen FILE]
              [--mark X] [--status N]

DIR --initial is the database as it was before the terminals started,
--reference the same database after the utility ran alone (no terminals),
--final the database the utility and the terminals shared. The checks:

- every table parses (every field of every record), its header's record
  count agrees with its size, every index bag verifies clean (dbftool);
- every change a terminal logged is in the tables: the stock of each product
  goes from its initial value to its final one through exactly the logged
  decrements (no lost update), each price change is in the journal once and
  the journal of each product chains from its initial price to its final one,
  every sale header and line, product added, order (with its memo), trace
  row and reply, account charge and cancellation is there as logged;
- the utility's own changes are there: each record that existed before
  holds what the reference run left in it, except in the fields the
  terminals own; a record a terminal held locked may instead have been
  skipped (left as it was), as the single-attempt utilities do.

Prints one line per problem, then "FIGURES key=value ...", and exits 1 when
there was a problem.
"""
import argparse
import collections
import os
import subprocess
import sys
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dbfraw  # noqa: E402

problems = []
lost = 0


def problem(text, lost_update=False):
    global lost
    if lost_update:
        lost += 1
    if len(problems) < 200:
        problems.append(text)
    elif len(problems) == 200:
        problems.append('... (more problems not shown)')


def dec(s):
    s = (s or '').strip()
    return Decimal(s) if s and '*' not in s else Decimal(0)


def find(folder, name):
    """The file `name` of the folder, matched in any case; None if absent."""
    if not os.path.isdir(folder):
        return None
    for n in os.listdir(folder):
        if n.lower() == name.lower():
            return os.path.join(folder, n)
    return None


_tables = {}


def table(folder, name):
    key = (folder, name.lower())
    if key not in _tables:
        p = find(folder, name + '.dbf')
        if not p:
            _tables[key] = None
        else:
            t = dbfraw.Table(p)
            # The order purge's backup is a byte copy of the table alone:
            # its memo pointers name blocks of the live memo file.
            memos = not os.path.basename(p).lower().startswith('log_ped_')
            try:
                t.parsed = t.rows(memos=memos)
            except ValueError as e:
                problem('torn record: %s' % e)
                t.parsed = t.rows(strict=False, memos=memos)
            _tables[key] = t
    return _tables[key]


def rows(folder, name):
    t = table(folder, name)
    return t.parsed if t else []


# ---- the terminals' logs ---------------------------------------------------------

class Log:
    def __init__(self, paths):
        self.lines = []  # (ts, kind, fields, term)
        for p in paths:
            term = None
            for raw in open(p, 'rb').read().decode('cp850').split('\n'):
                if not raw:
                    continue
                parts = raw.split('|')
                ts, kind, f = int(parts[0]), parts[1], parts[2:]
                if kind == 'BEGIN':
                    term = int(f[0])
                self.lines.append((ts, kind, f, term))

    def of(self, kind):
        return [(ts, f, term) for ts, k, f, term in self.lines if k == kind]

    def transactions(self, t0=None, t1=None):
        return sum(1 for ts, k, f, term in self.lines
                   if k == 'TX' and (t0 is None or t0 <= ts <= t1))


# ---- whole-directory checks --------------------------------------------------------

# The bags of each table besides the one of its own name.
EXTRA_BAGS = {
    'compenca': ['efecha'],
    'compitem': ['ifecha', 'compite3'],
    'cta_enc': ['cta_enc3'],
    'compras': ['compras2', 'compras3'],
    'reg_afi': ['reg_afi4'],
    'acceso2': ['acceso21', 'acceso22'],
}


def check_files(final, dbftool):
    for name in dbfraw.tables_in(final):
        t = table(final, os.path.splitext(name)[0])
        for p in t.problems:
            problem('%s: %s' % (name, p))
        sp = t.size_problem()
        # The order purge's backup is a byte copy of the live order log,
        # taken while terminals may be appending: its count may lag.
        if sp and not name.lower().startswith('log_ped_'):
            problem('%s: %s' % (name, sp))
    verified = 0
    for name in dbfraw.tables_in(final):
        base = os.path.splitext(name)[0].lower()
        bags = [b for b in [base] + EXTRA_BAGS.get(base, []) if find(final, b + '.cdx')]
        if not bags:
            continue
        r = subprocess.run([dbftool, 'verify', base] + bags, cwd=final, capture_output=True)
        verified += 1
        if r.returncode != 0:
            out = (r.stdout + r.stderr).decode('utf-8', 'replace').strip().splitlines()
            problem('index of %s (%s) does not verify: %s' % (base, ' '.join(bags),
                                                              ' / '.join(out[:3])))
    return verified


# ---- chains ---------------------------------------------------------------------------

def chain(start, final, steps, resets=()):
    """True when the steps (old, new), each taken once, lead from `start` to
    `final`; between steps the value may have been set to one of `resets`
    by the utility."""
    todo = collections.Counter(steps)
    budget = [20000]

    def go(cur, left):
        budget[0] -= 1
        if budget[0] < 0:
            return False
        if left == 0:
            return cur == final or final in resets
        for start_at in [cur] + [r for r in resets if r != cur]:
            for (o, n) in list(todo):
                if o == start_at and todo[(o, n)] > 0:
                    todo[(o, n)] -= 1
                    ok = go(n, left - 1)
                    todo[(o, n)] += 1
                    if ok:
                        return True
        return False

    return go(start, len(steps))


def check_terminals(init, final, log, util):
    """Every change the terminals logged is in the final tables."""
    p0 = {r['_recno']: r for r in rows(init, 'producto')}
    pf = {r['_recno']: r for r in rows(final, 'producto')}
    added = {int(f[0]): f for ts, f, t in log.of('ADD')}

    # Products added.
    for recno, f in added.items():
        r = pf.get(recno)
        if (not r or r['CODIGO'] != f[1] or r['CODVAR'] != f[2] or r['PREFIJO'] != f[3] or
                r['FAMILIA'] != f[4].rstrip() or r['DESCRIP'] != f[8]):
            problem('product added at record %d as %s is not there: %s' % (recno, f, r), True)
        elif r['VL'] not in ('S', util.get('mark', 'S')):
            problem('product added at record %d: VL %r' % (recno, r['VL']))

    # Stock: from the initial value to the final one through the logged
    # decrements.
    steps = collections.defaultdict(list)
    for ts, f, t in log.of('STK'):
        steps[int(f[0])].append((dec(f[2]), dec(f[3])))
    resets_for = util.get('stock_resets', lambda r: ())
    for recno, st in steps.items():
        start = dec(added[recno][7]) if recno in added else dec(p0[recno]['ST_REAL'])
        end = dec(pf[recno]['ST_REAL'])
        if not chain(start, end, st, resets_for(pf[recno])):
            problem('lost stock update on product record %d: %s -> %s through %s' %
                    (recno, start, end, sorted(st, reverse=True)), True)

    # Prices: each change of a terminal once in the journal; the journal of
    # each product a chain from its initial price to its final one.
    n0 = len(rows(init, 'log_pre'))
    journal = rows(final, 'log_pre')
    if journal[:n0] and [r['CODIGO'] for r in journal[:n0]] != \
            [r['CODIGO'] for r in rows(init, 'log_pre')]:
        problem('log_pre: the entries that were there before changed')
    entries = [r for r in journal[n0:]]
    logged = collections.Counter()
    for ts, f, t in log.of('PRICE'):
        logged[(int(f[1]), 9000 + t, dec(f[2]), dec(f[3]))] += 1
    found = collections.Counter()
    for r in entries:
        v = int(dec(r['VENDEDOR']))
        if 9001 <= v <= 9009:
            found[(int(dec(r['CODIGO'])), v, dec(r['VENTA_VIE']), dec(r['VENTA_NUE']))] += 1
    for k in logged | found:
        if logged[k] != found[k]:
            problem('price change %s: logged %d times by the terminal, %d entries in the journal' %
                    (k, logged[k], found[k]), True)
    by_code = collections.defaultdict(list)
    for r in entries:
        if dec(r['VENTA_VIE']) != 0 or dec(r['VENTA_NUE']) != 0:
            by_code[int(dec(r['CODIGO']))].append(r)
    codes0 = collections.Counter(int(dec(r['CODIGO'])) for r in p0.values())
    codesf = collections.defaultdict(list)
    for r in pf.values():
        codesf[int(dec(r['CODIGO']))].append(r)
    price_start = {int(f[1]): dec(f[6]) for f in added.values()}
    for r in p0.values():
        price_start[int(dec(r['CODIGO']))] = dec(r['PREC_VTA'])
    for code, es in by_code.items():
        if codes0[code] > 1 or len(codesf[code]) != 1 or code not in price_start:
            continue
        cur = price_start[code]
        for e in es:
            if dec(e['VENTA_VIE']) != cur:
                problem('journal of product %d: entry %d says the price was %s, it was %s' %
                        (code, e['_recno'], e['VENTA_VIE'], cur), True)
            cur = dec(e['VENTA_NUE'])
        if dec(codesf[code][0]['PREC_VTA']) != cur:
            problem('product %d: price %s, its journal ends at %s' %
                    (code, codesf[code][0]['PREC_VTA'], cur), True)

    # Sales.
    ef = {r['_recno']: r for r in rows(final, 'compenca')}
    itf = {r['_recno']: r for r in rows(final, 'compitem')}
    items_of = collections.Counter()
    for ts, f, t in log.of('ITEM'):
        r = itf.get(int(f[0]))
        items_of[(f[1], f[2])] += 1
        if (not r or r['_deleted'] or r['COMPTE'] != f[1] or r['NUMERO'] != f[2] or
                r['CODIGO'].strip() != f[3] or r['CANTID'] != f[4] or r['PREC_U'] != f[5]):
            problem('sale line at record %s (%s) is not there: %s' % (f[0], f, r), True)
    # A terminal that started after another had sold may cancel that sale:
    # its header then rightly says 'S'.
    cancelled = {int(f[0]) for ts, f, t in log.of('CANCEL')}
    for ts, f, t in log.of('SALE'):
        r = ef.get(int(f[0]))
        if (not r or r['_deleted'] or r['COMPTE'] != f[1] or r['NUMERO'] != f[2] or
                r['FECHA'] != f[3] or r['NOMINAL'] != f[4] or r['IVA'] != f[5] or
                r['ANULA'] != ('S' if int(f[0]) in cancelled else 'N')):
            problem('sale header at record %s (%s) is not there: %s' % (f[0], f, r), True)
        if items_of[(f[1], f[2])] != int(f[6]):
            problem('sale %s %s: %d lines logged, the header says %s' %
                    (f[1], f[2], items_of[(f[1], f[2])], f[6]))
    for ts, f, t in log.of('CANCEL'):
        r = ef.get(int(f[0]))
        if not r or r['ANULA'] != 'S':
            problem('cancellation of voucher record %s is lost: %s' % (f[0], r and r['ANULA']),
                    True)

    # Orders: the row (found by its order file's name: the reorganiser moves
    # rows) with its memo, and the order file.
    lp = collections.defaultdict(list)
    for r in rows(final, 'log_ped'):
        lp[r['ARCHIVO']].append(r)
    for ts, f, t in log.of('ORDER'):
        rs = lp.get(f[1], [])
        if len(rs) != 1:
            problem('order %s: %d rows in log_ped' % (f[1], len(rs)), True)
            continue
        r = rs[0]
        obs = (r['OBS'] or '').encode('cp850')
        if (r['_deleted'] or r['CODIGO'].strip() != f[2] or r['CANTID'] != f[3] or
                len(obs) != int(f[4]) or fnv(obs) != f[5]):
            problem('order %s is not as logged: %s' % (f[1], {k: v for k, v in r.items()
                                                              if k != 'OBS'}), True)
        p = find(final, f[1])
        if not p:
            problem('order file %s is missing' % f[1], True)
            continue
        try:
            t = dbfraw.Table(p)
            if t.size_problem() or len(t.rows()) != 1:
                problem('order file %s: %s' % (f[1], t.size_problem() or 'not one line'))
        except ValueError as e:
            problem('order file %s: %s' % (f[1], e))

    # Traceability rows and replies.
    tf = {r['_recno']: r for r in rows(final, 'traza')}
    last_reply = {}
    for ts, f, t in log.of('REPLY'):
        last_reply[int(f[0])] = f
    for ts, f, t in log.of('TRZADD'):
        recno = int(f[0])
        r = tf.get(recno)
        if not r or r['SERIE'] != f[1]:
            problem('trace row at record %d (%s) is not there: %s' % (recno, f, r), True)
            continue
        if recno in last_reply:
            continue
        got = (r['COD_RESP'], r['ORIGE_RESP'], r['MENS_RESP'])
        reset_ok = util['name'] == 'zembolinex' and 'OK' not in ''.join(f[2:5])
        if got != tuple(f[2:5]) and not (reset_ok and got == ('', '', '') and
                                          r['ARCH_ASO'] == '?'):
            problem('trace row at record %d: reply %s, logged %s' % (recno, got, f[2:5]), True)
    for recno, f in last_reply.items():
        r = tf.get(recno)
        got = r and (r['COD_RESP'], r['ORIGE_RESP'], r['MENS_RESP'])
        if got != tuple(f[1:4]):
            problem('reply to trace row %d is lost: %s, logged %s' % (recno, got, f[1:4]), True)

    # Account charges.
    a0 = {r['_recno']: r for r in rows(init, 'cta_enc')}
    af = {r['_recno']: r for r in rows(final, 'cta_enc')}
    acct = collections.defaultdict(list)
    for ts, f, t in log.of('ACCT'):
        acct[int(f[0])].append((dec(f[2]), dec(f[3])))
    for recno, st in acct.items():
        if not chain(dec(a0[recno]['SALDO']), dec(af[recno]['SALDO']), st):
            problem('lost account charge on cta_enc record %d: %s -> %s through %s' %
                    (recno, a0[recno]['SALDO'], af[recno]['SALDO'], st), True)


def fnv(b):
    h = 1469598103934665603
    for c in b:
        h ^= c
        h = (h * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return '%016x' % h


# ---- the utility's own changes ----------------------------------------------------------

# Fields the terminals write (checked above, through the logs).
SIM_OWNED = {
    'producto': {'ST_REAL', 'PREC_VTA', 'FEC_ACTU'},
    'compenca': {'ANULA'},
    'cta_enc': {'SALDO'},
    'traza': set(),
}


def locked_by_terminals(log):
    """Record numbers the terminals locked, by table: a single-attempt
    utility may have skipped them."""
    held = collections.defaultdict(set)
    for ts, f, t in log.of('STK') + log.of('PRICE'):
        held['producto'].add(int(f[0]))
    for ts, f, t in log.of('CANCEL'):
        held['compenca'].add(int(f[0]))
    for ts, f, t in log.of('REPLY'):
        held['traza'].add(int(f[0]))
    for ts, f, t in log.of('ACCT'):
        held['cta_enc'].add(int(f[0]))
    return held


def appended_by_terminals(log):
    a = collections.defaultdict(set)
    for kind, name in (('ADD', 'producto'), ('SALE', 'compenca'), ('ITEM', 'compitem'),
                       ('TRZADD', 'traza')):
        for ts, f, t in log.of(kind):
            a[name].add(int(f[0]))
    return a


def compare_with_reference(name, init, ref, final, log, skip_fields=(), appended=True):
    """Records that existed before hold what the reference run left, except
    in the terminals' fields; a record a terminal locked may have been left
    as it was. Records the utility appended are compared as a multiset."""
    r0, rr, rf = rows(init, name), rows(ref, name), rows(final, name)
    held = locked_by_terminals(log)[name]
    owned = SIM_OWNED.get(name, set()) | set(skip_fields)
    t = table(final, name)
    fields = [f[0] for f in t.fields if f[0] not in owned] + ['_deleted']
    differ = skipped = 0
    for i, a in enumerate(r0):
        recno = a['_recno']
        if i >= len(rr) or i >= len(rf):
            problem('%s: record %d is gone' % (name, recno), True)
            continue
        want, got = rr[i], rf[i]
        if name == 'traza' and recno in held:
            fs = [f for f in fields if f not in ('COD_RESP', 'ORIGE_RESP', 'MENS_RESP', 'ARCH_ASO')]
            if got['ARCH_ASO'] not in (a['ARCH_ASO'], want['ARCH_ASO']):
                problem('traza record %d: ARCH_ASO %r' % (recno, got['ARCH_ASO']))
        else:
            fs = fields
        bad = [f for f in fs if got[f] != want[f]]
        if not bad:
            continue
        if recno in held and all(got[f] == a[f] for f in bad):
            skipped += 1
            continue
        differ += 1
        problem('%s record %d: %s' % (name, recno, ', '.join(
            '%s %r (alone: %r, before: %r)' % (f, got[f], want[f], a[f]) for f in bad[:4])))
    if appended:
        mine = appended_by_terminals(log)[name]

        def key(r):
            return tuple(r[f] for f in fields)
        extra_ref = collections.Counter(key(r) for r in rr[len(r0):])
        extra_fin = collections.Counter(key(r) for r in rf[len(r0):] if r['_recno'] not in mine)
        for k in extra_ref | extra_fin:
            if extra_ref[k] != extra_fin[k]:
                differ += 1
                problem('%s: a record the utility appended differs: %s (alone %d, with the '
                        'terminals %d)' % (name, dict(zip(fields, k)), extra_ref[k], extra_fin[k]))
    return differ, skipped


def text_lines(folder, name):
    p = find(folder, name)
    return open(p, 'rb').read().decode('cp850').split('\r\n') if p else None


def retired(r):
    return r.get('CODVARX', '').startswith('NOCOMPRAS NOFICHAR')


UTILITIES = {
    'pruntaxel': {'tables': ['producto'], 'mark': 'N'},
    'zembolinex': {'tables': ['traza']},
    'gorvelin': {'tables': ['compenca', 'compitem'], 'report': 'gorvelin.txt'},
    'vostrel': {'tables': ['cta_enc']},
    'tolbanex': {'tables': ['producto'],
                 'stock_resets': lambda r: (Decimal(0),) if retired(r) else ()},
    'quendalp': {'tables': ['producto']},
    'kelvasto': {'tables': []},
    'lurko': {'tables': ['producto', 'compitem', 'compras', 'log_stk'], 'unchanged': True},
    # Only the terminals ran: every table they share is as it was but for
    # their own changes.
    'none': {'tables': ['producto', 'compenca', 'compitem', 'traza', 'cta_enc'],
             'unchanged': True},
}


def check_kelvasto(init, ref, final, log, screen):
    """The order log: the rows that were there are as the run alone left
    them (or, when the run found the log in use, as they were; or marked
    and not removed when the reorganiser found it in use), the terminals'
    rows kept; the order files those of the run alone plus the terminals'."""
    def key(r):
        return tuple((k, v) for k, v in r.items() if k != '_recno')
    mine = {f[1] for ts, f, t in log.of('ORDER')}
    got = [key(r) for r in rows(final, 'log_ped') if r['ARCHIVO'] not in mine]
    r0 = [key(r) for r in rows(init, 'log_ped')]
    rr = [key(r) for r in rows(ref, 'log_ped')]
    ref_left = collections.Counter(rr)
    marked = []
    for r in rows(init, 'log_ped'):
        k = key(r)
        if ref_left[k] > 0:
            ref_left[k] -= 1
            marked.append(k)
        else:
            marked.append(key(dict(r, _deleted=True)))
    outcomes = {'purged_and_reorganised': rr, 'left_in_use': r0,
                'marked_not_reorganised': marked}
    outcome = [n for n, want in outcomes.items() if got == want]
    if not outcome:
        problem('log_ped: the rows that were there are neither as the run alone left them nor '
                'as they were (%d rows, alone %d, before %d)' % (len(got), len(rr), len(r0)))
    elif outcome[0] != 'purged_and_reorganised' and 'uso' not in screen.lower():
        problem('log_ped %s, but the run did not say the log was in use' % outcome[0])

    def orders(folder):
        return {n.lower() for n in os.listdir(folder)
                if os.path.splitext(n)[1].lower().startswith('.pd')}
    want = orders(ref) | {m.lower() for m in mine}
    have = orders(final)
    if want != have:
        problem('order files: missing %s, unexpected %s' % (sorted(want - have),
                                                              sorted(have - want)))
    return outcome[0] if outcome else 'wrong'


def after_kill(folder, dbftool, drenmax32):
    """A program was killed in `folder`. Every table opens with our tools
    (which also complete a committed reorganisation), parses record by
    record, its header agrees with its size; a bag out of step with its
    table is rebuilt by the reorganiser and then verifies clean."""
    env = dict(os.environ, BRANCHDB_CONSOLE='headless')
    figures = collections.OrderedDict(tables=0, stale_bags=0, rebuilt=0)
    # The order purge's backups (log_ped_<date>_<time>.dbf) are byte copies
    # of the table alone, without their memo file: they are parsed below
    # without their memos, not opened.
    names = [n for n in dbfraw.tables_in(folder) if not n.lower().startswith('log_ped_')]
    for name in names:
        base = os.path.splitext(name)[0]
        r = subprocess.run([dbftool, 'dump', base], cwd=folder, capture_output=True, env=env)
        if r.returncode != 0:
            problem('%s does not open: %s' % (name, r.stderr.decode('utf-8', 'replace')
                                              .strip().splitlines()[:3]))
    for name in dbfraw.tables_in(folder):
        figures['tables'] += 1
        t = table(folder, os.path.splitext(name)[0])
        for p in t.problems:
            problem('%s: %s' % (name, p))
        sp = t.size_problem(unfinished_append_ok=True)
        if sp and not name.lower().startswith('log_ped_'):
            problem('%s: %s' % (name, sp))
    def run(*args):
        r = subprocess.run(list(args), cwd=folder, capture_output=True, env=env)
        return r.returncode, (r.stdout + r.stderr).decode('utf-8', 'replace').strip()

    for name in dbfraw.tables_in(folder):
        base = os.path.splitext(name)[0].lower()
        # The production bag is brought back by the reorganiser; the other
        # bags of the table (which it does not know) tag by tag with the
        # technician's tool.
        if find(folder, base + '.cdx'):
            rc, out = run(dbftool, 'verify', base, base)
            if rc != 0:
                figures['stale_bags'] += 1
                rc, out = run(drenmax32, '3', base)
                if rc != 0:
                    problem('drenmax32 3 %s ended with %d: %s' % (base, rc, out))
                    continue
                figures['rebuilt'] += 1
                rc, out = run(dbftool, 'verify', base, base)
                if rc != 0:
                    problem('%s after drenmax32: %s' % (base, out.splitlines()[:3]))
        for bag in [b for b in EXTRA_BAGS.get(base, []) if find(folder, b + '.cdx')]:
            rc, out = run(dbftool, 'verify', base, bag)
            if rc == 0:
                continue
            figures['stale_bags'] += 1
            rc, tags = run(dbftool, 'tags', bag)
            for line in tags.splitlines():
                tag, key, cond = line.split('|')[:3]
                run(dbftool, 'index', base, bag, tag, key, *([cond] if cond else []))
            figures['rebuilt'] += 1
            rc, out = run(dbftool, 'verify', base, bag)
            if rc != 0:
                problem('%s: bag %s out of step after it was rebuilt: %s' %
                        (base, bag, out.splitlines()[:3]))
    for p in problems:
        print(p)
    print('FIGURES ' + ' '.join('%s=%s' % kv for kv in figures.items()))
    sys.exit(1 if problems else 0)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--after-kill':
        ap = argparse.ArgumentParser()
        ap.add_argument('--after-kill', required=True)
        ap.add_argument('--dbftool', required=True)
        ap.add_argument('--drenmax32', required=True)
        a = ap.parse_args()
        return after_kill(a.after_kill, a.dbftool, a.drenmax32)
    ap = argparse.ArgumentParser()
    ap.add_argument('--initial', required=True)
    ap.add_argument('--final', required=True)
    ap.add_argument('--reference')
    ap.add_argument('--utility', required=True)
    ap.add_argument('--logs', nargs='+', required=True)
    ap.add_argument('--dbftool', required=True)
    ap.add_argument('--window', nargs=2, type=int)
    ap.add_argument('--screen', default='')
    a = ap.parse_args()

    util = dict(UTILITIES[a.utility])
    util['name'] = a.utility
    ref = a.initial if util.get('unchanged') else a.reference
    log = Log(a.logs)
    figures = collections.OrderedDict()
    figures['transactions'] = log.transactions()
    if a.window:
        figures['during_run'] = log.transactions(*a.window)
    figures['bags_verified'] = check_files(a.final, a.dbftool)
    check_terminals(a.initial, a.final, log, util)
    differ = skipped = 0
    for name in util['tables']:
        d, s = compare_with_reference(name, a.initial, ref, a.final, log)
        differ += d
        skipped += s
    if a.utility == 'kelvasto':
        screen = open(a.screen, 'rb').read().decode('utf-8', 'replace') if a.screen else ''
        figures['log_ped'] = check_kelvasto(a.initial, ref, a.final, log, screen)
    if util.get('report'):
        alone = text_lines(ref, util['report'])
        shared = text_lines(a.final, util['report'])
        if shared is None:
            problem('%s was not written' % util['report'])
        elif [l for l in alone if 'EN USO' not in l] != [l for l in shared if 'EN USO' not in l]:
            problem('%s differs from the run alone beyond the records in use' % util['report'])
    figures['utility_differences'] = differ
    figures['skipped_locked'] = skipped
    figures['lost_updates'] = lost
    for p in problems:
        print(p)
    print('FIGURES ' + ' '.join('%s=%s' % kv for kv in figures.items()))
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
