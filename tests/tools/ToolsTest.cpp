// quillmere-info and quillmere-render as processes, on our plug-in and on
// third-party VST 2 plug-ins from Debian.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"
#include "irLib/ShapingControls.h"

namespace {

const std::string kInfo = QUILLMERE_INFO_PATH;
const std::string kRender = QUILLMERE_RENDER_PATH;
const std::string kHost = QUILLMERE_HOST_PATH;
const std::string kQuillmere = QUILLMERE_PLUGIN_PATH;
const std::string kDragonfly = DRAGONFLY_PLUGIN_PATH;
const std::string kLsp = LSP_PLUGIN_PATH;

class Tools : public testing::Test {
 protected:
  ToolResult run(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    return runTool(arguments, scratch.path(), environment);
  }
  std::string file(const std::string& name) const { return scratch.file(name); }

  testsupport::ScratchFolder scratch;
};

// gtest names allow letters, digits and underscores only.
std::string caseName(const char* text) {
  std::string name;
  for (const char* c = text; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The value of the "Name:   value" line of quillmere-info's output.
std::string field(const std::string& text, const std::string& name) {
  const std::size_t start = text.find("\n" + name + ":");
  if (start == std::string::npos) return "(no " + name + ")";
  const std::size_t value = text.find_first_not_of(' ', start + name.size() + 2);
  return text.substr(value, text.find('\n', value) - value);
}

// The parameter line of index, blanks squeezed to one.
std::string parameterLine(const std::string& text, int index) {
  std::string squeezed;
  for (char c : text)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  const std::string start = "\n " + std::to_string(index) + " ";
  const std::size_t at = squeezed.find(start);
  if (at == std::string::npos) return "";
  return squeezed.substr(at + 2, squeezed.find('\n', at + 1) - at - 2);
}

void requirePlugin(const std::string& path, const char* package) {
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0)
      << "plug-in of Debian package " << package << " not found (" << path
      << "); scripts/install-deps.sh installs it";
}

}  // namespace

TEST_F(Tools, InfoShowsQuillmereProperties) {
  const ToolResult result = run({kInfo, kQuillmere});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::pair<const char*, const char*> fields[] = {
      {"Name", "Quillmere"},          {"Vendor", "Harrowgate"},
      {"Product", "Quillmere"},       {"Vendor version", "290"},
      {"Unique id", "Tbzk (0x54627a6b)"}, {"Category", "6 (room fx)"},
      {"VST version", "2400"},        {"Inputs", "2"},
      {"Outputs", "2"},               {"Programs", "1 (current: \"Default\")"},
      {"Latency", "8192 samples"},    {"Parameters", "14"}};
  for (const auto& [name, value] : fields) EXPECT_EQ(field(result.out, name), value) << result.out;
  EXPECT_TRUE(contains(field(result.out, "Flags"), "CanReplacing ProgramChunks"));
  const char* names[] = {"DryVol", "WetVol", "InVol", "OutVol"};
  for (int index = 0; index < 4; ++index)
    EXPECT_EQ(parameterLine(result.out, index), std::to_string(index) + " " + names[index] +
                                                    " label \"dB\" display \"0.000000\" value 1");
  // The shaping controls at their defaults: the unit in the text, no label.
  const std::pair<const char*, const char*> shaping[] = {
      {"PreDelay", "0 ms\" value 0"}, {"Start", "0 ms\" value 0"},   {"Length", "all\" value 1"},
      {"FadeIn", "0 ms\" value 0"},   {"FadeOut", "0 ms\" value 0"}, {"Stretch", "100 %\" value 0.5"},
      {"Reverse", "off\" value 0"},   {"LowCut", "off\" value 0"},   {"HighCut", "off\" value 1"},
      {"Width", "100 %\" value 0.5"}};
  for (int index = 4; index < 14; ++index)
    EXPECT_EQ(parameterLine(result.out, index), std::to_string(index) + " " + shaping[index - 4].first +
                                                    " label \"\" display \"" + shaping[index - 4].second);
  EXPECT_FALSE(contains(result.err, "Initializing plugin")) << "trace lines stay off the terminal";
  EXPECT_FALSE(contains(result.out, "Device Name")) << "the device printout stays off the report";
  std::size_t lines = 0;
  for (char c : result.out) lines += c == '\n';
  EXPECT_EQ(lines, 15u + 14u) << "the report and nothing else: " << result.out;

  const ToolResult logged = run({kInfo, "--log", file("info.log"), kQuillmere});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  EXPECT_EQ(logged.out, result.out);
  const std::string log = readWholeFile(file("info.log"));
  EXPECT_TRUE(contains(log, "Initializing plugin")) << log;
  EXPECT_TRUE(contains(log, "Device Name")) << log;
  const ToolResult verbose = run({kInfo, "-v", kQuillmere});
  EXPECT_EQ(verbose.out, result.out);
  EXPECT_TRUE(contains(verbose.err, "plug-in: MyVSTAudioEffect::MyVSTAudioEffect@")) << verbose.err;
}

struct ThirdParty {
  const std::string* path;
  const char* package;
  const char* name;
};

void PrintTo(const ThirdParty& plugin, std::ostream* out) { *out << plugin.name; }

// Under AddressSanitizer, leak checking stays off for processes that host
// third-party plug-ins: their own allocations are not ours to judge (the LSP
// plug-ins leave blocks of a library they unload themselves).
std::vector<std::string> thirdPartyEnvironment() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0"};
}

class ToolsThirdPartyPlugins : public Tools, public testing::WithParamInterface<ThirdParty> {};

TEST_P(ToolsThirdPartyPlugins, InfoAndRenderWork) {
  requirePlugin(*GetParam().path, GetParam().package);
  const ToolResult info = run({kInfo, *GetParam().path}, thirdPartyEnvironment());
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(field(info.out, "Name"), GetParam().name);
  EXPECT_EQ(field(info.out, "Inputs"), "2");
  EXPECT_EQ(field(info.out, "Outputs"), "2");
  EXPECT_NE(field(info.out, "Parameters"), "0");
  EXPECT_FALSE(parameterLine(info.out, 0).empty()) << info.out;

  const Sound click = stereoClick(44100, 22050, 0.9f);
  ASSERT_TRUE(writeSound(file("click.wav"), click, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const ToolResult render =
      run({kRender, "--random-blocks", "3", "-b", "600", *GetParam().path, file("click.wav"),
           file("out.wav")},
          thirdPartyEnvironment());
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const Sound out = readSound(file("out.wav"));
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.sampleRate, 44100);
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(out.frames(), click.frames());
  double energy = 0.0;
  for (float sample : out.interleaved) {
    ASSERT_TRUE(std::isfinite(sample));
    energy += static_cast<double>(sample) * sample;
  }
  EXPECT_GT(energy, 1e-6) << "the plug-in produced sound";
}

INSTANTIATE_TEST_SUITE_P(Debian, ToolsThirdPartyPlugins,
                         testing::Values(ThirdParty{&kDragonfly, "dragonfly-reverb-vst",
                                                    "Dragonfly Room Reverb"},
                                         ThirdParty{&kLsp, "lsp-plugins-vst",
                                                    "Delay Compensator Stereo"}),
                         [](const testing::TestParamInfo<ThirdParty>& info) {
                           return caseName(info.param.package);
                         });

TEST_F(Tools, DragonflyRendersAReverbTail) {
  requirePlugin(kDragonfly, "dragonfly-reverb-vst");
  const Sound click = stereoClick(48000, 48000, 1.0f);
  ASSERT_TRUE(writeSound(file("click.wav"), click, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const ToolResult render =
      run({kRender, kDragonfly, file("click.wav"), file("out.wav")}, thirdPartyEnvironment());
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.frames(), click.frames());
  double lateEnergy = 0.0;
  for (std::size_t i = 2 * 4800; i < out.interleaved.size(); ++i)
    lateEnergy += static_cast<double>(out.interleaved[i]) * out.interleaved[i];
  EXPECT_GT(lateEnergy, 1e-6) << "sound 100 ms after the click: the reverb ran";
}

class ToolsPassThrough : public Tools, public testing::WithParamInterface<std::vector<std::string>> {};

// No CUDA device in the CPU runtime's table, and no display for the
// no-device message box (its text goes to standard error instead).
const std::vector<std::string> kNoDevice = {"QUILLMERE_HOST_GPU=devices=0", "DISPLAY="};

TEST_F(Tools, WithoutDeviceTheEffectPlaysTheDelayedDryPathAndSaysSo) {
  const Sound input = noise(2, 44100, 5000);
  ASSERT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const ToolResult render = run({kRender, "--random-blocks", "5", "-b", "900", kQuillmere,
                                 file("in.wav"), file("out.wav")},
                                kNoDevice);
  ASSERT_EQ(render.exitCode, 0) << render.err;
  EXPECT_TRUE(contains(render.err, "NVidia CUDA capable")) << render.err;
  EXPECT_EQ(readSound(file("out.wav")).interleaved, delayedBy(input, kQuillmereLatency));
  const ToolResult info = run({kInfo, kQuillmere}, kNoDevice);
  EXPECT_EQ(field(info.out, "Latency"), "8192 samples") << "same properties without a device";
}

// Without a response the output is the input delayed by the latency.
TEST_P(ToolsPassThrough, OutputEqualsTheDelayedInputSampleForSample) {
  const Sound input = noise(2, 48000, 30011);
  ASSERT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::vector<std::string> arguments = {kRender};
  arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
  arguments.insert(arguments.end(), {kQuillmere, file("in.wav"), file("out.wav")});
  const ToolResult render = run(arguments);
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const Sound out = readSound(file("out.wav"));
  EXPECT_EQ(out.sampleRate, 48000);
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(out.interleaved.size(), input.interleaved.size());
  const std::vector<float> expected = delayedBy(input, kQuillmereLatency);
  EXPECT_EQ(std::memcmp(out.interleaved.data(), expected.data(), expected.size() * sizeof(float)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, ToolsPassThrough,
    testing::Values(std::vector<std::string>{"-b", "1"}, std::vector<std::string>{},
                    std::vector<std::string>{"--block", "4096"},
                    std::vector<std::string>{"--random-blocks", "7", "-b", "1500"},
                    std::vector<std::string>{"--random-blocks", "99", "--progress"}));

TEST_F(Tools, SoxMadePcmFilePassesThroughAsFloat) {
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 24 '" + file("chord.wav") +
                         "' synth 0.3 sine 440 sine 660 vol 0.5")
                            .c_str()),
            0);
  const ToolResult render = run({kRender, kQuillmere, file("chord.wav"), file("out.wav")});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const Sound input = readSound(file("chord.wav"));
  const Sound out = readSound(file("out.wav"));
  ASSERT_GT(input.frames(), kQuillmereLatency);
  EXPECT_EQ(out.interleaved, delayedBy(input, kQuillmereLatency));
}

TEST_F(Tools, CompensationDropsTheReportedLatency) {
  const Sound input = noise(2, 44100, 20000);
  ASSERT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const ToolResult render =
      run({kRender, "--compensate", "-b", "1000", kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.frames(), input.frames()) << "tail flushed to the input's length";
  // Without a response the dry path is delayed by the reported latency, so
  // dropping it gives the input back in place.
  EXPECT_EQ(out.interleaved, input.interleaved);
}

TEST_F(Tools, SettingsOptionsBuildQuillmereChunk) {
  const Sound input = noise(2, 44100, 100);
  ASSERT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(44100, 300, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::vector<std::string> fourDevices = {"QUILLMERE_HOST_GPU=devices=4"};
  const ToolResult render =
      run({kRender, "-v", "--wet", "0.25", "--ir", file("hall.wav"), "--device", "3", "-p", "0=0.5",
           "--chunk-out", file("saved.chunk"), kQuillmere, file("in.wav"), file("out.wav")},
          fourDevices);
  ASSERT_EQ(render.exitCode, 0) << render.err;
  const std::string chunk = readWholeFile(file("saved.chunk"));
  ASSERT_EQ(chunk.size(), 1044u);
  float levels[4];
  std::memcpy(levels, chunk.data(), sizeof(levels));
  EXPECT_EQ(levels[0], 0.5f) << "--param applies after the chunk";
  EXPECT_EQ(levels[1], 0.25f);
  EXPECT_EQ(levels[2], 1.0f);
  EXPECT_STREQ(chunk.data() + 16, file("hall.wav").c_str());
  std::int32_t device;
  std::memcpy(&device, chunk.data() + 1040, sizeof(device));
  EXPECT_EQ(device, 3);
  EXPECT_TRUE(contains(render.err, "automation: parameter 1 = 0.25")) << render.err;

  const ToolResult again = run({kRender, "--chunk-in", file("saved.chunk"), "--chunk-out",
                                file("again.chunk"), "--log", file("again.log"), kQuillmere, file("in.wav"),
                                file("out.wav")},
                               fourDevices);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readWholeFile(file("again.chunk")), chunk);
  EXPECT_TRUE(contains(readWholeFile(file("again.log")), "Restoring plugin settings"));
  EXPECT_FALSE(contains(again.err, "automation:")) << "automation shows with -v only";
  EXPECT_FALSE(contains(again.err, "Restoring plugin settings")) << "trace lines stay off the terminal";
}

TEST_F(Tools, ShapingOptionsTakeEachControlByNameAndUnit) {
  const ToolResult help = run({kRender, "--help"});
  ASSERT_EQ(help.exitCode, 0);
  for (const char* option : {"--pre-delay TIME", "--start TIME", "--length TIME|all", "--fade-in TIME",
                             "--fade-out TIME", "--stretch PERCENT", "--reverse", "--low-cut FREQ|off",
                             "--high-cut FREQ|off", "--width PERCENT"})
    EXPECT_TRUE(contains(help.out + help.err, option)) << option;

  // A one-second response at 44.1 kHz: its times are fractions of a second.
  ASSERT_TRUE(writeSound(file("in.wav"), noise(2, 44100, 100), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(44100, 44100, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const ToolResult render =
      run({kRender, "--ir", file("hall.wav"), "--pre-delay", "20ms", "--start", "250ms", "--length", "0.5s",
           "--fade-in", "4ms", "--fade-out", "all", "--stretch", "110%", "--reverse", "--low-cut", "120Hz",
           "--high-cut", "1.2kHz", "--width", "150", "--chunk-out", file("shaped.chunk"), kQuillmere,
           file("in.wav"), file("out.wav")},
          {"QUILLMERE_HOST_GPU=devices=1"});
  EXPECT_EQ(render.exitCode, 1) << "--fade-out takes no 'all'";
  EXPECT_TRUE(contains(render.err, "--fade-out")) << render.err;

  const ToolResult shaped =
      run({kRender, "--ir", file("hall.wav"), "--pre-delay", "20ms", "--start", "250ms", "--length", "0.5s",
           "--fade-in", "4ms", "--fade-out", "1s", "--stretch", "110%", "--reverse", "--low-cut", "120Hz",
           "--high-cut", "1.2kHz", "--width", "150", "--chunk-out", file("shaped.chunk"), kQuillmere,
           file("in.wav"), file("out.wav")},
          {"QUILLMERE_HOST_GPU=devices=1"});
  ASSERT_EQ(shaped.exitCode, 0) << shaped.err;
  const std::string chunk = readWholeFile(file("shaped.chunk"));
  ASSERT_EQ(chunk.size(), 1044u + 60u) << "the extension's version 2";
  float controls[10];
  std::memcpy(controls, chunk.data() + 1044 + 16, sizeof controls);
  const float expected[10] = {
      static_cast<float>(IRLib::preDelayValue(0.02)),    static_cast<float>(IRLib::responseTimeValue(0.25, 1.0)),
      static_cast<float>(IRLib::lengthValue(0.5, 1.0)),  static_cast<float>(IRLib::responseTimeValue(0.004, 1.0)),
      1.0f,                                              static_cast<float>(IRLib::stretchValue(1.1)),
      1.0f,                                              static_cast<float>(IRLib::lowCutValue(120.0)),
      static_cast<float>(IRLib::highCutValue(1200.0)),   static_cast<float>(IRLib::widthValue(1.5))};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(controls[i], expected[i]) << "control " << i + 4;
  EXPECT_NEAR(IRLib::stretchRatio(controls[5]), 1.1, 1e-12) << "the knob's step lands on 110 %";

  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--pre-delay", "20"}, {"--pre-delay", "600ms"}, {"--low-cut", "10Hz"},
        {"--high-cut", "2kHz5"}, {"--stretch", "300%"}, {"--width", "-5%"}, {"--start", "1ms"}}) {
    std::vector<std::string> arguments = {kRender};
    arguments.insert(arguments.end(), wrong.begin(), wrong.end());
    arguments.insert(arguments.end(), {kQuillmere, file("in.wav"), file("o.wav")});
    const ToolResult refused = run(arguments);
    EXPECT_NE(refused.exitCode, 0) << wrong[0] << " " << wrong[1];
    EXPECT_TRUE(contains(refused.err, wrong[0])) << refused.err;
  }
}

struct FailureCase {
  const char* what;
  std::vector<std::string> arguments;  // "@" stands for the scratch folder
  int exitCode;
  std::string message;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.what; }

class ToolsFailures : public Tools, public testing::WithParamInterface<FailureCase> {};

TEST_P(ToolsFailures, GiveAClearMessageAndStatus) {
  std::ofstream(file("text.so")) << "not a library\n";
  std::ofstream(file("bad.wav")) << "RIFF junk";
  ASSERT_TRUE(writeSound(file("in.wav"), noise(2, 44100, 10), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  std::vector<std::string> arguments;
  for (std::string argument : GetParam().arguments) {
    if (!argument.empty() && argument[0] == '@') argument = scratch.path() + argument.substr(1);
    arguments.push_back(argument);
  }
  // No JACK server: a check that comes before playing shows in its status.
  std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=quillmere-test-none-" + std::to_string(getpid()),
                                          "DISPLAY="};
  const bool hostsThirdParty =
      std::find_if(arguments.begin(), arguments.end(),
                   [](const std::string& argument) { return argument == kDragonfly || argument == kLsp; }) !=
      arguments.end();
  if (hostsThirdParty) environment.push_back(thirdPartyEnvironment().front());
  const ToolResult result = run(arguments, environment);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().message)) << result.err;
  if (result.exitCode == 1) {
    EXPECT_FALSE(contains(result.err, "usage:")) << "the one error, not the whole help: " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

const FailureCase kFailureCases[] = {
        FailureCase{"info usage", {kInfo}, 1, "quillmere-info: expected PLUGIN.so (see quillmere-info --help)"},
        FailureCase{"info bad option", {kInfo, "--bogus", kQuillmere}, 1, "unknown option: --bogus (see"},
        FailureCase{"info text file", {kInfo, "@/text.so"}, 2, "as a library: "},
        FailureCase{"info missing file", {kInfo, "@/none.so"}, 2, "cannot load"},
        FailureCase{"info no entry", {kInfo, NO_ENTRY_PLUGIN_PATH}, 2, "no VSTPluginMain or main"},
        FailureCase{"info null effect", {kInfo, NULL_EFFECT_PLUGIN_PATH}, 2, "returned no effect"},
        FailureCase{"info bad magic", {kInfo, BAD_MAGIC_PLUGIN_PATH}, 2, "magic number"},
        FailureCase{"render usage", {kRender, kQuillmere}, 1, "expected PLUGIN.so in.wav out.wav"},
        FailureCase{"render bad option", {kRender, "--bogus", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "unknown or incomplete option: --bogus (see quillmere-render --help)"},
        FailureCase{"render wet above one", {kRender, "--wet", "2", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "--wet: level must be 0 to 1, or -inf dB to 0 dB: 2"},
        FailureCase{"render dry above 0 dB", {kRender, "--dry", "+3dB", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "--dry: level must be 0 to 1, or -inf dB to 0 dB: +3dB"},
        FailureCase{"render negative out", {kRender, "--out", "-0.5", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "--out: level must be 0 to 1"},
        FailureCase{"render level not a number", {kRender, "--in", "loud", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "--in: level must be 0 to 1"},
        FailureCase{"render param above one", {kRender, "-p", "1=1.5", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "VALUE 0 to 1: 1=1.5"},
        FailureCase{"render output gain", {kRender, "--output-gain", "60dB", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "output-gain must be -120 dB to +40 dB: 60dB"},
        FailureCase{"render extra argument", {kRender, kQuillmere, "@/in.wav", "@/o.wav", "@/x.wav"},
                    1, "nothing after them"},
        FailureCase{"render ir for another plug-in",
                    {kRender, "--ir", "@/in.wav", kDragonfly, "@/in.wav", "@/o.wav"}, 1,
                    "set Quillmere's own settings; '" + kDragonfly + "' is \"Dragonfly Room Reverb\""},
        FailureCase{"render wet for another plug-in",
                    {kRender, "--wet", "0.5", kLsp, "@/in.wav", "@/o.wav"}, 1, "is \"Delay Compensator Stereo\""},
        FailureCase{"host bad option", {kHost, "--bogus"}, 1,
                    "quillmere-host: unknown or incomplete option: --bogus (see quillmere-host --help)"},
        FailureCase{"host bad seconds", {kHost, "--seconds", "soon"}, 1, "--seconds must be a number"},
        FailureCase{"host two inputs", {kHost, "@/in.wav", "@/in.wav"}, 1, "one input file at most"},
        FailureCase{"host unwritable output",
                    {kHost, "--plugin", kQuillmere, "--output", "@/no/such/dir/take.wav", "@/in.wav"}, 4,
                    "quillmere-host: cannot write '"},
        FailureCase{"host output in a folder's place",
                    {kHost, "--plugin", kQuillmere, "--output", "@", "@/in.wav"}, 1,
                    "the output's name must end in"},
        FailureCase{"host ir for another plug-in",
                    {kHost, "--plugin", kDragonfly, "--ir", "@/in.wav", "--seconds", "1"}, 1,
                    "--ir sets Quillmere's impulse response"},
        FailureCase{"render bad block", {kRender, "-b", "0", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "block size"},
        FailureCase{"render bad param", {kRender, "-p", "14=1", kQuillmere, "@/in.wav", "@/o.wav"},
                    1, "parameter 14 out of range"},
        FailureCase{"render unreadable wav", {kRender, kQuillmere, "@/bad.wav", "@/o.wav"}, 3,
                    "cannot read"},
        FailureCase{"render not a plugin", {kRender, "@/text.so", "@/in.wav", "@/o.wav"}, 2,
                    "cannot load"},
        FailureCase{"render missing chunk",
                    {kRender, "--chunk-in", "@/none.chunk", kQuillmere, "@/in.wav", "@/o.wav"}, 3,
                    "cannot read chunk file"},
        FailureCase{"render unwritable output",
                    {kRender, kQuillmere, "@/in.wav", "@/no/such/dir/o.wav"}, 4,
                    "cannot write"}};

INSTANTIATE_TEST_SUITE_P(Cases, ToolsFailures, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return caseName(info.param.what);
                         });
