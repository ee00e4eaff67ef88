// The benchmark's run: options, the contenders per impulse-response length,
// the table. The engine enters through its flavour; everything else here is
// flavour-independent.
#pragma once

#include <functional>
#include <string>

#include "bench/ContenderRun.h"
#include "bench/RebuildTiming.h"
#include "bench/ZeroLatencyRows.h"

namespace bench {

struct EngineFlavour {
  std::string name;  // "host" or "cuda"
  // True when the flavour can run on this machine; `device` names the device
  // it will use, or why there is none.
  std::function<bool(std::string& device)> probe;
  ContenderFactory factory;        // the plug-in through its entry point
  ContenderFactory engineFactory;  // the engine linked in (for --trial)
  PluginFactory plugin;            // the plug-in at a host block size, for the rebuild timing
  ZeroLatencyContenders zeroLatency;
};

int runBenchmark(int argc, char** argv, const EngineFlavour& flavour);

}  // namespace bench
