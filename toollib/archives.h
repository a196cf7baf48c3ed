// Unpacking the chain's compressed data deliveries (PROCESA_ZIP) and carrying
// a change of a product's code into the sales, purchases and monthly
// statistics (CASCADA).
//
// Archives are read in the program (libarchive), never by an outside
// archiver. Every member is written under a temporary name in the target
// folder, forced to disk and then renamed to its name, so that a reader
// never sees half a file and a failure leaves nothing behind. Names are
// flattened to their last component (members land in the target folder
// itself) and only regular files are written: folders inside the archive
// are passed over; links, devices and names that flatten to nothing, "." or
// ".." are refused. An archive is deleted only when every member was
// extracted; otherwise it is kept and named on screen.
//
// Delivery folders (DOS paths, mapped onto BRANCHDB_DOS_ROOT): \TVL\VADEMECU
// (V), \TVL\AFILIADO (A), \TVL\MEDICOS (M), \TVL\CLINICAS (C), \TVL\NORMAS
// (N): every *.ZIP there is unpacked into the folder and deleted. The price
// archive (P) is the file named by the setting "zip_precios" (default
// "precios.zip") in the data directory, unpacked there and kept.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dazad {

// What unpacking one archive did.
struct UnpackResult {
  std::vector<std::string> written;  // names written into the folder
  std::vector<std::string> refused;  // members not written, with why (CP850)
  bool complete = false;             // every member written and the archive read to its end
};
// Unpacks the archive `path` into `folder` (both host paths).
UnpackResult unpackArchive(const std::string& path, const std::string& folder);

// PROCESA_ZIP(kind): "P" prices, "V" manuals, "A" affiliates, "M" physicians,
// "C" clinics, "N" norms; any other kind clears and restores the screen.
void PROCESA_ZIP(std::string_view kind);

// CASCADA(old, new): the product code `old` becomes `new` in compitem (bag
// compite3), compras (bag compras3) and the monthly statistics MEF_mmyy
// (bag COF_mmyy) of the six months before the business date, each record
// under the retrying record lock; one line in log_casc.txt. Codes are texts
// of up to 7 characters, taken right-aligned in 7 as the tables store them
// (str(codigo,7)); two blank or equal codes, or a table or bag that is
// missing, are refused with a message before anything is changed. Returns
// true when the change was made.
bool CASCADA(std::string_view oldCode, std::string_view newCode);

}  // namespace dazad
