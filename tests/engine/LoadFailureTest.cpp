// Loads that must fail cleanly: every allocation of a load failed in turn
// ends that load and never the host, and a file declaring gigabytes is
// refused from its header. In the allocation binary: the test allocator
// fails the chosen allocation and records the largest request.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DiagnosticCopy.h"

namespace {

constexpr std::size_t kResponseFrames = 5000;
// Far more than any load here makes: the walk must end before it.
constexpr std::size_t kAllocationWalkLimit = 200000;

bool processOneBlock(IRLib::CConvolverThread& engine) {
  std::vector<float> left(256, 0.25f);
  std::vector<float> right(256, -0.25f);
  const float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {left.data(), right.data()};
  return engine.process(inputs, outputs, 256);
}

void writeFlac(const std::string& path, const std::vector<float>& mono, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, mono.data(), static_cast<sf_count_t>(mono.size()));
  sf_close(file);
}

struct LoadCase {
  const char* name;
  bool flac;
  bool convertRate;
};

void PrintTo(const LoadCase& sample, std::ostream* os) { *os << sample.name; }

class LoadFailureEveryAllocationFails : public ::testing::TestWithParam<LoadCase> {};

// Walks allocation number 1, 2, 3, ... of one load until a load runs with
// no refused allocation; each refusal leaves a working engine behind.
TEST_P(LoadFailureEveryAllocationFails, EndsTheLoadNeverTheHost) {
  enginetest::TempFolder folder;
  const char* previousCache = std::getenv("XDG_CACHE_HOME");
  const std::string savedCache = previousCache != nullptr ? previousCache : "";
  ::setenv("XDG_CACHE_HOME", folder.file("cache").c_str(), 1);
  const std::vector<float> response = enginetest::decayingNoise(kResponseFrames, 9);
  const std::string path = folder.file(GetParam().flac ? "mono.flac" : "mono.wav");
  if (GetParam().flac) {
    writeFlac(path, response, 44100);
  } else {
    enginetest::writeFloatWav(path, {response}, 44100);
  }
  const std::string good = folder.file("good.wav");
  enginetest::writeStereoWav(good, {response, response}, 44100);

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.setHostSampleRate(GetParam().convertRate ? 48000.0f : 44100.0f);
  std::size_t failing = 1;
  for (;; ++failing) {
    ASSERT_LT(failing, kAllocationWalkLimit);
    bool loaded = false;
    bool refused = false;
    {
      testsupport::AllocationFailure failure(failing);
      try {
        loaded = engine.requestLoad(path, 0);
      } catch (const std::bad_alloc&) {
        // The requester's own copy of the path: the host's call fails.
      }
      refused = failure.failed();
    }
    if (!refused) {
      ASSERT_TRUE(loaded) << "the load with no refused allocation";
      break;
    }
    // Whatever the outcome, the engine serves audio after a good load.
    if (loaded) {
      ASSERT_TRUE(processOneBlock(engine)) << "allocation " << failing;
    } else {
      ASSERT_FALSE(processOneBlock(engine)) << "allocation " << failing;
    }
    ASSERT_TRUE(engine.requestLoad(good, 0)) << "after allocation " << failing;
    ASSERT_TRUE(processOneBlock(engine));
  }
  EXPECT_GT(failing, 10u) << "the walk saw the load's allocations";
  if (previousCache != nullptr) {
    ::setenv("XDG_CACHE_HOME", savedCache.c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

INSTANTIATE_TEST_SUITE_P(Loads, LoadFailureEveryAllocationFails,
                         ::testing::Values(LoadCase{"WavMono", false, false}, LoadCase{"WavConverted", false, true},
                                           LoadCase{"FlacConverted", true, true}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

void storeLe32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// A 4 GB file that is a header and a hole: 8-bit stereo declaring 4 GB of data.
std::string writeSparseGigabyteFile(const std::string& path) {
  unsigned char header[44] = {};
  std::memcpy(header, "RIFF", 4);
  storeLe32(header + 4, 0xFFFFFFF0u);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  storeLe32(header + 16, 16);
  header[20] = 1;  // PCM
  header[22] = 2;  // channels
  storeLe32(header + 24, 48000);
  storeLe32(header + 28, 96000);
  header[32] = 2;
  header[34] = 8;
  std::memcpy(header + 36, "data", 4);
  storeLe32(header + 40, 0xFFFFFFD0u);
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(descriptor, 0);
  EXPECT_EQ(::write(descriptor, header, sizeof header), static_cast<ssize_t>(sizeof header));
  EXPECT_EQ(::ftruncate(descriptor, off_t{0xFFFFFFF8}), 0);
  ::close(descriptor);
  return path;
}

TEST(LoadFailureHugeDeclaredSize, IsRefusedFromTheHeader) {
  enginetest::TempFolder folder;
  const std::string path = writeSparseGigabyteFile(folder.file("sparse.wav"));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  ASSERT_GE(status.st_size, off_t{0xFFFFFFF8});
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  const std::size_t largest = [&] {
    testsupport::AllocationProbe probe;
    EXPECT_FALSE(engine.requestLoad(path, 0));
    return probe.largestRequest();
  }();
  EXPECT_LT(largest, std::size_t{1} << 20) << "nothing the size of the samples is allocated";
  EXPECT_EQ(engine.lastLoadReason().rfind("too long", 0), 0u) << engine.lastLoadReason();
}

}  // namespace
