// The response panel's texts and the editor's display rules without a
// display: level readouts, the state and details lines from an overview the
// engine code made from real samples, the chooser's preview of files sox
// wrote, and the folder neighbours Previous and Next step to.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ScratchFolder.h"
#include "TestSupport.h"
#include "editor/ControlDisplay.h"
#include "editor/ResponseDescription.h"
#include "editor/ResponseFolder.h"
#include "irLib/ResponseOverview.h"

namespace {

using namespace editor;
using IRLib::ResponseOverview;

TEST(ResponseDescriptionLevelText, ShowsDecibelsWithSilenceAsMinusInfinity) {
  EXPECT_EQ(levelText(1.0f), "0.0 dB");
  EXPECT_EQ(levelText(0.5f), "-6.0 dB");
  EXPECT_EQ(levelText(0.99f), "-0.1 dB");  // one arrow step below unity shows
  EXPECT_EQ(levelText(0.999f), "0.0 dB");  // never "-0.0 dB"
  EXPECT_EQ(levelText(0.1f), "-20.0 dB");
  EXPECT_EQ(levelText(0.0f), "-inf dB");
  EXPECT_EQ(levelText(-1.0f), "-inf dB");
  EXPECT_EQ(levelText(std::nanf("")), "-inf dB");
}

IRLib::SourceResponse burst(std::size_t channels, std::uint32_t rate, std::size_t frames, std::size_t from,
                            std::size_t to) {
  IRLib::SourceResponse source;
  source.sampleRate = rate;
  source.channels.assign(channels, std::vector<float>(frames, 0.0f));
  for (auto& channel : source.channels)
    for (std::size_t frame = from; frame < to; ++frame) channel[frame] = frame % 2 ? 0.5f : -0.25f;
  return source;
}

TEST(ResponseDescriptionOverview, PeaksFollowTheSamplesColumnByColumn) {
  const auto overview = ResponseOverview::measured("/irs/hall.wav", burst(2, 48000, 48000, 12000, 24000));
  ASSERT_EQ(overview->channels.size(), 2u);
  const IRLib::ChannelPeaks& left = overview->channels[0];
  ASSERT_EQ(left.highest.size(), ResponseOverview::kColumns);
  for (std::size_t column = 0; column < ResponseOverview::kColumns; ++column) {
    // Columns wholly inside the burst hold both extremes; those outside it none.
    const std::size_t first = column * 48000 / ResponseOverview::kColumns;
    const std::size_t last = (column + 1) * 48000 / ResponseOverview::kColumns;
    const bool inside = first >= 12000 && last <= 24000;
    const bool outside = last <= 12000 || first >= 24000;
    if (inside) {
      EXPECT_EQ(left.highest[column], 0.5f) << column;
      EXPECT_EQ(left.lowest[column], -0.25f) << column;
    }
    if (outside) {
      EXPECT_EQ(left.highest[column], 0.0f) << column;
    }
  }
  // A file shorter than the columns gets one column per frame.
  EXPECT_EQ(ResponseOverview::measured("a.wav", burst(1, 48000, 10, 0, 1))->channels[0].highest.size(), 10u);
}

struct DescriptionCase {
  std::size_t channels;
  std::uint32_t fileRate;
  std::uint32_t hostRate;
  std::string details;
};

class ResponseDescriptionDetails : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(ResponseDescriptionDetails, NameLengthRateAndLayout) {
  const DescriptionCase& c = GetParam();
  const auto overview =
      ResponseOverview::measured("/irs/hall.wav", burst(c.channels, c.fileRate, c.fileRate * 3 / 2, 0, 1));
  EXPECT_EQ(responseStateLine(overview.get()), "Loaded: hall.wav");
  EXPECT_EQ(responseDetails(overview.get(), c.hostRate), c.details);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResponseDescriptionDetails,
                         ::testing::Values(DescriptionCase{1, 48000, 48000, "1.50 s, 48000 Hz, mono"},
                                           DescriptionCase{2, 48000, 48000, "1.50 s, 48000 Hz, stereo"},
                                           DescriptionCase{4, 48000, 48000, "1.50 s, 48000 Hz, true stereo"},
                                           DescriptionCase{2, 44100, 48000,
                                                           "1.50 s, 48000 Hz (converted from 44100 Hz), stereo"},
                                           // Before the host gave a rate the file's own plays.
                                           DescriptionCase{2, 44100, 0, "1.50 s, 44100 Hz, stereo"}));

TEST(ResponseDescriptionStateLine, EveryStateHasItsLine) {
  EXPECT_EQ(responseStateLine(nullptr), "No impulse response loaded");
  EXPECT_EQ(responseStateLine(ResponseOverview::loading("/irs/hall.wav").get()), "Loading ...");
  EXPECT_EQ(responseDetails(ResponseOverview::loading("/irs/hall.wav").get(), 48000), "hall.wav");
  const auto failed = ResponseOverview::failed("/irs/surround.wav", "3 channels");
  EXPECT_EQ(responseStateLine(failed.get()), "Load failed: surround.wav: 3 channels");
  EXPECT_EQ(responseDetails(failed.get(), 48000), "");
}

TEST(ResponseDescriptionOverviewSlot, KeepsTheNewestOutcome) {
  IRLib::ResponseOverviewSlot slot;
  EXPECT_EQ(slot.current(), nullptr);
  slot.publishLoading("/irs/a.wav");
  EXPECT_EQ(slot.current()->state, ResponseOverview::State::loading);
  const IRLib::SourceResponse source = burst(1, 48000, 100, 0, 1);
  slot.publishOutcome("/irs/a.wav", &source, "");
  EXPECT_EQ(slot.current()->state, ResponseOverview::State::loaded);
  slot.publishOutcome("/irs/b.wav", nullptr, "file not found");
  EXPECT_EQ(slot.current()->state, ResponseOverview::State::failed);
  EXPECT_EQ(slot.current()->reason, "file not found");
}

void sox(const std::string& arguments) {
  const std::string command = "sox -D -n " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(ResponseDescriptionPreview, DescribesAFileFromItsHeader) {
  testsupport::ScratchFolder scratch;
  const std::string folder = scratch.path();
  sox("-r 44100 -c 4 -b 24 '" + folder + "/room.wav' synth 0.5 sine 440");
  sox("-r 96000 -c 1 '" + folder + "/plate.flac' synth 2 sine 440");
  sox("-r 48000 -c 3 -b 16 '" + folder + "/surround.wav' synth 0.01 sine 440");
  EXPECT_EQ(describeResponseFile(folder + "/room.wav"), "0.50 s, 44100 Hz, true stereo");
  EXPECT_EQ(describeResponseFile(folder + "/plate.flac"), "2.00 s, 96000 Hz, mono");
  EXPECT_EQ(describeResponseFile(folder + "/surround.wav"), "not loadable: 3 channels");
  EXPECT_EQ(describeResponseFile(folder + "/missing.wav").rfind("not loadable: ", 0), 0u);
}

TEST(ResponseDescriptionFolder, StepsThroughTheFolderResponsesInNameOrder) {
  testsupport::ScratchFolder scratch;
  const std::string folder = scratch.path();
  for (const char* name : {"b.wav", "a.flac", "c.WAV", "notes.txt", "d.mp3"})
    editortest::writeFile(folder + "/" + name, "x");
  ASSERT_EQ(::mkdir((folder + "/e.wav").c_str(), 0700), 0);  // a folder, not a response
  EXPECT_EQ(neighbourResponse(folder + "/b.wav", 1), folder + "/c.WAV");
  EXPECT_EQ(neighbourResponse(folder + "/b.wav", -1), folder + "/a.flac");
  EXPECT_EQ(neighbourResponse(folder + "/c.WAV", 1), "");  // the last one
  EXPECT_EQ(neighbourResponse(folder + "/a.flac", -1), "");
  // A file gone since it was loaded steps from where its name sorts.
  EXPECT_EQ(neighbourResponse(folder + "/b2.wav", 1), folder + "/c.WAV");
  EXPECT_EQ(neighbourResponse(folder + "/b2.wav", -1), folder + "/b.wav");
  EXPECT_EQ(neighbourResponse("", 1), "");
}

}  // namespace
