// Unpacking a delivery archive (PROCESA_ZIP's work) against its floors
// measured in the same run: decoding the same archive into memory
// (libarchive alone), and writing the same bytes as files the way the
// unpacker does (temporary name, forced to disk, renamed). Twenty members
// of 512 KiB of table-like bytes.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "toollib/archives.h"

namespace {

namespace fs = std::filesystem;

// Builds one zip in a temporary folder named after the process id, so runs happening at the same
// time do not collide. The folder is removed when the fixture is destroyed.
struct Fixture {
  fs::path dir;
  std::string zip;
  std::vector<std::pair<std::string, std::string>> members;
  Fixture() {
    dir = fs::temp_directory_path() / ("archives_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The fixed seed makes the member bytes the same on every run.
    std::mt19937 g(7);
    const char* words[] = {"ASPIRINA ", "IBUPROFENO ", "COMP. ", "X 20 ", "LAB. ANDINO ", "0012 "};
    for (int m = 0; m < 20; ++m) {
      std::string bytes;
      while (bytes.size() < 512 * 1024) bytes += words[g() % 6];
      members.emplace_back("datos/m" + std::to_string(m) + ".dbf", bytes);
    }
    zip = (dir / "delivery.zip").string();
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, zip.c_str());
    for (const auto& [name, bytes] : members) {
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, la_int64_t(bytes.size()));
      archive_write_header(a, e);
      archive_write_data(a, bytes.data(), bytes.size());
      archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
  }
  // The error_code overload keeps a failed removal from throwing during destruction.
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Clears and recreates the output folder, so every iteration unpacks into an empty folder.
  std::string freshFolder() {
    fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    return out.string();
  }
};

Fixture& fixture() {
  // The static builds the archive once, on first use, before any timed loop starts.
  static Fixture f;
  return f;
}

void BM_Unpack(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Timing pauses while the folder is reset, so only unpacking is measured.
    state.PauseTiming();
    std::string out = f.freshFolder();
    state.ResumeTiming();
    dazad::UnpackResult r = dazad::unpackArchive(f.zip, out);
    // An incomplete unpack marks the result as failed instead of timing a partial job.
    if (!r.complete) state.SkipWithError("not complete");
  }
  // Throughput uses the nominal 20 × 512 KiB, not the exact member sizes.
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 512 * 1024);
}

// Floor 1: libarchive decoding the archive into memory.
void BM_DecodeOnly(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_open_filename(a, f.zip.c_str(), 64 * 1024);
    struct archive_entry* e;
    size_t total = 0;
    // Reads each member in 64 KiB pieces until archive_read_data returns 0 or less, and throws the
    // data away.
    while (archive_read_next_header(a, &e) == ARCHIVE_OK)
      for (la_ssize_t n; (n = archive_read_data(a, buf.data(), buf.size())) > 0;)
        total += size_t(n);
    archive_read_free(a);
    // Keeps the compiler from removing the reading as unused work.
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 512 * 1024);
}

// Floor 2: the same bytes written as the unpacker writes them.
void BM_WriteOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    std::string out = f.freshFolder();
    state.ResumeTiming();
    for (const auto& [name, bytes] : f.members) {
      std::string tmp = out + "/.tmp.XXXXXX";
      // mkstemp fills in the XXXXXX in place, which is why tmp is passed as writable data.
      int fd = ::mkstemp(tmp.data());
      // The write, fsync and rename steps follow the unpacker: a temporary name, forced to disk,
      // then renamed.
      if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        state.SkipWithError("write");
      ::fsync(fd);
      ::close(fd);
      ::rename(tmp.c_str(), (out + "/" + fs::path(name).filename().string()).c_str());
    }
    // Syncing the folder makes the renames themselves durable, as they are in the unpacker.
    int dfd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dfd);
    ::close(dfd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 20 * 512 * 1024);
}

// All three benchmarks report in milliseconds, so the two floors and the unpack can be compared
// directly.
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
