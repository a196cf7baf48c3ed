/*
 * Builds the texts of the run-time error: the one-line message the exception carries, the
 * multi-line report for the operator, and the Spanish names of operations and system error
 * numbers. A RuntimeError holds an operation, a target, a detail and a call chain. When the chain
 * is left empty and a program context exists, the constructor fills it from that context. report
 * and causeOf both show the operation through operationText, so an operation code missing from its
 * table appears as the raw code. fail is the one-line way to throw.
 */
#include "tables/error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "tables/context.h"
#include "tables/xbase_text.h"

namespace tables {

// Joins the parts as "op target: detail", leaving out the space or the colon when the part after
// it is empty; ("open", "", "permiso denegado") gives "open: permiso denegado". This is the what()
// text, and it keeps the untranslated operation code, unlike report and causeOf.
static std::string message(const std::string& op, const std::string& target,
                           const std::string& detail) {
  std::string m = op;
  if (!target.empty()) m += " " + target;
  if (!detail.empty()) m += ": " + detail;
  return m;
}

RuntimeError::RuntimeError(std::string op, std::string target, std::string detail,
                           std::string where)
    : std::runtime_error(message(op, target, detail)),
      op_(std::move(op)),
      target_(std::move(target)),
      detail_(std::move(detail)),
      where_(std::move(where)) {
  // The chain is taken at construction, so it shows the calls active where the error was built,
  // not where it is caught. ctx() is consulted only when hasContext() is true, so an error raised
  // without a context keeps an empty chain.
  if (where_.empty() && hasContext()) where_ = ctx().calls.describe();
}

// The heading and the operation line always appear; the other lines appear only when their part is
// non-empty. The target's label depends on the operation: for "expression" the target is labelled
// as an expression, otherwise as a file.
std::string RuntimeError::report() const {
  std::string r = CP("Error de ejecución\n");
  r += CP("  Operación: ") + operationText(op_) + "\n";
  if (!target_.empty())
    r += (op_ == "expression" ? CP("  Expresión: ") : std::string("  Archivo: ")) + target_ + "\n";
  if (!detail_.empty()) r += "  Causa: " + detail_ + "\n";
  if (!where_.empty()) r += "  Llamado desde: " + where_ + "\n";
  return r;
}

void fail(std::string op, std::string target, std::string detail) {
  throw RuntimeError(std::move(op), std::move(target), std::move(detail));
}

// Maps the errno values a table program meets to fixed Spanish texts; EBUSY and ETXTBSY share one
// text, as do ENXIO and ENODEV. Any other value falls to the default and shows its number, so 9999
// gives "error del sistema número 9999".
std::string errnoText(int err) {
  const char* t = nullptr;
  switch (err) {
    case ENOENT:
      t = "no existe el archivo o la carpeta";
      break;
    case EACCES:
      t = "permiso denegado";
      break;
    case EPERM:
      t = "operación no permitida";
      break;
    case EROFS:
      t = "el disco es de sólo lectura";
      break;
    case ENOSPC:
      t = "no queda espacio en el disco";
      break;
    case EDQUOT:
      t = "se agotó la cuota de disco";
      break;
    case EIO:
      t = "error de lectura o escritura en el disco";
      break;
    case EBADF:
      t = "el archivo no está abierto para esa operación";
      break;
    case EEXIST:
      t = "el archivo ya existe";
      break;
    case EISDIR:
      t = "es una carpeta, no un archivo";
      break;
    case ENOTDIR:
      t = "una parte de la ruta no es una carpeta";
      break;
    case EMFILE:
      t = "el programa tiene demasiados archivos abiertos";
      break;
    case ENFILE:
      t = "el sistema tiene demasiados archivos abiertos";
      break;
    case ENAMETOOLONG:
      t = "nombre de archivo demasiado largo";
      break;
    case ELOOP:
      t = "demasiados enlaces simbólicos en la ruta";
      break;
    case EBUSY:
    case ETXTBSY:
      t = "el archivo está ocupado";
      break;
    case EAGAIN:
      t = "recurso ocupado por otro programa";
      break;
    case EDEADLK:
      t = "el bloqueo provocaría una espera mutua";
      break;
    case ENOLCK:
      t = "no quedan bloqueos disponibles";
      break;
    case EINVAL:
      t = "argumento no válido";
      break;
    case EFBIG:
      t = "el archivo es demasiado grande";
      break;
    case EOVERFLOW:
      t = "valor demasiado grande para el archivo";
      break;
    case ENOMEM:
      t = "memoria insuficiente";
      break;
    case ESTALE:
      t = "el archivo de red ya no es válido";
      break;
    case ENOTEMPTY:
      t = "la carpeta no está vacía";
      break;
    case EXDEV:
      t = "no se puede mover entre discos distintos";
      break;
    case ENXIO:
    case ENODEV:
      t = "el dispositivo no existe";
      break;
    case ENOTSUP:
      t = "operación no admitida por el sistema de archivos";
      break;
    case EINTR:
      t = "interrumpido por una señal";
      break;
    default:
      return CP("error del sistema número ") + std::to_string(err);
  }
  return CP(t);
}

// A linear search over a fixed table. The match is exact and case-sensitive, so "Replace" or
// "replace " is not found and comes back unchanged. Several codes share a name: "set index" and
// "open index" both read "abrir índice", and "relation" and "set relation" both read "relacionar".
std::string operationText(std::string_view op) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"append", "agregar registro"},
      {"commit", "grabar"},
      {"copy", "copiar"},
      {"create", "crear"},
      {"create index", "crear índice"},
      {"delete", "borrar registro"},
      {"erase", "borrar"},
      {"expression", "evaluar expresión"},
      {"field", "leer campo"},
      {"go", "ir a registro"},
      {"go bottom", "ir al final"},
      {"go top", "ir al principio"},
      {"index", "índice"},
      {"index key", "clave de índice"},
      {"index on", "indexar"},
      {"journal entry", "asentar en el diario de precios"},
      {"lock", "bloquear"},
      {"lock index", "bloquear índice"},
      {"memo", "leer memo"},
      {"open", "abrir"},
      {"open index", "abrir índice"},
      {"pack", "compactar"},
      {"read", "leer"},
      {"read index", "leer índice"},
      {"rebuild", "reconstruir índice"},
      {"recall", "recuperar registro"},
      {"relation", "relacionar"},
      {"rename", "renombrar"},
      {"replace", "reemplazar"},
      {"run", "ejecutar"},
      {"scan", "recorrer"},
      {"seek", "buscar"},
      {"select", "seleccionar área"},
      {"set filter", "filtrar"},
      {"set index", "abrir índice"},
      {"set order", "elegir orden"},
      {"set relation", "relacionar"},
      {"skip", "avanzar"},
      {"start", "iniciar"},
      {"stat", "consultar archivo"},
      {"sum", "sumar"},
      {"sync", "forzar a disco"},
      {"truncate", "truncar"},
      {"unlock", "desbloquear"},
      {"write", "escribir"},
      {"write header", "escribir cabecera"},
      {"write index", "escribir índice"},
      {"zap", "vaciar"},
      {"open console", "abrir consola"},
      {"read key script", "leer guion de teclas"},
      {"wait for a key", "esperar una tecla"},
  };
  for (const auto& [code, name] : kNames)
    if (op == code) return CP(name);
  return std::string(op);
}

// Mirrors the what() message but uses the operation's report name instead of its code. Any
// exception other than a RuntimeError contributes only its what() text.
std::string causeOf(const std::exception& e) {
  if (auto* r = dynamic_cast<const RuntimeError*>(&e)) {
    std::string m = operationText(r->op());
    if (!r->target().empty()) m += " " + r->target();
    if (!r->detail().empty()) m += ": " + r->detail();
    return m;
  }
  return e.what();
}

}  // namespace tables
