// The own file chooser's behaviour without a display: the wheel stays within
// the list, hidden entries come with the toggle, the path field completes
// and opens what it names, the keys move the selection, and the next chooser
// of the session starts where the last one ended.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestSupport.h"
#include "platform/x11/FileChooserModel.h"

namespace {

using namespace editortest;

constexpr int kRows = 10;

class FileChooserModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.path();
    qmui::FileChooserModel::sessionFolder().clear();
  }
  void makeFolder(const std::string& name) { ASSERT_EQ(mkdir((folder + "/" + name).c_str(), 0755), 0); }
  qmui::FileChooserModel startedIn(const std::string& start) {
    qmui::FileChooserModel model({"*.wav"}, kRows);
    model.start(start);
    return model;
  }
  testsupport::ScratchFolder scratch;
  std::string folder;
};

TEST_F(FileChooserModelTest, WheelScrollsOnlyWithinTheList) {
  for (int i = 0; i < 30; ++i) writeFile(folder + "/take" + std::to_string(100 + i) + ".wav", "");
  qmui::FileChooserModel model = startedIn(folder);
  ASSERT_EQ(model.entries().size(), 31u);  // "../" and the files
  model.scroll(3);
  EXPECT_EQ(model.firstVisible(), 3);
  model.scroll(1000);
  EXPECT_EQ(model.firstVisible(), 31 - kRows);  // the last row sits at the bottom
  model.scroll(-1000);
  EXPECT_EQ(model.firstVisible(), 0);

  makeFolder("few");
  qmui::FileChooserModel::sessionFolder().clear();
  qmui::FileChooserModel few = startedIn(folder + "/few");
  few.scroll(3);
  EXPECT_EQ(few.firstVisible(), 0);  // a list shorter than the window never scrolls
}

TEST_F(FileChooserModelTest, HiddenEntriesComeWithTheToggleAndTheFieldStays) {
  makeFolder(".config");
  writeFile(folder + "/.secret.wav", "");
  writeFile(folder + "/open.wav", "");
  qmui::FileChooserModel model = startedIn(folder);
  EXPECT_EQ(model.entries(), (std::vector<std::string>{"../", "open.wav"}));
  model.type("draft");
  model.toggleHidden();
  EXPECT_TRUE(model.showsHidden());
  EXPECT_EQ(model.entries(), (std::vector<std::string>{"../", ".config/", ".secret.wav", "open.wav"}));
  EXPECT_EQ(model.field(), folder + "/draft");
  model.toggleHidden();
  EXPECT_EQ(model.entries().size(), 2u);
}

struct CompletionCase {
  const char* name;
  const char* typed;     // after the folder's own path and '/'
  const char* expected;  // the field afterwards, likewise
  bool problem;
};

class FileChooserModelPathCompletion : public FileChooserModelTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(FileChooserModelPathCompletion, CompletesAsFarAsTheEntriesAgree) {
  makeFolder("takes");
  makeFolder("takes/hall");
  makeFolder("takes/hallway");
  writeFile(folder + "/takes/room.wav", "");
  writeFile(folder + "/takes/roof.wav", "");
  writeFile(folder + "/takes/rooftop.txt", "");  // not a wave file: never offered
  writeFile(folder + "/takes/.quiet.wav", "");
  qmui::FileChooserModel model = startedIn(folder);
  model.clearField();
  model.type(folder + "/" + GetParam().typed);
  model.complete();
  EXPECT_EQ(model.field(), folder + "/" + GetParam().expected);
  EXPECT_EQ(!model.problem().empty(), GetParam().problem) << model.problem();
}

const CompletionCase kCompletions[] = {
    {"UniqueFile", "takes/room", "takes/room.wav", false},
    {"CommonPrefixOfTwoFiles", "takes/r", "takes/roo", false},
    {"CommonPrefixOfTwoFolders", "takes/h", "takes/hall", false},
    {"UniqueFolderGetsItsSlash", "tak", "takes/", false},
    {"HiddenWhenAskedFor", "takes/.q", "takes/.quiet.wav", false},
    {"NothingMatches", "takes/x", "takes/x", true},
    {"OtherFileTypesAreNotOffered", "takes/rooft", "takes/rooft", true},
};
INSTANTIATE_TEST_SUITE_P(Fields, FileChooserModelPathCompletion, ::testing::ValuesIn(kCompletions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileChooserModelTest, TypedPathsOpenFoldersTakeFilesAndReportTheRest) {
  makeFolder("sub");
  writeFile(folder + "/sub/hall.wav", "");
  qmui::FileChooserModel model = startedIn("/");
  std::string path;
  model.clearField();
  model.type(folder + "/sub/../sub");  // a folder: opened, nothing taken
  EXPECT_FALSE(model.activate(path));
  EXPECT_EQ(model.folder(), folder + "/sub");
  EXPECT_EQ(model.field(), folder + "/sub/");
  model.type("hall.wav");  // relative to the folder shown
  ASSERT_TRUE(model.activate(path));
  EXPECT_EQ(path, folder + "/sub/hall.wav");

  model.clearField();
  model.type("missing.wav");
  EXPECT_FALSE(model.activate(path));
  EXPECT_NE(model.problem().find("missing.wav"), std::string::npos);
  EXPECT_EQ(model.folder(), folder + "/sub");  // the chooser stays where it was
}

TEST_F(FileChooserModelTest, KeysMoveTheSelectionWithinTheListAndFillTheField) {
  makeFolder("sub");
  for (int i = 0; i < 25; ++i) writeFile(folder + "/take" + std::to_string(10 + i) + ".wav", "");
  qmui::FileChooserModel model = startedIn(folder);
  const int last = static_cast<int>(model.entries().size()) - 1;
  model.moveSelection(-5);
  EXPECT_EQ(model.selected(), 0);
  EXPECT_EQ(model.field(), qmui::FileChooserModel::parentOf(folder) + "/");  // "../" names the parent
  model.moveSelection(1);
  EXPECT_EQ(model.field(), folder + "/sub/");
  model.select(last);
  EXPECT_EQ(model.field(), folder + "/take34.wav");
  EXPECT_EQ(model.firstVisible(), last - kRows + 1);  // the selection stays in view
  model.moveSelection(100);
  EXPECT_EQ(model.selected(), last);
  model.moveSelection(-(kRows - 1));
  EXPECT_EQ(model.selected(), last - kRows + 1);
  std::string path;
  model.select(1);
  EXPECT_FALSE(model.activate(path));  // the selected folder opens
  EXPECT_EQ(model.folder(), folder + "/sub");
  model.goToParent();
  EXPECT_EQ(model.folder(), folder);
}

TEST_F(FileChooserModelTest, NextChooserOfTheSessionStartsWhereTheLastEnded) {
  makeFolder("irs");
  writeFile(folder + "/irs/plate.wav", "");
  {
    qmui::FileChooserModel first = startedIn("/");
    first.clearField();
    first.type(folder + "/irs/plate.wav");
    std::string path;
    ASSERT_TRUE(first.activate(path));
  }
  EXPECT_EQ(startedIn("/").folder(), folder + "/irs");
  {
    qmui::FileChooserModel cancelled = startedIn("/");
    cancelled.goToParent();  // browsed elsewhere, then cancelled
  }
  EXPECT_EQ(startedIn("/").folder(), folder);
  qmui::FileChooserModel::sessionFolder() = folder + "/gone";
  EXPECT_EQ(startedIn("/").folder(), "/");  // a folder that went away falls back
}

}  // namespace
