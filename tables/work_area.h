// PLACEHOLDER: the work areas of a program context. Being written.
#pragma once
namespace tables {
class Context;
class WorkAreaSet {
 public:
  explicit WorkAreaSet(Context& c) : ctx_(c) {}
 private:
  [[maybe_unused]] Context& ctx_;
};
}  // namespace tables
