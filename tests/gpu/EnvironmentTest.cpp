// QUILLMERE_HOST_GPU, read once at start-up: the probe program runs under
// each setting and prints what the layer sees.
#include <cstdio>

#include "GpuTestSupport.h"

namespace gputest {
namespace {

std::string runProbe(const std::string& setting, bool set = true) {
  const std::string command = (set ? "QUILLMERE_HOST_GPU='" + setting + "' " : std::string("env -u QUILLMERE_HOST_GPU ")) +
                              GPU_DEVICE_PROBE + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  if (status != 0) output += "exit status " + std::to_string(status) + "\n";
  return output;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

struct SettingCase {
  const char* name;
  const char* setting;
  std::vector<std::string> expected;  // parts of the probe's output
};

class EnvironmentTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(EnvironmentTest, ShapesTheDeviceTable) {
  const std::string output = runProbe(GetParam().setting);
  for (const std::string& part : GetParam().expected) EXPECT_TRUE(contains(output, part)) << part << "\n" << output;
  EXPECT_FALSE(contains(output, "exit status")) << output;
}

const std::string kCountFailure = "CudaLib::Device::getDeviceCount@";

INSTANTIATE_TEST_SUITE_P(
    Settings, EnvironmentTest,
    ::testing::Values(
        SettingCase{"TwoDevices", "devices=2", {"count 1 2\n", "device 1 name=", "launch=4x1024"}},
        SettingCase{"Overrides",
                    "devices=3; 1.name=Small GPU;1.memory=6G;1.maxThreadsPerBlock=512;1.maxThreadsDim0=512;2.cc=1.3",
                    {"count 1 3\n", "device 1 name=Small GPU|cc=8.6|threads=512|dim0=512|memory=6442450944|emulation=0|launch=8x512",
                     "device 2 name=", "|cc=1.3|"}},
        SettingCase{"Emulation", "emulation",
                    {"count 1 1\n", "device 0 name=Device Emulation (CPU)|cc=9999.9999|", "emulation=1"}},
        SettingCase{"EmulatedSecondDevice", "devices=2;1.emulation", {"device 0 name=", "|emulation=0|", "device 1 name=", "cc=9999.9999|threads=1024"}},
        SettingCase{"MissingDriver", "fail",
                    {"count 0 -1\n", kCountFailure + "", ": CUDA Error, code 35: CUDA driver version is insufficient for CUDA runtime version"}},
        SettingCase{"ChosenFailure", "fail=100", {"count 0 -1\n", ": CUDA Error, code 100: no CUDA-capable device is detected"}},
        SettingCase{"NoDevice", "devices=0", {"count 0 -1\n", "code 100: no CUDA-capable device is detected"}},
        SettingCase{"UnreadableItems", "0.maxThreadsPerBlock=768;bogus;5.name=x",
                    {"ignored item '0.maxThreadsPerBlock=768'", "ignored item 'bogus'", "ignored item '5.name=x'",
                     "count 1 1\n", "threads=1024"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvironmentDefault, OneDeviceNamedAfterTheProcessor) {
  const std::string output = runProbe("", false);
  EXPECT_TRUE(contains(output, "count 1 1\n")) << output;
  EXPECT_TRUE(contains(output, "|cc=8.6|threads=1024|dim0=1024|")) << output;
}

}  // namespace
}  // namespace gputest
