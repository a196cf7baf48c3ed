#include "console/headless_backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "console/ansi.h"
#include "console/error.h"
#include "console/keys.h"
#include "tables/xbase_text.h"

namespace console {

namespace {

double realMonotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double realTimeOfDay() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  double frac = duration<double>(now.time_since_epoch()).count();
  frac -= double(int64_t(frac));
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + frac;
}

// The largest repeat count and raw key code a script may give.
constexpr double kMaxScriptCount = 100000, kMaxScriptKeyCode = 65535;

std::vector<ScriptItem> parseKeyScript(std::string_view s) {
  std::vector<ScriptItem> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '{') {
      // One UTF-8 character typed as its CP850 code.
      size_t len = 1;
      unsigned char c = s[i];
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      std::string cp = tables::utf8ToCp850(s.substr(i, len));
      for (unsigned char b : cp) out.push_back({ScriptItem::Key, b, 0});
      i += len;
      continue;
    }
    if (s.compare(i, 3, "{{}") == 0) {
      out.push_back({ScriptItem::Key, '{', 0});
      i += 3;
      continue;
    }
    size_t close = s.find('}', i);
    if (close == std::string_view::npos)
      throw ConsoleError("read key script", "", "unclosed brace in \"" + std::string(s) + "\"");
    std::string body(s.substr(i + 1, close - i - 1));
    i = close + 1;
    std::string nm = body, arg;
    size_t sp = body.rfind(' ');
    if (sp != std::string::npos) {
      nm = body.substr(0, sp);
      arg = body.substr(sp + 1);
    }
    auto lower = [](std::string t) {
      for (char& c : t) c = char(std::tolower((unsigned char)c));
      return t;
    };
    char* end = nullptr;
    double num = arg.empty() ? 0 : std::strtod(arg.c_str(), &end);
    bool numOk = arg.empty() || (end && *end == 0);
    if (!numOk) {  // a name with a blank in it and no count
      nm = body;
      arg.clear();
    }
    std::string l = lower(nm);
    // A number the script cannot mean (a wait that is negative or never
    // ends, a key code or a count that is not a whole number of sensible
    // size) is refused: it would otherwise wait for ever, type a key no
    // program knows or fill the memory with keys.
    if (l == "wait") {
      if (!std::isfinite(num) || num < 0)
        throw ConsoleError("read key script", "", "bad wait time {" + body + "}");
      out.push_back({ScriptItem::Wait, 0, num});
      continue;
    }
    if (l == "dump") {
      out.push_back({ScriptItem::Dump, 0, 0});
      continue;
    }
    int code = 0;
    int count = 1;
    if (l == "key") {
      if (num != std::floor(num) || std::fabs(num) > kMaxScriptKeyCode)
        throw ConsoleError("read key script", "", "bad key code {" + body + "}");
      code = int(num);
    } else {
      code = key::fromName(nm);
      if (code == 0) throw ConsoleError("read key script", "", "unknown key {" + body + "}");
      if (!arg.empty()) {
        if (num != std::floor(num) || num < 0 || num > kMaxScriptCount)
          throw ConsoleError("read key script", "", "bad count {" + body + "}");
        count = int(num);
      }
    }
    for (int n = 0; n < count; ++n) out.push_back({ScriptItem::Key, code, 0});
  }
  return out;
}

HeadlessBackend::HeadlessBackend(bool virtualClock)
    : virtual_(virtualClock), realStart_(realMonotonic()), todStart_(realTimeOfDay()) {}

void HeadlessBackend::setScript(std::vector<ScriptItem> items) {
  items_.assign(items.begin(), items.end());
}

void HeadlessBackend::addKeys(std::string_view script) {
  for (auto& it : parseKeyScript(script)) items_.push_back(it);
}

void HeadlessBackend::setDump(std::string path, bool colours) {
  dumpPath_ = std::move(path);
  dumpColours_ = colours;
}

void HeadlessBackend::present(const Screen& s, int row, int col, CursorShape shape) {
  curRow_ = row;
  curCol_ = col;
  shape_ = shape;
  if (dumpPending_) {
    dumpPending_ = false;
    writeDump(s, true);
  }
}

int HeadlessBackend::readEvent(double timeout, bool mouse) {
  const double start = monotonic();
  while (true) {
    if (items_.empty()) {
      if (timeout < 0) return kNoMoreKeys;
      double left = timeout - (monotonic() - start);
      if (left > 0) sleep(left);
      return 0;
    }
    ScriptItem& it = items_.front();
    if (it.kind == ScriptItem::Dump) {
      items_.pop_front();
      dumpPending_ = true;
      return 0;  // the console presents the screen again before the next read
    }
    if (it.kind == ScriptItem::Wait) {
      double elapsed = monotonic() - start;
      if (timeout >= 0 && elapsed + it.seconds > timeout) {
        double left = timeout - elapsed;
        if (left > 0) {
          sleep(left);
          it.seconds -= left;
        }
        return 0;
      }
      sleep(it.seconds);
      items_.pop_front();
      continue;
    }
    int code = it.code;
    items_.pop_front();
    if (key::isMouse(code) && !mouse) continue;  // not wanted: dropped, as on a console
    return code;
  }
}

bool HeadlessBackend::exhausted() const { return items_.empty(); }

void HeadlessBackend::beep(double hz, double ticks) { beeps_.push_back({hz, ticks}); }

double HeadlessBackend::monotonic() {
  return virtual_ ? virtualNow_ : realMonotonic() - realStart_;
}

void HeadlessBackend::sleep(double seconds) {
  if (seconds <= 0) return;
  if (virtual_)
    // At least a microsecond: a remainder such as 1 - (0.1 * 10) is smaller
    // than the clock's resolution and would otherwise never move it, leaving
    // a timed wait spinning forever.
    virtualNow_ += std::max(seconds, 1e-6);
  else
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double HeadlessBackend::timeOfDay() {
  if (!virtual_) return realTimeOfDay();
  double t = todStart_ + virtualNow_;
  while (t >= 86400) t -= 86400;
  return t;
}

void HeadlessBackend::writeDump(const Screen& s, bool append) {
  std::string text = dumpScreen(s, dumpColours_);
  dumps_.push_back(text);
  if (dumpPath_.empty()) return;
  std::FILE* f = std::fopen(dumpPath_.c_str(), (append && dumpedOnce_) ? "ab" : "wb");
  if (!f) return;  // the dump is a convenience; the program's own work goes on
  if (dumpedOnce_ && append) std::fputs("\f\n", f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  dumpedOnce_ = true;
}

void HeadlessBackend::shutdown(const Screen& screen) {
  if (shut_) return;
  shut_ = true;
  writeDump(screen, true);
}

}  // namespace console
