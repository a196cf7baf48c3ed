/*
 * The library's active clock: a real clock that reads the console's device when a console exists
 * and the system clock otherwise, plus a pointer a test may install in its place. clock() picks
 * the installed clock or the real one on every call, so elapsedSince and timeText follow whichever
 * is active at the moment.
 */
#include "toollib/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "console/console.h"
#include "tables/xbase_text.h"

namespace dazad {

namespace {

class RealClock : public Clock {
 public:
  // With a console, its device gives the time (a headless console may run
  // on a virtual clock, so waits take no real time in tests).
  double secondsOfDay() override {
    if (console::hasConsole()) return console::con().timeOfDay();
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto sinceEpoch = now.time_since_epoch();
    // Hundredths come from the milliseconds: 1234567 ms since the epoch gives 567 ms within the
    // second, which becomes 56 hundredths and adds 0.56 to the seconds.
    long long cs =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000 / 10;
    return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + cs / 100.0;
  }
  tables::Date today() override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tables::makeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  void sleep(double seconds) override {
    if (console::hasConsole()) {
      if (seconds > 0) console::con().sleep(seconds);
      return;
    }
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

RealClock gReal;
Clock* gClock = nullptr;

}  // namespace

Clock& clock() { return gClock ? *gClock : gReal; }
void setClock(Clock* c) { gClock = c; }

double elapsedSince(double start) {
  double now = clock().secondsOfDay();
  // A smaller reading means midnight was crossed, so the count restarts at zero: start 86390 and
  // now 5 give 5, not a negative number.
  return now >= start ? now - start : now;
}

std::string timeText() {
  long s = long(clock().secondsOfDay());
  char buf[16];
  // Hours wrap at 24 and minutes and seconds at 60, so 3725 seconds prints as "01:02:05".
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return buf;
}

}  // namespace dazad
