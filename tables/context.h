// The program context: all process-wide state of an xBase program in one
// object — the SET switches, the work areas, the dynamic variables, the
// routine call chain and the program routines that expressions may call.
// A test may create two contexts in one process and play two terminals
// against the same files; code reaches the active one through ctx().
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/value.h"
#include "tables/xbase_text.h"

namespace tables {

class WorkAreaSet;  // tables/work_area.h

// The SET switches that the table layer and the expressions read.
struct Settings {
  bool exact = false;      // SET EXACT: "=" between texts compares whole texts
  bool softSeek = false;   // SET SOFTSEEK: a failed seek stops at the next greater key
  bool deleted = false;    // SET DELETED: hide deleted records (no utility turns it on)
  bool exclusive = true;   // SET EXCLUSIVE: default open mode
  bool confirm = false;    // SET CONFIRM: a full form field is left only with Enter
  bool hardCommit = true;  // commit forces the files to disk
  bool autoOpen = true;    // SET AUTOPEN: opening a table opens its production index
  bool scoreboard = true;  // SET SCOREBOARD: form status messages on the top row
  DateStyle dateStyle;     // SET DATE / SET CENTURY / SET EPOCH
};

// The routine call chain: names in upper case and the current line of each.
// A routine records itself with a Frame for as long as it runs.
class CallChain {
 public:
  struct Entry {
    std::string name;
    int line = 0;
  };
  const std::vector<Entry>& entries() const { return entries_; }
  int depth() const { return int(entries_.size()); }
  void setLine(int line) {
    if (!entries_.empty()) entries_.back().line = line;
  }
  // "Called from: NAME(line) <- CALLER(line) ..." innermost first.
  std::string describe() const;

 private:
  friend class Frame;
  std::vector<Entry> entries_;
};

// Dynamic (PRIVATE/PUBLIC) variables. A private variable belongs to the
// routine frame that created it and is released when that frame ends; it
// hides a variable of the same name created further up until then. Public
// variables live until the context ends. Names are looked up in any case.
class Memvars {
 public:
  // Creates (or re-creates, when it already exists in this frame) a private
  // variable of the current frame.
  Value& makePrivate(std::string_view name, Value v = Value::logical(false));
  // Creates a public variable, unless one exists already (then keeps it).
  Value& makePublic(std::string_view name, Value v = Value::logical(false));
  // The visible variable of that name, or nullptr.
  Value* find(std::string_view name);
  const Value* find(std::string_view name) const;
  // Assigns to the visible variable; creates a private one of the current
  // frame when there is none (xBase assignment to an unknown name).
  Value& assign(std::string_view name, Value v);
  bool exists(std::string_view name) const { return find(name) != nullptr; }

  void setDepth(const int* depth) { depth_ = depth; }
  // The call chain whose depth owns new private variables (the owning
  // context's, so that two contexts in one process do not mix frames).
  void attach(const CallChain* chain) { chain_ = chain; }
  void releaseFrame(int depth);  // drops the privates created at `depth` or deeper

  // References returned by makePrivate/makePublic/find stay valid until that
  // variable is released, whatever is created meanwhile.
 private:
  struct Slot {
    int depth;  // -1 for public
    Value value;
  };
  int currentDepth() const;
  const int* depth_ = nullptr;
  const CallChain* chain_ = nullptr;
  std::map<std::string, std::deque<Slot>, std::less<>> vars_;
};

class Context;

// A program routine callable from expressions (IMPORTA, OK_VENDE, STR_0...).
// Arguments arrive evaluated; a routine that takes a variable by reference
// receives its name in `refs` (empty when the argument was not a plain name).
struct RoutineCall {
  std::vector<Value>& args;
  const std::vector<std::string>& refs;
};
using Routine = std::function<Value(Context&, RoutineCall&)>;

// What a routine returns, when its program knows: lets an index key that
// calls it know its key length before any record is read ("str(codvar,13)+
// importa()" is 14 characters when IMPORTA is registered as C of width 1).
struct RoutineShape {
  Type type = Type::U;  // U: not known
  int width = 0;        // text width; 0: not known
};

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Settings settings;
  CallChain calls;
  Memvars memvars;

  WorkAreaSet& areas() { return *areas_; }

  // Program routines, by upper-case name.
  void registerRoutine(std::string_view name, Routine r);
  void registerRoutine(std::string_view name, Routine r, RoutineShape shape);
  const Routine* findRoutine(std::string_view name) const;
  // The declared result of a registered routine (U / 0 when not declared).
  RoutineShape routineShape(std::string_view name) const;

  // The data directory (default: the current directory) and the root onto
  // which DOS paths like \tvl\vademecu map: the environment variable
  // BRANCHDB_DOS_ROOT when it is set and not empty, else "/".
  std::string dataDir = ".";
  std::string dosRoot = "/";

  // Array variables of the host program (the sale lines' CANTID, DESC, ...),
  // by upper-case name, element 1 first. Expressions do not reach them; the
  // routines that read the host's arrays do.
  std::map<std::string, std::vector<Value>, std::less<>> arrays;

  // Text logs this run could not write, by name as given, with the cause
  // (CP850): each is told on the console once, and listed again when the
  // run ends (runProgram).
  std::map<std::string, std::string, std::less<>> unwritableLogs;

  // Makes this context the one ctx() returns, until the guard ends.
  class Activate {
   public:
    explicit Activate(Context& c);
    ~Activate();
    Activate(const Activate&) = delete;
    Activate& operator=(const Activate&) = delete;

   private:
    Context* prev_;
  };

 private:
  std::unique_ptr<WorkAreaSet> areas_;
  struct RoutineEntry {
    Routine fn;
    RoutineShape shape;
  };
  std::map<std::string, RoutineEntry, std::less<>> routines_;
};

// The active program context. A program creates one in main and activates
// it; a call without an active context is a programming error (aborts).
Context& ctx();
bool hasContext();

// Records a routine in the call chain for as long as it runs and releases
// its private variables when it returns:
//   Frame f("NETUSE"); ... f.line(12); ...
class Frame {
 public:
  explicit Frame(std::string_view name, Context& c = ctx());
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  void line(int n) { c_.calls.setLine(n); }

 private:
  Context& c_;
};

}  // namespace tables
