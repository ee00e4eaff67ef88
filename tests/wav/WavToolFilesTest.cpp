// The reader on files written by real tools: sox and libsndfile, at every
// supported depth, with the extra chunks those tools write (fact, PEAK,
// LIST), an odd-sized chunk and their extensible format; and the containers
// only libsndfile reads (AIFF, W64, RF64, FLAC) through the engine's reader.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "WavTestSupport.h"
#include "irLib/ImpulseResponseFile.h"
#include "irLib/WavFile.h"

namespace {

using wavtest::Bytes;
using wavtest::ScratchDirectory;

constexpr int kChannels = 2;
constexpr std::size_t kFrames = 1000;
constexpr double kTwoPow23 = 8388608.0;

struct Depth {
  const char* name;
  int bits;
  const char* soxEncoding;
  int sndfileSubtype;
};

const Depth kDepths[] = {
    {"Unsigned8", 8, "unsigned-integer", SF_FORMAT_PCM_U8},
    {"Signed16", 16, "signed-integer", SF_FORMAT_PCM_16},
    {"Signed24", 24, "signed-integer", SF_FORMAT_PCM_24},
    {"Signed32", 32, "signed-integer", SF_FORMAT_PCM_32},
    {"Float32", 32, "floating-point", SF_FORMAT_FLOAT},
};

void PrintTo(const Depth& depth, std::ostream* os) { *os << depth.name; }

bool isFloat(const Depth& depth) { return depth.sndfileSubtype == SF_FORMAT_FLOAT; }

// Sample codes: the stored integer (unsigned for 8 bits), or n of n / 2^23
// for float, a value that survives sox's 32-bit integer pipeline exactly.
// Both ends of the range come first.
std::vector<std::int64_t> sampleCodes(const Depth& depth) {
  const int valueBits = isFloat(depth) ? 24 : depth.bits;
  const std::int64_t low = depth.bits == 8 ? 0 : -(std::int64_t{1} << (valueBits - 1));
  const std::int64_t high = depth.bits == 8 ? 255 : (std::int64_t{1} << (valueBits - 1)) - 1;
  std::vector<std::int64_t> codes = {low, high, depth.bits == 8 ? 128 : 0};
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  while (codes.size() < kFrames * kChannels) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    codes.push_back(low + static_cast<std::int64_t>((state >> 11) % static_cast<std::uint64_t>(high - low + 1)));
  }
  return codes;
}

double expectedValue(const Depth& depth, std::int64_t code) {
  if (isFloat(depth)) return static_cast<double>(code) / kTwoPow23;
  switch (depth.bits) {
    case 8: return (static_cast<double>(code) - 128.0) / 128.0;
    case 16: return static_cast<double>(code) / 32767.0;
    case 24: return static_cast<double>(code) / 8388608.0;
    default: return static_cast<double>(code) / 2147483648.0;
  }
}

Bytes rawBytes(const Depth& depth, const std::vector<std::int64_t>& codes) {
  Bytes raw;
  for (std::int64_t code : codes) {
    std::uint32_t word = static_cast<std::uint32_t>(code);
    if (isFloat(depth)) {
      const float value = static_cast<float>(static_cast<double>(code) / kTwoPow23);
      std::memcpy(&word, &value, sizeof word);
    }
    for (int i = 0; i < depth.bits / 8; ++i) raw.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  }
  return raw;
}

enum class Reader { Wav, AnyFormat };

void expectSamples(const std::string& path, const Depth& depth, const std::vector<std::int64_t>& codes,
                   Reader reader = Reader::Wav) {
  IRLib::WavData out;
  std::string reason;
  if (reader == Reader::Wav) {
    ASSERT_TRUE(IRLib::readWav(path.c_str(), out));
  } else {
    ASSERT_TRUE(IRLib::readImpulseResponseFile(path.c_str(), IRLib::SoundHeaderCheck(), out, reason)) << reason;
  }
  EXPECT_EQ(out.channels, kChannels);
  ASSERT_EQ(out.samples.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const double expected = expectedValue(depth, codes[i]);
    // 1/32767 is not a power of two: the only conversion that rounds.
    if (depth.bits == 16) {
      ASSERT_NEAR(out.samples[i], expected, 2e-7) << "sample " << i;
    } else {
      ASSERT_EQ(out.samples[i], static_cast<float>(expected)) << "sample " << i;
    }
  }
}

std::uint16_t formatTag(const std::string& path) { return wavtest::loadLe16(wavtest::readFileBytes(path), 20); }

// ---- sox ---------------------------------------------------------------

std::string soxFile(const ScratchDirectory& scratch, const Depth& depth, const char* type, const std::string& name) {
  const std::string raw = scratch.write(name + ".raw", rawBytes(depth, sampleCodes(depth)));
  const std::string wav = scratch.file(name + ".wav");
  const std::string command = std::string(QM_SOX_PATH) + " -D -t raw -e " + depth.soxEncoding + " -b " +
                              std::to_string(depth.bits) + " -c 2 -r 48000 '" + raw + "' -t " + type + " '" + wav + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
  return wav;
}

class WavToolFilesSoxFiles : public testing::TestWithParam<Depth> {};

TEST_P(WavToolFilesSoxFiles, PlainFormatReadsEverySample) {
  ScratchDirectory scratch;
  const std::string wav = soxFile(scratch, GetParam(), "wavpcm", "plain");
  expectSamples(wav, GetParam(), sampleCodes(GetParam()));
}

TEST_P(WavToolFilesSoxFiles, OddChunkBeforeDataIsSkipped) {
  ScratchDirectory scratch;
  const Bytes made = wavtest::readFileBytes(soxFile(scratch, GetParam(), "wavpcm", "made"));
  const std::string wav = scratch.write("odd.wav", wavtest::insertChunkBeforeData(made, "note", {'o', 'd', 'd', '!', '!'}));
  expectSamples(wav, GetParam(), sampleCodes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Depths, WavToolFilesSoxFiles, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& info) { return std::string(info.param.name); });

// sox's "wav" type writes the extensible header for integers above 16 bits.
class WavToolFilesSoxExtensibleFiles : public testing::TestWithParam<Depth> {};

TEST_P(WavToolFilesSoxExtensibleFiles, ReadEverySample) {
  ScratchDirectory scratch;
  const std::string wav = soxFile(scratch, GetParam(), "wav", "extensible");
  ASSERT_EQ(formatTag(wav), 0xFFFE);
  expectSamples(wav, GetParam(), sampleCodes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Depths, WavToolFilesSoxExtensibleFiles, testing::Values(kDepths[2], kDepths[3]),
                         [](const testing::TestParamInfo<Depth>& info) { return std::string(info.param.name); });

// ---- libsndfile --------------------------------------------------------

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

std::string sndfileFile(const ScratchDirectory& scratch, const Depth& depth, int container, bool withComment) {
  const std::string path = scratch.file(std::string(depth.name) + ".wav");
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = kChannels;
  info.format = container | depth.sndfileSubtype;
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) {
    ADD_FAILURE() << "sf_open: " << sf_strerror(nullptr);
    return path;
  }
  if (withComment) sf_set_string(file.get(), SF_STR_COMMENT, "impulse");
  const std::vector<std::int64_t> codes = sampleCodes(depth);
  if (isFloat(depth)) {
    std::vector<float> values;
    for (std::int64_t code : codes) values.push_back(static_cast<float>(expectedValue(depth, code)));
    sf_writef_float(file.get(), values.data(), kFrames);
  } else {
    // libsndfile takes ints at full 32-bit scale and keeps the top bits.
    const int shift = 32 - depth.bits;
    std::vector<int> values;
    for (std::int64_t code : codes) {
      const std::int64_t signedCode = depth.bits == 8 ? code - 128 : code;
      values.push_back(static_cast<int>(signedCode * (std::int64_t{1} << shift)));
    }
    sf_writef_int(file.get(), values.data(), kFrames);
  }
  return path;
}

class WavToolFilesSndfileFiles : public testing::TestWithParam<Depth> {};

TEST_P(WavToolFilesSndfileFiles, ReadsEverySample) {
  ScratchDirectory scratch;
  expectSamples(sndfileFile(scratch, GetParam(), SF_FORMAT_WAV, false), GetParam(), sampleCodes(GetParam()));
}

// The comment goes into a LIST chunk between the format and the data chunk.
TEST_P(WavToolFilesSndfileFiles, CommentChunkIsSkipped) {
  ScratchDirectory scratch;
  expectSamples(sndfileFile(scratch, GetParam(), SF_FORMAT_WAV, true), GetParam(), sampleCodes(GetParam()));
}

TEST_P(WavToolFilesSndfileFiles, ExtensibleFormatReadsEverySample) {
  ScratchDirectory scratch;
  const std::string wav = sndfileFile(scratch, GetParam(), SF_FORMAT_WAVEX, false);
  ASSERT_EQ(formatTag(wav), 0xFFFE);
  expectSamples(wav, GetParam(), sampleCodes(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Depths, WavToolFilesSndfileFiles, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& info) { return std::string(info.param.name); });

// Containers the WAV reader leaves to libsndfile give the same values by the
// same rules.
struct ContainerCase {
  const char* name;
  int container;
  Depth depth;
};

void PrintTo(const ContainerCase& sample, std::ostream* os) { *os << sample.name; }

const ContainerCase kContainers[] = {
    {"Aiff16", SF_FORMAT_AIFF, kDepths[1]},   {"Aiff24", SF_FORMAT_AIFF, kDepths[2]},
    {"Aiff32", SF_FORMAT_AIFF, kDepths[3]},   {"AiffFloat", SF_FORMAT_AIFF, kDepths[4]},
    {"W64Unsigned8", SF_FORMAT_W64, kDepths[0]}, {"W64Signed16", SF_FORMAT_W64, kDepths[1]},
    {"W64Float", SF_FORMAT_W64, kDepths[4]},  {"Rf64Signed24", SF_FORMAT_RF64, kDepths[2]},
    {"Flac16", SF_FORMAT_FLAC, kDepths[1]},   {"Flac24", SF_FORMAT_FLAC, kDepths[2]},
};

class WavToolFilesOtherContainers : public testing::TestWithParam<ContainerCase> {};

TEST_P(WavToolFilesOtherContainers, ReadEverySampleThroughLibsndfile) {
  ScratchDirectory scratch;
  const ContainerCase& sample = GetParam();
  const std::string path = sndfileFile(scratch, sample.depth, sample.container, false);
  IRLib::WavData wavOnly;
  ASSERT_FALSE(IRLib::readWav(path.c_str(), wavOnly)) << "the WAV reader leaves it to libsndfile";
  expectSamples(path, sample.depth, sampleCodes(sample.depth), Reader::AnyFormat);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavToolFilesOtherContainers, testing::ValuesIn(kContainers),
                         [](const testing::TestParamInfo<ContainerCase>& info) { return std::string(info.param.name); });

}  // namespace
