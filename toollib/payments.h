// Electronic payments at the till: Mercado Pago QR orders and their refunds
// (VALIDA_MP), refunds of payments taken on the Point card terminal
// (VALIDA_POINT) and on the Hasar card terminal (VALIDA_HASAR), and the
// reader of the connectors' "||"-separated answers (GET_INF_DOBLE_PIPE).
//
// Each payment service is reached through a connector program of its own,
// started by argument vector (never through a command interpreter: a card
// holder's name or an order identifier is passed as one literal argument)
// with its working directory in the connector's folder and its standard
// output captured into the answer file "_qr<till>.rta" of that folder. The
// command file "_qr<till>.bat" is still written there, with the command line
// as text, for the record; nothing runs it. Both files are erased before
// every exchange. The connector is found by a setting of the configuration
// store (ini.dbf), a path that may be DOS-style (mapped onto
// BRANCHDB_DOS_ROOT) or relative to the data directory:
//
//   conector_mp     \qvx_mp2\QVX.MercadoPago.Tarvel.exe
//   conector_point  \qvx_point\QVX.MercadoPago.Tarvel.Point.exe
//   conector_hasar  \qvx_hasar\QVX.Hasar.exe
//   prog_cupones    dosprint (the coupon print program, in the data directory)
//
// The till number comes from the environment (QR, POINT, HASAR; "1" when
// unset) and must be letters and digits. Arguments leave as UTF-8, answers
// are read as UTF-8 (at most kMaxConnectorAnswer bytes) into CP850. A
// connector that cannot start or ends with a status other than 0 gives an
// empty answer.
//
// Tables (data directory): `pagos` with its bag `pagos` (voucher key
// compte+str(numero,6)): FOPAGO1..3 payment form codes, FOIMPO1..3 their
// amounts, ID_MEPA/MONTO_MEPA, ID_POIN, ID_HASA/MONTO_HASA/DET_HASA; `fpago`
// with its bag `fpago1` (first tag on the form code): VALIDAX ("POI", "HAS"),
// COD_TAR (card brand; "36" the Mercado Pago brand).
// Logs: log_hasa.txt (every Hasar exchange, both ways), log_mepa.txt (a QR
// order paid but not recorded, or left open at the till).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dazad {

inline constexpr size_t kMaxConnectorAnswer = 64 * 1024;

// Field n (from 1) of a text whose fields are separated by "||", trimmed at
// both ends. "||" is added at the end and at the start unless already
// there; field n lies between the n-th and the (n+1)-th "||" counted from
// the left without overlap. A field number out of range gives "".
std::string GET_INF_DOBLE_PIPE(std::string_view text, int n);

// The voucher key is the 8-character "compte+str(numero,6)" of the voucher
// being paid or cancelled ("N1": a credit note).
// VALIDA_MP: a sale creates a QR order and polls it until it is paid (the
// order recorded in the payment record) or the cashier gives up with Esc; a
// credit note refunds the earlier Mercado Pago payment.
void VALIDA_MP(std::string_view voucherKey);
// VALIDA_POINT: a credit note with an earlier Point payment refunds it.
void VALIDA_POINT(std::string_view voucherKey);
// VALIDA_HASAR: a credit note with an earlier Hasar payment: the refund
// (offered again when it fails), its two coupons printed, the confirmation
// recorded in the payment record.
void VALIDA_HASAR(std::string_view voucherKey);

// The status of a QR order in a connector's OrderDetail answer: the text
// after the 8th "|" up to the 10th (xBase rules: a missing "|" gives "").
std::string qrOrderStatus(std::string_view answer);
// The order identifier of an OrderCreate answer: the text before its first
// "|" ("" when there is none).
std::string qrOrderId(std::string_view answer);
// The amount of a PaymentRefund answer: carriage returns, line feeds,
// end-of-file marks and commas removed, the rest read as a number, in
// hundredths ("1,234.50\r\n" gives 123450).
long long refundAmountCents(std::string_view answer);

}  // namespace dazad
