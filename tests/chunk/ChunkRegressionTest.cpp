// Settings chunks of every size and content, paths at and past the field's
// limit, and saves while automation runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "TraceCapture.h"
#include "diagnostics/Trace.h"
#include "irLib/WavFile.h"
#include "tests/regression/RegressionSupport.h"

namespace regression {
namespace {

using ChunkRegression = EffectSession;

float levelAt(const std::vector<char>& chunk, std::size_t index) {
  float value;
  std::memcpy(&value, chunk.data() + 4 * index, sizeof(value));
  return value;
}

std::vector<char> savedChunk(AEffect* record) {
  void* data = nullptr;
  const VstIntPtr size = record->dispatcher(record, effGetChunk, 0, 0, &data, 0.0f);
  const char* bytes = static_cast<const char*>(data);
  return std::vector<char>(bytes, bytes + size);
}

// Every size from 0 to 1045, each block a garbage path (bytes 1..255, never
// a zero, not UTF-8) after levels that are plain numbers: sizes up to 1044
// are restored (the path read within its field, the load failing at once),
// 1045 is refused, and nothing is read past the block.
TEST_F(ChunkRegression, EverySizeUpTo1045WithGarbagePaths) {
  const float levels[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (std::size_t size = 0; size <= 1045; ++size) {
    std::vector<char> block(size);
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>(1 + (i * 37) % 255);
    if (size > 0) std::memcpy(block.data(), levels, std::min<std::size_t>(size, sizeof(levels)));
    // Exactly sized: AddressSanitizer sees any read beyond the block.
    std::vector<char> exact(block);
    const VstIntPtr answer = dispatch(effSetChunk, 0, static_cast<VstIntPtr>(size), size ? exact.data() : nullptr);
    ASSERT_EQ(answer, size <= 1044 ? static_cast<VstIntPtr>(size) : 0) << size;
    if (size >= 16 && size <= 1044) {
      const std::vector<char> saved = savedChunk(record);
      for (std::size_t index = 0; index < 4; ++index) ASSERT_EQ(levelAt(saved, index), levels[index]) << size;
      ASSERT_EQ(std::memcmp(saved.data() + 16, block.data() + 16, std::min<std::size_t>(size, 1040) - 16), 0) << size;
    }
  }
  EXPECT_EQ(effect->getImpulseResponsePath().size(), 1024u) << "the last restored field has no zero";
}

// Found by the sanitizer runs: getChunk handed out the live record, which
// the host copies with a plain memcpy while automation stores levels on
// another thread (a data race under ThreadSanitizer). It now hands out a
// snapshot; each level in it is one whole value the automation set.
TEST_F(ChunkRegression, SaveWhileAutomationRunsCopiesWholeLevels) {
  std::atomic<bool> stop{false};
  std::thread automation([&] {
    for (int step = 0; !stop.load(); ++step)
      record->setParameter(record, step % 4, (step % 2) ? 0.25f : 0.75f);
  });
  for (int save = 0; save < 2000; ++save) {
    const std::vector<char> saved = savedChunk(record);
    for (std::size_t index = 0; index < 4; ++index) {
      const float level = levelAt(saved, index);
      ASSERT_TRUE(level == 1.0f || level == 0.25f || level == 0.75f) << level;
    }
  }
  stop.store(true);
  automation.join();
}

// A path that fills the field (1023 bytes) loads and is recorded whole; a
// longer one, from the editor, the host or a chunk's field without a zero,
// is refused before any load, so what loads is always what a saved project
// names; a name that is not UTF-8 is taken byte for byte.
TEST_F(ChunkRegression, PathsAtAndBeyondTheFieldAndNotUtf8) {
  std::string folder = scratch.path();
  while (folder.size() < 1023 - 20) {
    folder += "/" + std::string(std::min<std::size_t>(200, 1023 - 20 - folder.size() - 1), 'd');
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder.size();
  }
  const std::string full = folder + "/" + std::string(1023 - folder.size() - 1, 'r');
  ASSERT_EQ(full.size(), 1023u);
  writeStereoResponse(full, 100);
  EXPECT_EQ(restore(chunkWithPath(full)), kSettingsSize);
  EXPECT_EQ(effect->getImpulseResponsePath(), full);
  EXPECT_TRUE(effect->loadImpulseResponse(full.c_str(), 0));
  EXPECT_EQ(effect->getImpulseResponsePath(), full);

  // Longer than the field: refused before any load, also when the first
  // 1023 bytes name a file (cut, it would load and be saved instead).
  const std::string other = scratch.file("other.wav");
  writeStereoResponse(other, 100);
  ASSERT_TRUE(effect->loadImpulseResponse(other.c_str(), 0));
  {
    testsupport::TraceCapture trace;
    for (const std::string& longer : {full + "x", full + std::string(5000, 'x'),
                                      folder + "/" + std::string(1100 - folder.size() - 1, 'q')}) {
      EXPECT_FALSE(effect->loadImpulseResponse(longer.c_str(), 0)) << longer.size();
      EXPECT_EQ(effect->getImpulseResponsePath(), other) << "a refused path records nothing";
    }
    for (const std::string& message : trace.messages())
      EXPECT_EQ(message.find("Attempting to load"), std::string::npos) << "no load may start: " << message;
  }
  // A chunk's field without a zero byte names no file: whose first 1023
  // bytes name one, it is not loaded either. The record keeps the bytes.
  {
    testsupport::TraceCapture trace;
    const std::vector<char> unterminated = chunkWithPath(full + "x");
    EXPECT_EQ(restore(unterminated), kSettingsSize);
    EXPECT_EQ(effect->getImpulseResponsePath(), full + "x");
    const std::vector<char> saved = savedChunk(record);
    EXPECT_EQ(std::vector<char>(saved.begin() + 16, saved.begin() + 1040),
              std::vector<char>(unterminated.begin() + 16, unterminated.begin() + 1040));
    for (const std::string& message : trace.messages())
      EXPECT_EQ(message.find("Attempting to load"), std::string::npos) << "no load may start: " << message;
  }
  ASSERT_TRUE(effect->loadImpulseResponse(full.c_str(), 0));

  EXPECT_FALSE(effect->loadImpulseResponse("", 0));
  EXPECT_EQ(effect->getImpulseResponsePath(), full);

  const std::string foreign = scratch.file("\xff\xfe\x80 caf\xe9 \xc3\x28.wav");
  writeStereoResponse(foreign, 100);
  EXPECT_EQ(restore(chunkWithPath(foreign)), kSettingsSize);
  EXPECT_EQ(effect->getImpulseResponsePath(), foreign);
  EXPECT_TRUE(effect->isDeviceUsable());
}

// A line feed or terminal control bytes in a path neither split a trace
// line nor reach the host's terminal raw: each line is one line, the bytes
// written escaped; bytes from 0x80 on stay as they are.
TEST_F(ChunkRegression, ControlBytesInPathsAreEscapedInTraceLines) {
  const std::string forged = "x'\nMyVSTAudioEffect::forged@1: Load completed\x1b[2J\x07\r\t\x7f\xe9";
  const std::string path = scratch.file(forged + ".wav");
  writeStereoResponse(path, 100);
  testsupport::TraceCapture trace;
  EXPECT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
  EXPECT_FALSE(effect->loadImpulseResponse((path + ".missing").c_str(), 0));
  bool named = false;
  for (const std::string& line : trace.rawLines()) {
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const auto byte = static_cast<unsigned char>(line[i]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "raw control byte " << int(byte) << " in " << line;
    }
    if (line.find("x'\\nMyVSTAudioEffect::forged@1: Load completed\\x1b[2J\\x07\\r\\t\\x7f\xe9") !=
        std::string::npos)
      named = true;
  }
  EXPECT_TRUE(named) << "the path appears escaped in the load's trace line";
  EXPECT_EQ(diagnostics::escapedTraceText(std::string("a\0b\x1f", 4)), "a\\x00b\\x1f");
}

std::vector<std::vector<char>> corpusFiles(const std::string& folder) {
  std::vector<std::vector<char>> files;
  DIR* directory = opendir(folder.c_str());
  if (!directory) return files;
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream file(folder + "/" + entry->d_name, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  closedir(directory);
  return files;
}

// The fuzzers' stored inputs (and the crashes they found, kept there) stay
// tests in every build, also without clang: each chunk input is restored and
// each WAV input read.
TEST_F(ChunkRegression, FuzzCorpusInputsAreHandled) {
  const std::vector<std::vector<char>> chunks = corpusFiles(std::string(QUILLMERE_FUZZ_CORPUS) + "/chunk");
  ASSERT_FALSE(chunks.empty());
  for (const std::vector<char>& input : chunks) {
    std::vector<char> exact(input);
    const VstIntPtr answer = dispatch(effSetChunk, 0, static_cast<VstIntPtr>(exact.size()), exact.empty() ? nullptr : exact.data());
    EXPECT_EQ(answer, exact.size() <= 1044 ? static_cast<VstIntPtr>(exact.size()) : 0);
  }
  const std::vector<std::vector<char>> waves = corpusFiles(std::string(QUILLMERE_FUZZ_CORPUS) + "/wav");
  ASSERT_FALSE(waves.empty());
  for (const std::vector<char>& input : waves) {
    const std::string path = scratch.file("input.wav");
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    IRLib::WavData data;
    if (IRLib::readWav(path.c_str(), data) && data.channels == 2) IRLib::deinterleave(data);
  }
}

}  // namespace
}  // namespace regression
