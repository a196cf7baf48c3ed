// The lines of the audit report gorvelin.txt (CP850), composed exactly as the
// screen and the file show them. Amounts are shown with 2 decimals in 12
// positions.
#pragma once
#include <string>
#include <string_view>

#include "apps/voucher_audit/money.h"

namespace gorvelin {

// The pieces of a header every line shows: its type T (COMPTE), NUMERO in
// 6 positions N, LIQUIDAC in 4 positions L, FECHA as date text D, PTO_VTA in
// 4 positions P and HORAX H.
struct HeaderText {
  std::string type, number, batch, date, till, time;
};

// "El comprobante T Nº N L D <net> P H No está en el compitem"
std::string missingItemsLine(const HeaderText& h, const Amount& headerNet);
// "Compte T Nº N L D DIFIEREN BRUTOS <nominal> <gross sum> P H <vale>"
std::string grossLine(const HeaderText& h, const Amount& nominal, const Amount& grossSum,
                      std::string_view vale);
// "Compte T Nº N L D DIFIEREN NETOS <header net> <net sum> <difference> P H <vale>"
std::string netLine(const HeaderText& h, const Amount& headerNet, const Amount& netSum,
                    std::string_view vale);
// "Compte T Nº N L D DIFIERE EL IVA <IVA> <VAT sum> <difference> P H <HAYPAGOS>"
std::string vatLine(const HeaderText& h, const Amount& iva, const Over121& vatSum,
                    std::string_view haypagos);
// "El comprobante T Nº N L D <nominal> P H No está en el pagos"
std::string missingPaymentsLine(const HeaderText& h, const Amount& nominal);
// "El comprobante T Nº N L D <nominal> P H No está en el datoafi"
std::string missingAffiliateLine(const HeaderText& h, const Amount& nominal);
// "El comprobante <COMPTE> Nº <NUMERO> <FECHA> No está en el COMPENCA"
std::string orphanItemLine(std::string_view type, std::string_view number, std::string_view date);

// A correction the program could not make because a terminal held the
// record (the single lock attempt was refused): never reported as done.
// "Compte T Nº N L D ITEM NO BORRADO (EN USO) <CODIGO> <line gross> P H"
std::string itemNotDeletedLine(const HeaderText& h, std::string_view codigo,
                               const Amount& lineGross);
// "Compte T Nº N L D IVA NO CORREGIDO (<why>) <IVA> <VAT sum> P H", why being
// "EN USO" (the lock) or "NO CABE" (too wide for the field).
std::string vatNotCorrectedLine(const HeaderText& h, const Amount& iva, const Over121& vatSum,
                                std::string_view why);

// The texts outside the passes.
std::string reverseTitle();   // "Proceso Inverso (solo compitem / compenca)"
std::string closingPrompt();  // "Listo! Presione Una Tecla Para Terminar"

}  // namespace gorvelin
