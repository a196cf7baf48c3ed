// The terminal console's output and input paths, on a real pseudo-terminal
// (a thread drains it as a terminal would):
// - a progress counter redrawn on an otherwise unchanged screen (what the
//   batch programs do for every record or every tenth), against its floor:
//   one write() of the same bytes;
// - a full repaint where every cell changes;
// - positioned writes through the Console, which shows the screen at most
//   every 50 ms while a program draws without waiting for keys;
// - decoding a stream of typed keys, function keys and mouse reports.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/terminal_backend.h"

using namespace console;

namespace {

class Pty {
 public:
  Pty() {
    winsize ws{30, 120, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    drain_ = std::thread([this] {
      char buf[65536];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          ssize_t n = read(master_, buf, sizeof buf);
          if (n > 0) bytes_ += uint64_t(n);
        }
      }
    });
  }
  ~Pty() {
    stop_ = true;
    drain_.join();
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  uint64_t bytes() const { return bytes_; }

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0};
  std::thread drain_;
};

Pty& pty() {
  static Pty p;
  return p;
}

void BM_PresentCounter(benchmark::State& st) {
  TerminalBackend t(pty().slave(), pty().slave());
  Screen s(25, 80);
  for (int r = 0; r < 25; ++r) s.write(r, 0, std::string(80, char('A' + r)), makeAttr(15, 1));
  t.present(s, 0, 0, CursorShape::None);
  int n = 0;
  uint64_t before = pty().bytes();
  for (auto _ : st) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6d %6d", n / 7, n);
    ++n;
    s.write(0, 0, buf, makeAttr(15, 1));
    t.present(s, 0, 13, CursorShape::None);
  }
  st.counters["bytes/frame"] = benchmark::Counter(double(pty().bytes() - before) / double(n));
  t.shutdown(s);
}
BENCHMARK(BM_PresentCounter);

// The floor of the counter: one write() of a comparable update (cursor
// move, colour, 13 characters) to the same terminal.
void BM_PresentCounterFloor(benchmark::State& st) {
  const std::string update = "\x1b[?25l\x1b[1;1H\x1b[0;97;44m     1      7\x1b[1;14H";
  for (auto _ : st) {
    ssize_t w = write(pty().slave(), update.data(), update.size());
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_PresentCounterFloor);

void BM_PresentFullRepaint(benchmark::State& st) {
  TerminalBackend t(pty().slave(), pty().slave());
  Screen s(25, 80);
  int n = 0;
  for (auto _ : st) {
    Attr a = (n++ & 1) ? makeAttr(15, 1) : makeAttr(14, 4);
    for (int r = 0; r < 25; ++r) s.write(r, 0, std::string(80, char('a' + (n + r) % 26)), a);
    t.present(s, 24, 79, CursorShape::Normal);
  }
  t.shutdown(s);
}
BENCHMARK(BM_PresentFullRepaint);

void BM_ConsoleSayPerRecord(benchmark::State& st) {
  auto c =
      std::make_unique<Console>(std::make_unique<TerminalBackend>(pty().slave(), pty().slave()));
  int n = 0;
  for (auto _ : st) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6d %6d", n / 7, n);
    ++n;
    c->say(0, 0, buf);
  }
  c->shutdown();
}
BENCHMARK(BM_ConsoleSayPerRecord);

void BM_DecodeKeys(benchmark::State& st) {
  // As the terminal delivers them: a few keys per read.
  const std::string chunk =
      "abc\xc3\xb1\r\x1bOP\x1b"
      "c\x1b[<64;3;3M\x1b[1;2P\x1b[21;3~\x1b[A";
  KeyDecoder d;
  size_t keys = 0;
  std::string b;
  for (auto _ : st) {
    b = chunk;
    while (!b.empty()) keys += d.decode(b, true, 0) != 0;
  }
  st.SetItemsProcessed(int64_t(keys));
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
