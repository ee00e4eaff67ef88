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

// A time control of the response (Start, Length, fades) given in seconds:
// its parameter value is a fraction of the response's duration, known once
// the response's file is (resolveResponseTimes).
struct ResponseTimeSetting {
  int index;
  double seconds;  // infinite: all of it (Length)
};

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
  std::vector<ResponseTimeSetting> responseTimes;
  bool showHelp = false;
  bool showVersion = false;
};

// False with a message for a malformed command line.
bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error);
const char* renderUsage();

// Turns the response time settings into the chunk's shaping fields, from
// the duration of `responsePath` (a sound file). False with a message when
// there are such settings and the file cannot be read.
bool resolveResponseTimes(RenderOptions& options, const std::string& responsePath, std::string& error);

// "20ms", "0.5s" to seconds; "120Hz", "1.2kHz" to hertz ("off": 0); "110%"
// (or "110") to a ratio. False for anything else.
bool parseSeconds(const std::string& text, double& seconds);
bool parseHertz(const std::string& text, double& hertz);
bool parsePercent(const std::string& text, double& ratio);

}  // namespace quillmere
