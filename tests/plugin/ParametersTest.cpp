// The four levels: names, labels, display texts, storage and bad indices.
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "EffectFixture.h"


class ParametersTable : public EffectFixture,
                       public testing::WithParamInterface<std::pair<VstInt32, const char*>> {
 protected:
  std::string query(VstInt32 opcode, VstInt32 index) {
    char buffer[kVstMaxParamStrLen + 2];
    std::memset(buffer, '#', sizeof(buffer));
    dispatch(opcode, index, 0, buffer);
    EXPECT_EQ(buffer[kVstMaxParamStrLen + 1], '#');
    return buffer;
  }
};

TEST_P(ParametersTable, NameLabelAndDefaultDisplay) {
  const VstInt32 index = GetParam().first;
  EXPECT_EQ(query(effGetParamName, index), GetParam().second);
  EXPECT_EQ(query(effGetParamLabel, index), "dB");
  EXPECT_EQ(query(effGetParamDisplay, index), "0.000000");
  EXPECT_EQ(record->getParameter(record, index), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Levels, ParametersTable,
                         testing::Values(std::make_pair(0, "DryVol"), std::make_pair(1, "WetVol"),
                                         std::make_pair(2, "InVol"),
                                         std::make_pair(3, "OutVol")));

struct DisplayCase {
  float value;
  const char* display;
};

class ParametersDisplay : public ParametersTable {};

TEST_F(ParametersDisplay, ValuesAreStoredAsGivenAndShownInDecibels) {
  const float infinity = std::numeric_limits<float>::infinity();
  const DisplayCase cases[] = {{0.0f, "-oo"},       {0.5f, "-6.02059"}, {0.25f, "-12.0411"},
                               {1.0f, "0.000000"},  {2.0f, "6.020599"}, {-0.5f, "-oo"},
                               {infinity, "inf"},   {-infinity, "-oo"},
                               {std::nanf(""), "nan"}};
  for (const DisplayCase& displayCase : cases) {
    record->setParameter(record, 1, displayCase.value);
    const float stored = record->getParameter(record, 1);
    if (std::isnan(displayCase.value))
      EXPECT_TRUE(std::isnan(stored));
    else
      EXPECT_EQ(stored, displayCase.value);
    EXPECT_EQ(query(effGetParamDisplay, 1), displayCase.display) << displayCase.value;
  }
  EXPECT_TRUE(automation.empty()) << "host changes are not echoed back";
}

TEST_F(ParametersDisplay, IndicesOutsideTheTableTouchNothing) {
  const std::vector<char> before = chunkBytes();
  for (VstInt32 index : {-1, 14, 15, INT_MAX, INT_MIN}) {
    record->setParameter(record, index, 0.125f);
    EXPECT_EQ(record->getParameter(record, index), 0.0f);
    EXPECT_EQ(query(effGetParamName, index), "");
    EXPECT_EQ(query(effGetParamLabel, index), "");
    EXPECT_EQ(query(effGetParamDisplay, index), "");
  }
  EXPECT_EQ(chunkBytes(), before);
  EXPECT_TRUE(editorRequests.levels.empty()) << "nothing reaches the editor either";
}

// The editor hears each stored level as given: the slider shows what the
// host set, not the clamped audible level.
TEST_F(ParametersDisplay, EditorHearsStoredLevelsAsGiven) {
  record->setParameter(record, 1, 0.25f);
  record->setParameter(record, 3, 7.0f);
  const std::vector<std::pair<int, float>> posted = {{1, 0.25f}, {3, 7.0f}};
  EXPECT_EQ(editorRequests.levels, posted);
  EXPECT_EQ(editorRequests.refreshes, 0);
}

TEST_F(ParametersDisplay, AutomatedChangeIsStoredAndReported) {
  effect->setParameterAutomated(2, 0.3f);
  EXPECT_EQ(effect->getParameter(2), 0.3f);
  ASSERT_EQ(automation.size(), 1u);
  EXPECT_EQ(automation[0].index, 2);
  EXPECT_EQ(automation[0].value, 0.3f);
}

TEST_F(ParametersDisplay, ShapingControlsShowTheirUnitInTheText) {
  struct ShapingCase {
    VstInt32 index;
    const char* name;
    float value;
    const char* display;
  };
  // Without a response the time controls have nothing to be a part of.
  const ShapingCase cases[] = {
      {4, "PreDelay", 0.2f, "20 ms"},   {4, "PreDelay", 1.0f, "500 ms"}, {5, "Start", 0.5f, "0 ms"},
      {6, "Length", 1.0f, "all"},       {7, "FadeIn", 0.3f, "0 ms"},     {8, "FadeOut", 0.0f, "0 ms"},
      {9, "Stretch", 0.5f, "100 %"},    {9, "Stretch", 1.0f, "200 %"},  {10, "Reverse", 1.0f, "on"},
      {10, "Reverse", 0.2f, "off"},     {11, "LowCut", 0.0f, "off"},    {11, "LowCut", 1.0f, "1 kHz"},
      {12, "HighCut", 1.0f, "off"},     {12, "HighCut", 0.0f, "1 kHz"}, {13, "Width", 0.75f, "150 %"},
      {13, "Width", std::nanf(""), "100 %"}};
  for (const ShapingCase& shapingCase : cases) {
    SCOPED_TRACE(shapingCase.name);
    record->setParameter(record, shapingCase.index, shapingCase.value);
    EXPECT_EQ(query(effGetParamName, shapingCase.index), shapingCase.name);
    EXPECT_EQ(query(effGetParamLabel, shapingCase.index), "");
    EXPECT_EQ(query(effGetParamDisplay, shapingCase.index), shapingCase.display) << shapingCase.value;
  }
}
