// The diagnostic copy in a cache folder someone else may have prepared:
// links, FIFOs and devices at its name are replaced, never written through
// or waited for; a folder that is not the user's own, or that others may
// write, gets no copy; missing folders of any depth are made owner-only.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/WavFile.h"

namespace {

constexpr const char* kVictimText = "precious: must never be overwritten";

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

IRLib::WavData stereoData(std::size_t frames, float level) {
  IRLib::WavData data;
  data.channels = 2;
  for (std::size_t t = 0; t < 2 * frames; ++t) data.samples.push_back(t % 2 ? -level : level);
  return data;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* directory = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(directory))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    ::closedir(directory);
  }
  return names;
}

class DiagnosticCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::getenv("XDG_CACHE_HOME");
    saved = current != nullptr ? current : "";
    ::setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    ASSERT_EQ(::mkdir(cacheHome.c_str(), 0700), 0);
    std::ofstream(victim) << kVictimText;
  }
  void TearDown() override { ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); }

  void makeCopyFolder(mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(copyFolder.c_str(), mode), 0);
    ASSERT_EQ(::chmod(copyFolder.c_str(), mode), 0);  // whatever the umask
  }
  // The copy is a regular file of ours, mode 0600, holding `data`.
  void expectCopyOf(const IRLib::WavData& data) {
    struct stat status {};
    ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 1u);
    IRLib::WavData written;
    ASSERT_TRUE(IRLib::readWav(copy.c_str(), written));
    EXPECT_EQ(written.channels, data.channels);
    ASSERT_EQ(written.samples.size(), data.samples.size());
    EXPECT_NEAR(written.samples.front(), data.samples.front(), 1e-4f);
    EXPECT_NEAR(written.samples.back(), data.samples.back(), 1e-4f);
  }
  // Nothing but the copy itself stays behind (no temporary file).
  void expectOnlyTheCopy() { EXPECT_EQ(folderEntries(copyFolder), std::vector<std::string>{"irOut.wav"}); }

  enginetest::TempFolder folder;
  const std::string cacheHome = folder.file("cache");
  const std::string copyFolder = cacheHome + "/quillmere";
  const std::string copy = copyFolder + "/irOut.wav";
  const std::string victim = folder.file("victim.txt");
  std::string saved;
};

struct PlantedName {
  const char* name;
  std::function<void(const std::string& copy, const std::string& victim)> plant;
};

class DiagnosticCopyPlantedNames : public DiagnosticCopyTest, public ::testing::WithParamInterface<PlantedName> {};

// Whatever another program left at the copy's name is replaced by a copy of
// our own; the file a link points to keeps its content, and a FIFO with no
// reader never stops the write (the write runs under a deadline).
TEST_P(DiagnosticCopyPlantedNames, AreReplacedNeverWrittenThroughOrWaitedFor) {
  makeCopyFolder();
  GetParam().plant(copy, victim);
  // Well above a pipe's 64 KiB, so a write into the FIFO would block.
  auto data = std::make_shared<const IRLib::WavData>(stereoData(100000, 0.5f));
  auto written = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = written->get_future();
  // Detached: a writer stuck in the FIFO must not hold up the test's end.
  std::thread([data, written] { written->set_value(IRLib::writeDiagnosticCopy(*data)); }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "the write blocked";
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(readText(victim), kVictimText);
  expectCopyOf(*data);
  expectOnlyTheCopy();
}

INSTANTIATE_TEST_SUITE_P(
    Copy, DiagnosticCopyPlantedNames,
    ::testing::Values(
        PlantedName{"SymbolicLink",
                    [](const std::string& copy, const std::string& victim) {
                      ASSERT_EQ(::symlink(victim.c_str(), copy.c_str()), 0);
                    }},
        PlantedName{"DanglingLink",
                    [](const std::string& copy, const std::string& victim) {
                      ASSERT_EQ(::symlink((victim + ".new").c_str(), copy.c_str()), 0);
                    }},
        PlantedName{"HardLink",
                    [](const std::string& copy, const std::string& victim) {
                      ASSERT_EQ(::link(victim.c_str(), copy.c_str()), 0);
                    }},
        PlantedName{"Fifo", [](const std::string& copy, const std::string&) { ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); }},
        PlantedName{"LinkToDevice",
                    [](const std::string& copy, const std::string&) {
                      ASSERT_EQ(::symlink("/dev/full", copy.c_str()), 0);
                    }},
        PlantedName{"OldCopy",
                    [](const std::string& copy, const std::string&) { std::ofstream(copy) << "an older copy"; }}),
    [](const ::testing::TestParamInfo<PlantedName>& info) { return std::string(info.param.name); });

// Folders the copy must not go into: writable by group or others, a link in
// place of the folder, not a folder, or (when the test may change owners)
// someone else's. Nothing is written there, and the victim keeps its text.
TEST_F(DiagnosticCopyTest, FoldersOthersMayWriteOrThatAreNotOursGetNoCopy) {
  const IRLib::WavData data = stereoData(100, 0.25f);
  for (mode_t mode : {0770u, 0702u, 0777u, 01777u}) {
    SCOPED_TRACE(mode);
    makeCopyFolder(mode);
    EXPECT_FALSE(IRLib::writeDiagnosticCopy(data));
    EXPECT_TRUE(folderEntries(copyFolder).empty());
    ASSERT_EQ(::rmdir(copyFolder.c_str()), 0);
  }
  const std::string elsewhere = folder.file("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), copyFolder.c_str()), 0);
  EXPECT_FALSE(IRLib::writeDiagnosticCopy(data)) << "a link in place of the folder";
  EXPECT_TRUE(folderEntries(elsewhere).empty());
  ASSERT_EQ(::unlink(copyFolder.c_str()), 0);

  std::ofstream(copyFolder) << "a file, not a folder";
  EXPECT_FALSE(IRLib::writeDiagnosticCopy(data));
  ASSERT_EQ(::unlink(copyFolder.c_str()), 0);

  if (::geteuid() == 0) {
    constexpr uid_t kSomeoneElse = 65534;
    makeCopyFolder();
    ASSERT_EQ(::chown(copyFolder.c_str(), kSomeoneElse, kSomeoneElse), 0);
    EXPECT_FALSE(IRLib::writeDiagnosticCopy(data)) << "a folder of another user";
    EXPECT_TRUE(folderEntries(copyFolder).empty());
  }
  EXPECT_EQ(readText(victim), kVictimText);
}

// A cache home several missing folders deep, and a umask that would leave
// everything open: every folder made is owner-only, the copy 0600.
TEST_F(DiagnosticCopyTest, DeepMissingCacheHomeIsMadeOwnerOnly) {
  const std::string deep = folder.file("a/b/c/d/cache");
  ::setenv("XDG_CACHE_HOME", deep.c_str(), 1);
  const mode_t previousMask = ::umask(0);
  const IRLib::WavData data = stereoData(500, 0.125f);
  const bool written = IRLib::writeDiagnosticCopy(data);
  ::umask(previousMask);
  ASSERT_TRUE(written);
  for (const std::string& made : {folder.file("a"), folder.file("a/b/c/d"), deep, deep + "/quillmere"}) {
    struct stat status {};
    ASSERT_EQ(::lstat(made.c_str(), &status), 0) << made;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << made;
    EXPECT_EQ(status.st_mode & 07777, 0700u) << made;
  }
  struct stat status {};
  ASSERT_EQ(::stat((deep + "/quillmere/irOut.wav").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Ten processes writing their copies at once, again and again, released
// together: the copy left is always the whole copy of one of them.
TEST_F(DiagnosticCopyTest, TenProcessesWritingAtOnceLeaveTheWholeCopyOfOne) {
  makeCopyFolder();
  constexpr int kProcesses = 10;
  constexpr int kRounds = 8;
  // Long enough that converting the samples keeps a writer busy a while.
  constexpr std::size_t kFrames = 300000;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int process = 0; process < kProcesses; ++process) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char released = 0;
      (void)!::read(start[0], &released, 1);  // returns when the parent closes its end
      const IRLib::WavData data = stereoData(kFrames + 1009 * static_cast<std::size_t>(process), 0.01f * (process + 1));
      bool written = true;
      for (int round = 0; round < kRounds; ++round) written = IRLib::writeDiagnosticCopy(data) && written;
      ::_exit(written ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  IRLib::WavData written;
  ASSERT_TRUE(IRLib::readWav(copy.c_str(), written));
  struct stat status {};
  ASSERT_EQ(::stat(copy.c_str(), &status), 0);
  // A shorter copy written over a longer one would keep the longer's tail.
  EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), 44 + 2 * written.samples.size());
  int matches = 0;
  for (int process = 0; process < kProcesses; ++process) {
    const IRLib::WavData data = stereoData(kFrames + 1009 * static_cast<std::size_t>(process), 0.01f * (process + 1));
    if (written.samples.size() != data.samples.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < data.samples.size() && same; ++i)
      same = std::fabs(written.samples[i] - data.samples[i]) < 1e-4f;
    matches += same;
  }
  EXPECT_EQ(matches, 1);
  expectOnlyTheCopy();
}

}  // namespace
