// planivex, the spreadsheet converter, run as a program on tables written
// with the table layer; the .xlsx read back by a small independent reader
// (the zip container and its sheet XML, with Python's standard library):
// typed cells with their formats, headings, frozen panes, autofilter and
// widths; parameters 3 to 11; refusals that leave nothing behind; a
// spreadsheet held open by another program; the viewer; the progress line
// and constant memory on a large table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tables/context.h"
#include "tables/work_area.h"
#include "tables/xbase_text.h"
#include "tests/test_env.h"

namespace {

namespace fs = std::filesystem;
using tables::CP;
using tables::Value;

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string bin(const std::string& p) { return (testenv::binaryDir() / "bin" / p).string(); }

// Reads the first sheet of an .xlsx: one line per fact.
//   SHEET name | PANE ySplit state | FILTER ref | COL n width
//   <cell> <t> <value> [<number format>] [=<formula>]
// t is n (number), s (text), b (logical); dates are numbers with a date format.
const char* kReader = R"PY(
import sys, zipfile, xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
wb = ET.fromstring(z.read('xl/workbook.xml'))
print('SHEET', wb.find(M + 'sheets')[0].get('name'))
st = ET.fromstring(z.read('xl/styles.xml'))
fmts = {'0': 'General', '14': 'm/d/yyyy'}
nf = st.find(M + 'numFmts')
if nf is not None:
    for f in nf:
        fmts[f.get('numFmtId')] = f.get('formatCode')
xfs = [x.get('numFmtId') for x in st.find(M + 'cellXfs')]
ws = ET.fromstring(z.read('xl/worksheets/sheet1.xml'))
pane = ws.find(M + 'sheetViews/' + M + 'sheetView/' + M + 'pane')
if pane is not None:
    print('PANE', pane.get('ySplit'), pane.get('state'))
af = ws.find(M + 'autoFilter')
if af is not None:
    print('FILTER', af.get('ref'))
cols = ws.find(M + 'cols')
if cols is not None:
    for c in cols:
        print('COL', c.get('min'), float(c.get('width')))
for row in ws.find(M + 'sheetData'):
    for c in row:
        t = c.get('t', 'n')
        f = c.find(M + 'f')
        if t == 'inlineStr':
            t, v = 's', ''.join(x.text or '' for x in c.iter(M + 't'))
        else:
            v = c.find(M + 'v').text if c.find(M + 'v') is not None else ''
        fmt = fmts.get(xfs[int(c.get('s', '0'))], '?')
        line = '%s %s %s' % (c.get('r'), t, v.replace('\n', '\\n'))
        if fmt != 'General':
            line += ' ' + fmt
        if f is not None:
            line += ' =' + f.text
        print(line)
)PY";

struct Sheet {
  std::vector<std::string> lines;
  std::map<std::string, std::string> cells;  // "B2" -> "s PÉREZ"
  bool has(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::string cell(const std::string& ref) const {
    auto it = cells.find(ref);
    return it == cells.end() ? std::string() : it->second;
  }
  std::string text() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }
};

Sheet readSheet(const std::string& xlsx) {
  testenv::TempDir tmp;
  std::ofstream(tmp.file("reader.py")) << kReader;
  std::string out;
  int rc = testenv::runCommand(
      testenv::python() + " " + quote(tmp.file("reader.py")) + " " + quote(xlsx) + " 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  Sheet s;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    s.lines.push_back(l);
    size_t sp = l.find(' ');
    if (sp != std::string::npos && l.compare(0, sp, "SHEET") && l.compare(0, sp, "PANE") &&
        l.compare(0, sp, "FILTER") && l.compare(0, sp, "COL"))
      s.cells[l.substr(0, sp)] = l.substr(sp + 1);
  }
  return s;
}

struct Result {
  int status = -1;
  std::string output;
};

// Runs planivex in `dir` with the arguments (UTF-8) and extra environment.
Result planivex(const std::string& dir, const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}) {
  std::string cmd = "cd " + quote(dir) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u PLANIVEX_VISOR";
  for (const auto& e : env) cmd += " " + quote(e);
  cmd += " " + quote(bin("planivex"));
  for (const auto& a : args) cmd += " " + quote(a);
  Result r;
  r.status = testenv::runCommand(cmd + " 2>&1", &r.output);
  return r;
}

struct Ctx {
  tables::Context c;
  tables::Context::Activate a{c};
  explicit Ctx(const std::string& dir) { c.dataDir = dir; }
};

// The sample table: every kind of field, a blank of each, a deleted row.
void writeSample(const std::string& dir, const std::string& name = "muestra") {
  Ctx k(dir);
  tables::WorkArea::createTable(k.c, name + ".dbf",
                                {{"CODIGO", 'N', 7, 0},
                                 {"NOMBRE", 'C', 24, 0},
                                 {"IMPORTE", 'N', 10, 2},
                                 {"FECHA", 'D', 8, 0},
                                 {"ACTIVO", 'L', 1, 0},
                                 {"GRUPO", 'C', 3, 0},
                                 {"NOTAS", 'M', 10, 0}});
  auto& wa = k.c.areas().current();
  ASSERT_TRUE(wa.use(name, {}, tables::OpenMode::Exclusive));
  struct R {
    double codigo;
    std::string nombre;
    const char* importe;  // nullptr: blank
    tables::Date fecha;
    const char* activo;
    const char* grupo;
    std::string notas;
    bool deleted;
  };
  const R rows[] = {
      {1, CP("PÉREZ, JUAN"), "12.50", tables::makeDate(2024, 3, 5), "T", "A",
       CP("línea 1\r\nlínea 2"), false},
      {2, "  con blanco inicial", "-0.10", 0, "F", "A", "", false},
      {3, "", "0.10", tables::makeDate(1999, 12, 31), " ", "B", "", false},
      {4, "X\x01Y", "0.20", 0, "T", "B", "", false},
      {5, "BORRADA", "99.99", 0, "F", "B", "", true},
      {6, "SIN IMPORTE", nullptr, 0, "F", "C", "", false},
  };
  for (const R& r : rows) {
    wa.append();
    wa.put("CODIGO", Value::number(r.codigo));
    wa.put("NOMBRE", Value::text(r.nombre));
    if (r.importe) wa.put("IMPORTE", Value::number(std::stod(r.importe)));
    wa.put("FECHA", Value::date(r.fecha));
    if (std::string(r.activo) != " ") wa.put("ACTIVO", Value::logical(r.activo[0] == 'T'));
    wa.put("GRUPO", Value::text(r.grupo));
    if (!r.notas.empty()) wa.put("NOTAS", Value::text(r.notas));
    if (r.deleted) wa.deleteRecord();
  }
  wa.close();
}

// Names of the directory's files, for "nothing else was left behind".
std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Planivex, TypedCellsHeadingsPanesFilterAndWidths) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  writeSample(d);
  Result r = planivex(d, {"muestra"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");  // nothing to say
  EXPECT_EQ(files(d), (std::vector<std::string>{"muestra.dbf", "muestra.dbt", "muestra.xlsx"}));
  Sheet s = readSheet(d + "/muestra.xlsx");
  EXPECT_TRUE(s.has("SHEET MUESTRA")) << s.text();
  EXPECT_TRUE(s.has("PANE 1 frozen")) << s.text();
  EXPECT_TRUE(s.has("FILTER A1:G7")) << s.text();
  const char* heads[] = {"CODIGO", "NOMBRE", "IMPORTE", "FECHA", "ACTIVO", "GRUPO", "NOTAS"};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(s.cell(std::string(1, char('A' + i)) + "1"), std::string("s ") + heads[i]);
  // Numbers with their decimals, dates as dates, logicals, text from CP850.
  EXPECT_EQ(s.cell("A2"), "n 1 0");
  EXPECT_EQ(s.cell("B2"), "s PÉREZ, JUAN");
  EXPECT_EQ(s.cell("C2"), "n 12.5 0.00");
  EXPECT_EQ(s.cell("D2"), "n 45356 dd/mm/yyyy");  // 5 March 2024
  EXPECT_EQ(s.cell("E2"), "b 1");
  EXPECT_EQ(s.cell("F2"), "s A");
  EXPECT_EQ(s.cell("G2"), "s línea 1\\nlínea 2");
  EXPECT_EQ(s.cell("B3"), "s   con blanco inicial");
  EXPECT_EQ(s.cell("C3"), "n -0.1 0.00");
  EXPECT_EQ(s.cell("E3"), "b 0");
  EXPECT_EQ(s.cell("D4"), "n 36525 dd/mm/yyyy");  // 31 December 1999
  EXPECT_EQ(s.cell("B5"), "s X Y");               // a control byte a cell cannot hold
  EXPECT_EQ(s.cell("B6"), "s BORRADA");           // rows marked deleted are taken
  // Blanks stay empty cells: a blank text, number, date and logical.
  for (const char* blank : {"B4", "D3", "E4", "C7", "G3"}) EXPECT_EQ(s.cell(blank), "") << blank;
  // Widths fit the longest content (and leave room for the filter button).
  std::map<int, double> width;
  for (const auto& l : s.lines)
    if (l.rfind("COL ", 0) == 0) width[std::stoi(l.substr(4))] = std::stod(l.substr(l.rfind(' ')));
  EXPECT_GE(width[2], 21.0);  // "  con blanco inicial"
  EXPECT_LT(width[2], 26.0);
  EXPECT_GE(width[4], 10.0);  // a date
  EXPECT_GE(width[5], 9.0);   // "ACTIVO" and its button
}

// Columns, title, file and sheet names, deleted rows left out, subtotals by
// a column and a total row whose values are exact sums.
TEST(Planivex, ParametersThreeToEleven) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  writeSample(d);
  Result r = planivex(d, {"muestra", "N", "importe, codigo,GRUPO", "Título de prueba", "salida",
                          "Hoja:1?", "N", "S", "S", "grupo", "."});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(fs::exists(d + "/muestra.xlsx"));
  Sheet s = readSheet(d + "/salida.xlsx");
  EXPECT_TRUE(s.has("SHEET Hoja_1_")) << s.text();
  EXPECT_EQ(s.cell("A1"), "s Título de prueba");
  EXPECT_EQ(s.cell("A3"), "s IMPORTE");
  EXPECT_EQ(s.cell("B3"), "s CODIGO");
  EXPECT_EQ(s.cell("C3"), "s GRUPO");
  EXPECT_EQ(s.cell("D3"), "");
  EXPECT_TRUE(s.has("PANE 3 frozen")) << s.text();
  // Group A: rows 4 and 5, its subtotal on 6; group B (the deleted row
  // left out): 7 and 8, subtotal 9; group C: 10 (no amount), subtotal 11;
  // the total on 12, outside the filter.
  EXPECT_EQ(s.cell("A4"), "n 12.5 0.00");
  EXPECT_EQ(s.cell("C6"), "s Subtotal A");
  EXPECT_EQ(s.cell("A6"), "n 12.4 0.00 =SUBTOTAL(9,A4:A5)");
  EXPECT_EQ(s.cell("C9"), "s Subtotal B");
  EXPECT_EQ(s.cell("A9"), "n 0.3 0.00 =SUBTOTAL(9,A7:A8)");
  EXPECT_EQ(s.cell("B10"), "n 6 0");
  EXPECT_EQ(s.cell("A11"), "n 0 0.00 =SUBTOTAL(9,A10)");
  EXPECT_EQ(s.cell("B12"), "s Total");
  EXPECT_EQ(s.cell("A12"), "n 12.7 0.00 =SUBTOTAL(9,A4:A11)");
  EXPECT_EQ(s.cell("A13"), "");
  EXPECT_TRUE(s.has("FILTER A3:C11")) << s.text();

  // COL_SUMA names the summed columns (here a whole-number one).
  r = planivex(d, {"muestra", "N", ".", ".", ".", ".", ".", "S", ".", ".", "CODIGO"});
  ASSERT_EQ(r.status, 0) << r.output;
  s = readSheet(d + "/muestra.xlsx");
  EXPECT_EQ(s.cell("A8"), "n 21 0 =SUBTOTAL(9,A2:A7)");
  EXPECT_EQ(s.cell("B8"), "s Total");
  EXPECT_EQ(s.cell("C8"), "");
}

// Every refusal names the trouble and leaves no file: the earlier
// spreadsheet stays as it was, and no temporary file is left.
TEST(Planivex, RefusalsLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(const std::string&)> setup;
    int status;
    std::string said;
  };
  auto none = [](const std::string&) {};
  std::vector<Case> cases = {
      {"no arguments", {}, none, 2, "uso: planivex TABLA"},
      {"a missing table", {"otra"}, none, 2, "No existe la tabla otra.dbf"},
      {"a table in another folder", {"../muestra"}, none, 2, "sin carpeta"},
      {"a file name in another folder",
       {"muestra", "N", ".", ".", "/tmp/x"},
       none,
       2,
       "sin carpeta"},
      {"an unknown column",
       {"muestra", "N", "CODIGO,PRECIO"},
       none,
       2,
       "no tiene la columna PRECIO (CC1)"},
      {"a pivot not among the columns",
       {"muestra", "N", "CODIGO", ".", ".", ".", ".", ".", "S", "GRUPO"},
       none,
       2,
       "GRUPO (COL_PIVOT)"},
      {"a text column to sum",
       {"muestra", "N", ".", ".", ".", ".", ".", "S", ".", ".", "NOMBRE"},
       none,
       2,
       "NOMBRE (COL_SUMA) no es numérica"},
      {"subtotals without a pivot",
       {"muestra", "N", ".", ".", ".", ".", ".", ".", "S"},
       none,
       2,
       "necesita la columna COL_PIVOT"},
      {"a damaged table",
       {"muestra"},
       [](const std::string& d) {
         std::fstream f(d + "/muestra.dbf", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8);
         f.write("\x10\x00", 2);  // a header too short for its fields
       },
       2,
       "No se puede leer la tabla muestra.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir tmp;
    const std::string d = tmp.path().string();
    writeSample(d);
    std::ofstream(d + "/muestra.xlsx") << "ANTERIOR";
    c.setup(d);
    auto before = files(d);
    Result r = planivex(d, c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
    EXPECT_EQ(files(d), before);
    EXPECT_EQ(slurp(d + "/muestra.xlsx"), "ANTERIOR");
  }
}

TEST(Planivex, TableHeldExclusivelyByAnotherProgram) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  writeSample(d);
  Ctx k(d);
  ASSERT_TRUE(k.c.areas().current().use("muestra", {}, tables::OpenMode::Exclusive));
  Result r = planivex(d, {"muestra"});
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_NE(r.output.find("muestra.dbf en uso exclusivo por otro programa"), std::string::npos);
  EXPECT_FALSE(fs::exists(d + "/muestra.xlsx"));
}

// A spreadsheet open in another program is never overwritten: the new one
// takes the next free name and the operator is told.
TEST(Planivex, SpreadsheetHeldOpenIsNotOverwritten) {
  ASSERT_TRUE(testenv::havePython());
  struct Case {
    const char* what;
    std::function<int(const std::string&)> hold;  // returns a descriptor to close, or -1
  };
  auto marker = [](const char* name) {
    return [name](const std::string& d) {
      std::ofstream(d + "/" + name) << "x";
      return -1;
    };
  };
  const Case cases[] = {
      {"LibreOffice's lock file", marker(".~lock.muestra.xlsx#")},
      {"Excel's owner file", marker("~$muestra.xlsx")},
      {"a lock on the file",
       [](const std::string& d) {
         int fd = ::open((d + "/muestra.xlsx").c_str(), O_RDWR);
         struct flock fl {};
         fl.l_type = F_WRLCK;
         fl.l_whence = SEEK_SET;
         EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
         return fd;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testenv::TempDir tmp;
    const std::string d = tmp.path().string();
    writeSample(d);
    std::ofstream(d + "/muestra.xlsx") << "ABIERTA";
    int fd = c.hold(d);
    Result r = planivex(d, {"muestra"});
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(d + "/muestra.xlsx"), "ABIERTA");
    EXPECT_NE(r.output.find("muestra.xlsx está abierta en otro programa: no se la reemplazó."),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("La planilla nueva es muestra_2.xlsx"), std::string::npos) << r.output;
    EXPECT_EQ(readSheet(d + "/muestra_2.xlsx").cell("B2"), "s PÉREZ, JUAN");
  }
}

// The view flag: the viewer of PLANIVEX_VISOR gets the file's full path;
// when there is no viewer, or it fails, the operator is told where the file
// is. The spreadsheet is written in every case.
TEST(Planivex, ViewFlag) {
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  writeSample(d);
  std::string rec = d + "/visor.sh", bad = d + "/falla.sh";
  std::ofstream(rec) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << quote(d + "/visto.txt") << "\n";
  std::ofstream(bad) << "#!/bin/sh\nexit 4\n";
  fs::permissions(rec, fs::perms::owner_all);
  fs::permissions(bad, fs::perms::owner_all);
  const std::string where = "La planilla está en " + d + "/muestra.xlsx\n";
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string said;
  };
  const Case cases[] = {
      {"a viewer", {"PLANIVEX_VISOR=" + rec + " --una-opcion"}, ""},
      {"no display for the default viewer", {}, "No hay pantalla gráfica para verla.\n" + where},
      {"no viewer named",
       {"PLANIVEX_VISOR= "},
       "No hay programa para verla (PLANIVEX_VISOR vacío).\n" + where},
      {"a viewer that is not there",
       {"PLANIVEX_VISOR=no-hay-tal-visor"},
       "No se encontró el programa para verla: no-hay-tal-visor\n" + where},
      {"a viewer that fails",
       {"PLANIVEX_VISOR=" + bad},
       bad + " no pudo abrirla (exit status 4).\n" + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(d + "/muestra.xlsx");
    Result r = planivex(d, {"muestra", "\"S\""}, c.env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, c.said);
    EXPECT_TRUE(fs::exists(d + "/muestra.xlsx"));
  }
  EXPECT_EQ(slurp(d + "/visto.txt"), "--una-opcion\n" + d + "/muestra.xlsx\n");
  // Without the flag nothing is opened and nothing said.
  fs::remove(d + "/visto.txt");
  Result r = planivex(d, {"muestra", "N"}, {"PLANIVEX_VISOR=" + rec});
  EXPECT_EQ(r.output, "");
  EXPECT_FALSE(fs::exists(d + "/visto.txt"));
}

// A large table: a progress line on a terminal, and the memory the
// converter needs does not grow with the rows (they stream to disk).
TEST(Planivex, LargeTableStreamsWithAProgressLine) {
  ASSERT_TRUE(testenv::havePython());
  testenv::TempDir tmp;
  const std::string d = tmp.path().string();
  auto make = [&](const std::string& name, int rows) {
    Ctx k(d);
    tables::WorkArea::createTable(k.c, name + ".dbf",
                                  {{"CODIGO", 'N', 7, 0},
                                   {"DESCRIP", 'C', 30, 0},
                                   {"PRECIO", 'N', 10, 2},
                                   {"FECHA", 'D', 8, 0}});
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use(name, {}, tables::OpenMode::Exclusive));
    for (int i = 1; i <= rows; ++i) {
      wa.append();
      wa.put(0, Value::number(i));
      wa.put(1, Value::text("PRODUCTO NUMERO " + std::to_string(i)));
      wa.put(2, Value::number(i * 0.25));
      wa.put(3, Value::date(2460000 + i % 700));
    }
    wa.close();
  };
  make("chica", 2500);
  make("grande", 40000);
  const char* driver = R"PY(
import os, pty, re, resource, subprocess, sys, zipfile
prog, workdir = sys.argv[1], sys.argv[2]
def peak(table):
    subprocess.run([prog, table], cwd=workdir, check=True, stdout=subprocess.DEVNULL)
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
small = peak('chica')
large = peak('grande')
print('GROWTH_KB', large - small)
pid, fd = pty.fork()
if pid == 0:
    os.chdir(workdir)
    os.execv(prog, [prog, 'grande'])
out = b''
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
os.waitpid(pid, 0)
sys.stdout.write(out.decode('utf-8', 'replace'))
x = zipfile.ZipFile(workdir + '/grande.xlsx').read('xl/worksheets/sheet1.xml').decode()
for ref in ('A40001', 'C40001'):
    m = re.search('<c r="%s"[^>]*><v>([^<]*)</v>' % ref, x)
    print('\nCELL', ref, m.group(1) if m else '-')
)PY";
  std::ofstream(d + "/driver.py") << driver;
  std::string out;
  ASSERT_EQ(testenv::runCommand(testenv::python() + " " + quote(d + "/driver.py") + " " +
                                    quote(bin("planivex")) + " " + quote(d) + " 2>&1",
                                &out),
            0)
      << out;
  size_t at = out.find("GROWTH_KB ");
  ASSERT_NE(at, std::string::npos) << out;
  // Sixteen times the rows: cells held in memory would take well over 10 MB.
  // (Under the address sanitizer freed memory is held back in quarantine, so
  // the peak says nothing there; the normal build measures it.)
#if !defined(BRANCHDB_SANITIZED_BUILD)
  EXPECT_LT(std::stol(out.substr(at + 10)), 6 * 1024) << out;
#endif
  EXPECT_NE(out.find("planivex: grande   0% ("), std::string::npos) << out;
  EXPECT_NE(out.find("planivex: grande 100% (40000 de 40000 filas)"), std::string::npos) << out;
  EXPECT_NE(out.find("CELL A40001 40000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("CELL C40001 10000\n"), std::string::npos) << out;
}

}  // namespace
