/*
 * Keeps a per-thread pointer to the active Context, set by Activate guards that restore the
 * previous one on exit, so guards nest. Routines are stored and found under upper-cased names,
 * with an optional declared shape. A Frame pushes an entry on its context's call chain; when it
 * ends it releases the private variables made at its depth, then pops. Memvars keeps a deque of
 * slots per name: publics (depth -1) at the front, privates pushed at the back with their creating
 * depth, so the back slot is the visible one.
 */
#include "tables/context.h"

#include <cstdio>
#include <cstdlib>

#include "tables/work_area.h"

namespace tables {

// Null until an Activate guard runs; each thread has its own.
static thread_local Context* gCurrent = nullptr;

Context& ctx() {
  if (!gCurrent) {
    std::fputs("internal error: no program context is active\n", stderr);
    std::abort();
  }
  return *gCurrent;
}

bool hasContext() { return gCurrent != nullptr; }

// Saving the previous pointer lets guards restore outer contexts in reverse order.
Context::Activate::Activate(Context& c) : prev_(gCurrent) { gCurrent = &c; }
Context::Activate::~Activate() { gCurrent = prev_; }

Context::Context() : areas_(std::make_unique<WorkAreaSet>(*this)) {
  // New privates take this context's chain depth, not the active context's.
  memvars.attach(&calls);
  // The one place the DOS-path root is read from the environment.
  if (const char* root = std::getenv("BRANCHDB_DOS_ROOT"); root && *root) dosRoot = root;
}

Context::~Context() = default;

void Context::registerRoutine(std::string_view name, Routine r) {
  registerRoutine(name, std::move(r), RoutineShape{});
}

void Context::registerRoutine(std::string_view name, Routine r, RoutineShape shape) {
  routines_[upperAscii(name)] = RoutineEntry{std::move(r), shape};
}

const Routine* Context::findRoutine(std::string_view name) const {
  auto it = routines_.find(upperAscii(name));
  return it == routines_.end() ? nullptr : &it->second.fn;
}

RoutineShape Context::routineShape(std::string_view name) const {
  auto it = routines_.find(upperAscii(name));
  return it == routines_.end() ? RoutineShape{} : it->second.shape;
}

std::string CallChain::describe() const {
  std::string s;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (!s.empty()) s += " <- ";
    s += it->name + "(" + std::to_string(it->line) + ")";
  }
  return s;
}

Frame::Frame(std::string_view name, Context& c) : c_(c) {
  c_.calls.entries_.push_back({upperAscii(name), 0});
}

Frame::~Frame() {
  // Read before the pop: the third entry has depth 3 and drops privates made at 3 or deeper.
  int d = c_.calls.depth();
  c_.memvars.releaseFrame(d);
  c_.calls.entries_.pop_back();
}

// ---- Memvars ---------------------------------------------------------------
// The frame depth used for private variables is the depth of the owning
// context's call chain at the moment of creation (of the active context for a
// Memvars that belongs to none).

int Memvars::currentDepth() const {
  if (chain_) return chain_->depth();
  if (depth_) return *depth_;
  return hasContext() ? ctx().calls.depth() : 0;
}

Value& Memvars::makePrivate(std::string_view name, Value v) {
  auto& stack = vars_[upperAscii(name)];
  int d = currentDepth();
  // A second definition in the same frame overwrites instead of stacking.
  if (!stack.empty() && stack.back().depth == d) {
    stack.back().value = std::move(v);
    return stack.back().value;
  }
  stack.push_back({d, std::move(v)});
  return stack.back().value;
}

Value& Memvars::makePublic(std::string_view name, Value v) {
  auto& stack = vars_[upperAscii(name)];
  // An existing public is returned unchanged; the new value is dropped.
  for (auto& s : stack)
    if (s.depth < 0) return s.value;
  // At the front, any privates still hide it; deque pushes keep earlier references valid.
  stack.push_front(Slot{-1, std::move(v)});
  return stack.front().value;
}

Value* Memvars::find(std::string_view name) {
  auto it = vars_.find(upperAscii(name));
  if (it == vars_.end() || it->second.empty()) return nullptr;
  return &it->second.back().value;
}

const Value* Memvars::find(std::string_view name) const {
  auto it = vars_.find(upperAscii(name));
  if (it == vars_.end() || it->second.empty()) return nullptr;
  return &it->second.back().value;
}

Value& Memvars::assign(std::string_view name, Value v) {
  if (Value* p = find(name)) {
    *p = std::move(v);
    return *p;
  }
  return makePrivate(name, std::move(v));
}

void Memvars::releaseFrame(int depth) {
  for (auto it = vars_.begin(); it != vars_.end();) {
    auto& stack = it->second;
    while (!stack.empty() && stack.back().depth >= depth) stack.pop_back();
    // Empty names are erased so find returns nullptr.
    if (stack.empty())
      it = vars_.erase(it);
    else
      ++it;
  }
}

}  // namespace tables
