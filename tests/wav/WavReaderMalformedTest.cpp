// The reader on hand-made byte fixtures: broken headers, odd and lying chunk
// sizes, unsupported formats, and files that are not regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AllocationHooks.h"
#include "WavTestSupport.h"
#include "irLib/WavFile.h"

namespace {

using testsupport::AllocationProbe;
using wavtest::Bytes;
using wavtest::ScratchDirectory;
using wavtest::WavBytes;

struct MalformedCase {
  const char* name;
  Bytes bytes;
  bool accepted;
  std::size_t samples;  // when accepted
  std::int32_t channels;
};

const Bytes kFourPcm16 = {1, 0, 2, 0, 3, 0, 4, 0};

WavBytes pcm16Start() { return WavBytes().riffHeader().format(1, 2, 16); }

Bytes formatFields() {
  Bytes body = WavBytes().format(1, 2, 16).bytes();
  return Bytes(body.begin() + 8, body.end());
}

Bytes truncated(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

std::vector<MalformedCase> rejectedCases() {
  const Bytes data = WavBytes().paddedChunk("data", kFourPcm16).bytes();
  const Bytes riff = WavBytes().riffHeader().bytes();
  return {
      {"EmptyFile", {}, false, 0, 0},
      {"RiffHeaderCutShort", truncated(pcm16Start().raw(data).bytes(), 11), false, 0, 0},
      {"NotRiff", WavBytes().riffHeader("RIFX").format(1, 2, 16).raw(data).bytes(), false, 0, 0},
      {"NotWave", WavBytes().riffHeader("RIFF", "AVI ").format(1, 2, 16).raw(data).bytes(), false, 0, 0},
      {"HeaderOnly", riff, false, 0, 0},
      {"ChunkHeaderCutShort", WavBytes().riffHeader().raw({'f', 'm', 't', ' ', 16}).bytes(), false, 0, 0},
      {"FormatChunkOf14Bytes", WavBytes().riffHeader().chunk("fmt ", 14, truncated(formatFields(), 14)).raw(data).bytes(), false, 0, 0},
      {"FormatFieldsCutShort", WavBytes().riffHeader().chunk("fmt ", 16, truncated(formatFields(), 10)).bytes(), false, 0, 0},
      {"FormatSizeBeyondFile", WavBytes().riffHeader().format(1, 2, 16, {}, 0xFFFFFFFF).raw(data).bytes(), false, 0, 0},
      {"DataBeforeFormat", WavBytes().riffHeader().raw(data).format(1, 2, 16).bytes(), false, 0, 0},
      {"NoDataChunk", pcm16Start().paddedChunk("LIST", {1, 2, 3}).bytes(), false, 0, 0},
      {"NoFormatChunk", WavBytes().riffHeader().raw(data).bytes(), false, 0, 0},
      {"AdpcmTag", WavBytes().riffHeader().format(2, 2, 16).raw(data).bytes(), false, 0, 0},
      {"ExtensibleTag", WavBytes().riffHeader().format(0xFFFE, 2, 16, Bytes(24, 0)).raw(data).bytes(), false, 0, 0},
      {"TagZero", WavBytes().riffHeader().format(0, 2, 16).raw(data).bytes(), false, 0, 0},
      {"Bits12", WavBytes().riffHeader().format(1, 2, 12).raw(data).bytes(), false, 0, 0},
      {"Bits0", WavBytes().riffHeader().format(1, 2, 0).raw(data).bytes(), false, 0, 0},
      {"DoubleInteger", WavBytes().riffHeader().format(1, 2, 64).raw(data).bytes(), false, 0, 0},
      {"ZeroChannels", WavBytes().riffHeader().format(1, 0, 16).raw(data).bytes(), false, 0, 0},
      // With 32-bit arithmetic these sizes wrap the skip back onto the same header.
      {"SkipFFFFFFF8BeforeFormat", WavBytes().riffHeader().chunk("JUNK", 0xFFFFFFF8, {}).format(1, 2, 16).raw(data).bytes(), false, 0, 0},
      {"SkipFFFFFFFFBeforeFormat", WavBytes().riffHeader().chunk("JUNK", 0xFFFFFFFF, {}).format(1, 2, 16).raw(data).bytes(), false, 0, 0},
      {"SkipFFFFFFF8BeforeData", pcm16Start().chunk("LIST", 0xFFFFFFF8, {}).raw(data).bytes(), false, 0, 0},
      {"SkipFFFFFFFFBeforeData", pcm16Start().chunk("LIST", 0xFFFFFFFF, {}).raw(data).bytes(), false, 0, 0},
      {"SkipPastEndOfFile", pcm16Start().chunk("LIST", 100, Bytes(10, 0)).bytes(), false, 0, 0},
  };
}

std::vector<MalformedCase> acceptedCases() {
  return {
      {"Plain16Bit", pcm16Start().paddedChunk("data", kFourPcm16).bytes(), true, 4, 2},
      {"SevenDataBytes", pcm16Start().paddedChunk("data", Bytes(7, 1)).bytes(), true, 3, 2},
      {"DataShorterThanDeclared", pcm16Start().chunk("data", 16, Bytes(6, 1)).bytes(), true, 3, 2},
      {"DataEndsInsideASample", pcm16Start().chunk("data", 16, Bytes(7, 1)).bytes(), true, 4, 2},
      {"DeclaresFourGiB16Bit", pcm16Start().chunk("data", 0xFFFFFFFF, Bytes(64, 1)).bytes(), true, 32, 2},
      {"DeclaresFourGiB8Bit", WavBytes().riffHeader().format(1, 1, 8).chunk("data", 0xFFFFFFFE, Bytes(20, 1)).bytes(), true, 20, 1},
      {"DeclaresFourGiBFloat", WavBytes().riffHeader().format(3, 2, 32).chunk("data", 0xFFFFFFFC, Bytes(40, 1)).bytes(), true, 10, 2},
      {"OddChunkBetweenFormatAndData", pcm16Start().paddedChunk("junk", {9, 9, 9}).paddedChunk("data", kFourPcm16).bytes(), true, 4, 2},
      {"FloatFormatOf18Bytes", WavBytes().riffHeader().format(3, 2, 32, {0, 0}).paddedChunk("data", Bytes(16, 0)).bytes(), true, 4, 2},
      {"OddFormatChunkWithPad", WavBytes().riffHeader().format(1, 2, 16, {0x55}).raw({0xEE}).paddedChunk("data", kFourPcm16).bytes(), true, 4, 2},
      {"EmptyData", pcm16Start().paddedChunk("data", {}).bytes(), true, 0, 2},
      {"ChunkAfterDataIgnored", pcm16Start().paddedChunk("data", kFourPcm16).chunk("LIST", 0xFFFFFFFF, {}).bytes(), true, 4, 2},
      {"DoubleFloat", WavBytes().riffHeader().format(3, 2, 64).raw(WavBytes().paddedChunk("data", kFourPcm16).bytes()).bytes(), true, 1, 2},
      {"Channels65535", WavBytes().riffHeader().format(1, 65535, 16).paddedChunk("data", kFourPcm16).bytes(), true, 4, 65535},
  };
}

void PrintTo(const MalformedCase& fixture, std::ostream* os) { *os << fixture.name; }

class WavReaderMalformedReaderFixture : public testing::TestWithParam<MalformedCase> {};

// Besides the answer: a refused file leaves `out` alone, and no file makes
// the reader ask for more memory than the file's bytes could fill.
TEST_P(WavReaderMalformedReaderFixture, AnswersWithBoundedMemory) {
  const MalformedCase& fixture = GetParam();
  ScratchDirectory scratch;
  const std::string path = scratch.write("fixture.wav", fixture.bytes);
  IRLib::WavData out;
  out.samples = {42.0f};
  out.channels = 7;
  // Larger requests are refused at once rather than zero-filling gigabytes.
  const std::size_t bound = 4 * fixture.bytes.size() + 16;
  bool accepted = false;
  std::size_t largest = 0;
  {
    AllocationProbe probe(bound);
    accepted = IRLib::readWav(path.c_str(), out);
    largest = probe.largestRequest();
  }
  EXPECT_LE(largest, bound);
  ASSERT_EQ(accepted, fixture.accepted);
  if (accepted) {
    EXPECT_EQ(out.samples.size(), fixture.samples);
    EXPECT_EQ(out.channels, fixture.channels);
  } else {
    EXPECT_EQ(out.samples, std::vector<float>{42.0f});
    EXPECT_EQ(out.channels, 7);
  }
}

std::string caseName(const testing::TestParamInfo<MalformedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rejected, WavReaderMalformedReaderFixture, testing::ValuesIn(rejectedCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Accepted, WavReaderMalformedReaderFixture, testing::ValuesIn(acceptedCases()), caseName);

// The missing bytes of a sample the file cuts through read as zero.
TEST(WavReaderMalformedReaderShortData, SampleCutByEndOfFileKeepsItsLowByte) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("cut.wav", pcm16Start().chunk("data", 16, {0, 1, 0, 2, 0x40}).bytes());
  IRLib::WavData out;
  ASSERT_TRUE(IRLib::readWav(path.c_str(), out));
  ASSERT_EQ(out.samples.size(), 3u);
  EXPECT_FLOAT_EQ(out.samples[0], 256.0f / 32767.0f);
  EXPECT_FLOAT_EQ(out.samples[1], 512.0f / 32767.0f);
  EXPECT_FLOAT_EQ(out.samples[2], 64.0f / 32767.0f);
}

TEST(WavReaderMalformedReaderSkips, LargeChunkIsSkippedWithoutBeingLoaded) {
  const std::size_t junkBytes = 1 << 20;
  ScratchDirectory scratch;
  const std::string path =
      scratch.write("junk.wav", pcm16Start().paddedChunk("JUNK", Bytes(junkBytes, 7)).paddedChunk("data", kFourPcm16).bytes());
  IRLib::WavData out;
  AllocationProbe probe;
  ASSERT_TRUE(IRLib::readWav(path.c_str(), out));
  EXPECT_EQ(out.samples, (std::vector<float>{1.0f / 32767, 2.0f / 32767, 3.0f / 32767, 4.0f / 32767}));
  EXPECT_LT(probe.largestRequest(), junkBytes / 16);
}

TEST(WavReaderMalformedReaderMemory, FailedAllocationAnswersFalse) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("big.wav", pcm16Start().paddedChunk("data", Bytes(8192, 3)).bytes());
  IRLib::WavData out;
  {
    AllocationProbe refuseLarge(1024);
    EXPECT_FALSE(IRLib::readWav(path.c_str(), out));
  }
  EXPECT_TRUE(out.samples.empty());
  EXPECT_TRUE(IRLib::readWav(path.c_str(), out));
  EXPECT_EQ(out.samples.size(), 4096u);
}

// A FIFO without writer would block an ordinary open, and /dev/zero never
// ends: both must be refused at once.
TEST(WavReaderMalformedReaderFileKinds, OnlyRegularFilesAreRead) {
  ScratchDirectory scratch;
  const std::string fifo = scratch.file("pipe.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string directory = scratch.file("folder.wav");
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  for (const std::string& path : {fifo, directory, std::string("/dev/zero"), std::string("/dev/null"),
                                  scratch.file("missing.wav"), std::string("")}) {
    SCOPED_TRACE(path);
    IRLib::WavData out;
    EXPECT_FALSE(IRLib::readWav(path.c_str(), out));
  }
  IRLib::WavData out;
  EXPECT_FALSE(IRLib::readWav(nullptr, out));
}

}  // namespace
