#include "tables/runtime.h"

#include <cstdio>
#include <exception>
#include <string>

#include "tables/context.h"
#include "tables/error.h"
#include "tables/work_area.h"

namespace tables {

namespace {

std::function<void()>& fatalHook() {
  static std::function<void()> hook;
  return hook;
}

void report(const std::string& text) {
  if (fatalHook()) {
    try {
      fatalHook()();
    } catch (...) {
    }
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void setFatalHook(std::function<void()> hook) { fatalHook() = std::move(hook); }

int runProgram(Context& c, std::function<int()> body) {
  Context::Activate act(c);
  int status = 0;
  try {
    status = body();
    c.areas().closeAll();
  } catch (const RuntimeError& e) {
    std::string text = e.report();
    try {
      c.areas().closeAll();
    } catch (...) {
    }
    report(text);
    return 1;
  } catch (const std::exception& e) {
    std::string text = RuntimeError("run", "", e.what(), c.calls.describe()).report();
    try {
      c.areas().closeAll();
    } catch (...) {
    }
    report(text);
    return 1;
  }
  return status;
}

}  // namespace tables
