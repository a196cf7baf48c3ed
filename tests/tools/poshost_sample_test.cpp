// The point-of-sale routines on the sample database: what samplegen writes
// for them read back by an independent reader, a QR sale recorded in a
// sample payment, the deliveries unpacked, a code change with every bag
// still matching its table.
#include "tests/tools/poshost_fixture.h"

namespace {

using namespace posfix;

// Each test builds its own Sample, so no data is shared between tests. samplegen fills the
// temporary directory with 300 products and the reference date 20240315. A failed run is recorded
// with ADD_FAILURE instead of aborting, so the test still goes on and its own assertions report as
// well.
struct Sample {
  testenv::TempDir dir;
  // The initializer depends on declaration order: dir is declared first, so it exists before data
  // copies its path.
  std::string data = dir.path();
  Sample() {
    std::string out;
    int rc = testenv::runCommand(
        bin("samplegen") + " '" + data + "' --products 300 --today 20240315 2>&1", &out);
    if (rc != 0) ADD_FAILURE() << out;
  }
  // BRANCHDB_DOS_ROOT points at the data directory, so paths under the root, such as tvl/vademecu,
  // resolve inside the sample.
  PosRun run(const std::vector<std::string>& args, const std::string& keys = "") {
    RunOptions o = withKeys(keys);
    o.env["BRANCHDB_DOS_ROOT"] = data;
    o.env["QR"] = "";
    return poshost(data, args, o);
  }
  // dbftool runs from inside the data directory, so table and bag names are given bare. The caller
  // checks the exit code; 2>&1 puts the diagnostics into out.
  int verify(const std::string& table, const std::vector<std::string>& bags, std::string* out) {
    std::string cmd = "cd '" + data + "' && '" + bin("dbftool") + "' verify " + table;
    for (const auto& b : bags) cmd += " " + b;
    return testenv::runCommand(cmd + " 2>&1", out);
  }
};

TEST(PoshostSample, PaymentDetailsReadByAnIndependentReader) {
  Sample s;
  ASSERT_TRUE(testenv::havePython({"dbfread"}));
  std::string out;
  // For every payment row, the script checks three things: FOIMPO1..3 add up to IMPORTE within
  // 0.005, and each non-blank FOPAGO code is a CODIGO of fpago. It also checks that at least one
  // row has ID_MEPA and at least one has DET_HASA. A good run prints "True 0 True True".
  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1]+'/pagos.dbf',encoding='cp850')\n"
      "forms={r['CODIGO'].strip():r for r in dbfread.DBF(sys.argv[1]+'/fpago.dbf',"
      "encoding='cp850')}\n"
      "bad=0;n=0;mepa=0;hasa=0\n"
      "for r in t:\n"
      "  n+=1\n"
      "  tot=sum(r['FOIMPO%d'%i] or 0 for i in (1,2,3))\n"
      "  if abs(tot-(r['IMPORTE'] or 0))>0.005: bad+=1\n"
      "  for i in (1,2,3):\n"
      "    f=r['FOPAGO%d'%i].strip()\n"
      "    if f and f not in forms: bad+=1\n"
      "  mepa+=bool(r['ID_MEPA'].strip()); hasa+=bool(r['DET_HASA'].strip())\n"
      "print(n>0, bad, mepa>0, hasa>0)\n";
  writeFile(s.data + "/check.py", script);
  // The exit code is ignored; a script failure shows up as a mismatch in the printed line checked
  // below.
  testenv::runCommand(testenv::python() + " '" + s.data + "/check.py' '" + s.data + "'", &out);
  EXPECT_EQ(out, "True 0 True True\n");
  // The monthly statistics of the six months before the reference date and
  // one more, each with its bag.
  for (const char* mmyy : {"0224", "0124", "1223", "1123", "1023", "0923", "0823"}) {
    EXPECT_EQ(s.verify(std::string("MEF_") + mmyy, {std::string("COF_") + mmyy}, &out), 0)
        << mmyy << out;
  }
}

TEST(PoshostSample, QrSaleRecordedInASamplePayment) {
  Sample s;
  // A ticket paid with a pending QR order.
  std::string key;
  {
    // The block closes the context before poshost runs, so the child process never meets this
    // test's open handle.
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("pagos", {}, tables::OpenMode::Shared));
    // key.empty() is part of the loop condition, so the scan stops at the first match. For
    // example, TK with number 42 gives "TK" + "    42" = "TK    42".
    for (wa.goTop(); !wa.eof() && key.empty(); wa.skip())
      if (wa.get("COMPTE").str() == "TK" && trimmed(wa.get("FOPAGO1")) == "MEPA" &&
          trimmed(wa.get("ID_MEPA")).empty())
        key = wa.get("COMPTE").str() + tables::str(wa.get("NUMERO").num(), 6, 0);
    wa.close();
  }
  ASSERT_FALSE(key.empty());
  const std::string folder = s.data + "/qvx_mp2";
  fs::create_directories(folder);
  // The fake connector takes the executable's name in qvx_mp2. owner_all lets it be run, and it
  // writes journal.txt in that folder.
  fs::copy_file(testenv::sourceDir() / "tests/tools/fake_connector.py",
                folder + "/QVX.MercadoPago.Tarvel.exe");
  fs::permissions(folder + "/QVX.MercadoPago.Tarvel.exe", fs::perms::owner_all);
  // The scripted replies: order creation yields Q-1, and the order detail comes back CLOSED.
  writeFile(folder + "/scenario.json",
            R"({"OrderCreate": ["Q-1|"], "OrderDetail": ["i||a||b||c||CLOSED||"]})");
  PosRun r = s.run({"VALIDA_MP", key}, " ");
  ASSERT_EQ(r.status, 0) << r.all();
  std::string journal = readFile(folder + "/journal.txt");
  std::string ref = "20240315_" + key;
  // The reference is the date, an underscore and the key with blanks turned to zeros: "TK    42"
  // becomes "20240315_TK000042".
  std::replace(ref.begin(), ref.end(), ' ', '0');
  EXPECT_NE(journal.find("||" + ref + "||0001@COBRO MERCADO PAGO@1@"), std::string::npos)
      << journal;
  std::string out;
  EXPECT_EQ(s.verify("pagos", {}, &out), 0) << out;
  Ctx k(s.data);
  auto& wa = k.c.areas().current();
  ASSERT_TRUE(wa.use("pagos", {}, tables::OpenMode::Shared));
  // A temporary index on the same expression that built key lets seek find the paid ticket
  // directly.
  tables::indexOn(wa, s.data + "/tmp_pagos.cdx", "k", "compte+str(numero,6)");
  ASSERT_TRUE(wa.seek(Value::text(key), false));
  EXPECT_EQ(trimmed(wa.get("ID_MEPA")), "Q-1");
  EXPECT_EQ(wa.get("MONTO_MEPA").num(), wa.get("FOIMPO1").num());
}

TEST(PoshostSample, DeliveriesAndACodeChange) {
  Sample s;
  // The V delivery is unpacked and its zip removed, while files already in the folder stay.
  PosRun r = s.run({"PROCESA_ZIP", "V"});
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_TRUE(fs::exists(s.data + "/tvl/vademecu/v_nuevo.txt"));
  EXPECT_FALSE(fs::exists(s.data + "/tvl/vademecu/VADEMECU.ZIP"));
  EXPECT_TRUE(fs::exists(s.data + "/tvl/vademecu/v_pami.dbf"));  // what was there stays
  r = s.run({"PROCESA_ZIP", "P"});
  ASSERT_EQ(r.status, 0) << r.all();
  // 17 characters cover the header line with its CRLF: 6 + 1 + 8 + 2.
  EXPECT_EQ(readFile(s.data + "/precios.txt").substr(0, 17), "CODIGO;PREC_VTA\r\n");

  // The code of the first item becomes a free one.
  std::string code;
  {
    Ctx k(s.data);
    auto& wa = k.c.areas().current();
    ASSERT_TRUE(wa.use("compitem", {}, tables::OpenMode::Shared));
    // The code is taken from the record the table opens on.
    code = wa.get("CODIGO").str();
    wa.close();
  }
  // CASCADA is given the old code and the new one, 9999999.
  r = s.run({"CASCADA", code, "9999999"});
  ASSERT_EQ(r.status, 0) << r.all();
  std::string out;
  EXPECT_EQ(s.verify("compitem", {"compitem", "ifecha", "compite3"}, &out), 0) << out;
  EXPECT_EQ(s.verify("compras", {"compras2", "compras3"}, &out), 0) << out;
  for (const char* mmyy : {"0224", "0923"})
    EXPECT_EQ(s.verify(std::string("MEF_") + mmyy, {std::string("COF_") + mmyy}, &out), 0) << out;
  // An independent reader of the bag finds no key of the old code left.
  ASSERT_TRUE(testenv::havePython());
  // cdx_keys.py lists the keys of tag COMPITE3, one per line, each ending in "|key". The old code
  // is searched for without its leading blanks.
  testenv::runCommand(testenv::python() + " '" +
                          (testenv::sharedDir() / "tools" / "cdx_keys.py").string() + "' '" +
                          s.data + "/compite3.cdx' COMPITE3 C",
                      &out);
  EXPECT_NE(out.find("|9999999\n"), std::string::npos) << out.substr(0, 400);
  EXPECT_EQ(out.find("|" + std::string(tables::ltrim(code)) + "\n"), std::string::npos);
}

}  // namespace
