// Command line of quillmere-render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/WavWriter.h"
#include "tools/host/QuillmereChunk.h"

namespace quillmere {

struct ParameterSetting {
  int index;
  float value;
};

enum class TailMode { None, Seconds, Auto };

struct RenderOptions {
  std::string pluginPath;
  std::string inputPath;
  std::string outputPath;
  int blockSize = 512;
  std::optional<std::uint32_t> randomBlockSeed;  // sizes uniform in 1..blockSize
  std::vector<ParameterSetting> parameters;
  std::string chunkIn;
  std::string chunkOut;
  bool compensate = false;
  bool progress = false;
  TailMode tailMode = TailMode::None;
  double tailSeconds = 0.0;
  std::optional<SampleFormat> sampleFormat;  // the output format's default when not given
  double outputGain = 1.0;                   // linear, applied to what is written
  std::string logPath;
  bool verbose = false;
  QuillmereChunkFields quillmereFields;
  bool showHelp = false;
  bool showVersion = false;
};

// False with a message for a malformed command line.
bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error);
const char* renderUsage();

}  // namespace quillmere
