// The wisdom file of measured FFT plans: kept like the engine's other cache
// files (private folder, temporary name renamed into place, mode 0600, no
// link or FIFO followed), and a damaged file never reaches FFTW's importer,
// which aborts the process on inconsistent wisdom: it is discarded with one
// trace line. Every planning runs in a child process of its own, as a later
// start of a host would (the plans of one process are shared and kept).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cufft.h>

#include "GpuTestSupport.h"
#include "ScratchFolder.h"

namespace gputest {
namespace {

// A length no other test of this program plans: the parent holds no plan of it.
constexpr int kLength = 352;
constexpr const char* kDiscarded = "Discarded FFT wisdom file";

enum ChildResult { kPlanned = 0, kPlanFailed = 3, kWrongTrace = 4 };

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class WisdomFileTest : public GpuTest {
 protected:
  // Makes a measured plan with `wisdomPath` in a child process: exits with
  // kPlanned when the plan was made and `discardLines` lines said the file
  // was discarded. Gives the child's wait status.
  int planInChild(const std::string& wisdomPath, int discardLines) {
    const pid_t child = ::fork();
    if (child == 0) {
      trace.clear();
      hostgpu::setFftWisdomFile(wisdomPath);
      hostgpu::setFftPlanning(hostgpu::FftPlanning::Measure);
      cufftHandle plan = -1;
      if (cufftPlan1d(&plan, kLength, CUFFT_R2C, 1) != CUFFT_SUCCESS) ::_exit(kPlanFailed);
      int discarded = 0;
      for (const std::string& line : trace.lines()) discarded += line.find(kDiscarded) != std::string::npos;
      ::_exit(discarded == discardLines ? kPlanned : kWrongTrace);
    }
    int status = -1;
    // Generous: a FIFO or a damaged file must neither hang nor kill the child.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "planning with " << wisdomPath << " hung";
        return status;
      }
      std::this_thread::yield();
    }
    return status;
  }
  static bool planned(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kPlanned; }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    const std::string command = "ls -A '" + cache + "' > '" + scratch.file("listing") + "'";
    if (std::system(command.c_str()) != 0) return names;
    std::istringstream listing(readBytes(scratch.file("listing")));
    for (std::string name; std::getline(listing, name);) names.push_back(name);
    return names;
  }

  testsupport::ScratchFolder scratch;
  const std::string cache = scratch.file("cache/quillmere");
  const std::string wisdom = cache + "/fftw-wisdom";
};

// A first start writes the file (folders made owner-only, the file 0600
// whatever the umask); a second start reads it without a word; links and
// FIFOs at the name are replaced, the file a link named keeps its bytes.
TEST_F(WisdomFileTest, IsWrittenPrivatelyAndWholeAndReadBack) {
  const mode_t previousMask = ::umask(0);
  const int first = planInChild(wisdom, 0);
  ::umask(previousMask);
  ASSERT_TRUE(planned(first)) << first;
  struct stat status {};
  ASSERT_EQ(::lstat(wisdom.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(cache.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_TRUE(planned(planInChild(wisdom, 0))) << "a whole file is read without a trace line";
  EXPECT_EQ(entries(), std::vector<std::string>{"fftw-wisdom"}) << "no temporary file stays";

  const std::string victim = scratch.file("victim");
  writeBytes(victim, "precious");
  ASSERT_EQ(::unlink(wisdom.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), wisdom.c_str()), 0);
  EXPECT_TRUE(planned(planInChild(wisdom, 1))) << "a link is not read and is replaced";
  EXPECT_EQ(readBytes(victim), "precious");
  ASSERT_EQ(::lstat(wisdom.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));

  ASSERT_EQ(::unlink(wisdom.c_str()), 0);
  ASSERT_EQ(::mkfifo(wisdom.c_str(), 0600), 0);
  EXPECT_TRUE(planned(planInChild(wisdom, 1))) << "a FIFO is neither waited for nor written";
  ASSERT_EQ(::lstat(wisdom.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

// A folder group or others may write is not used: no wisdom read or written.
TEST_F(WisdomFileTest, FolderOthersMayWriteIsNotUsed) {
  ASSERT_EQ(::mkdir(scratch.file("cache").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
  EXPECT_TRUE(planned(planInChild(wisdom, 0)));
  EXPECT_TRUE(entries().empty());
}

// Damaged files as a crash, a full disk or a stray program leave them: bytes
// changed all over the file, cut short, extended, emptied, FFTW's own text
// without our header. Each start plans normally and says once that it
// discarded the file; the next export replaces it with a whole one.
TEST_F(WisdomFileTest, DamagedFilesAreDiscardedWithOneTraceLine) {
  ASSERT_TRUE(planned(planInChild(wisdom, 0)));
  const std::string whole = readBytes(wisdom);
  ASSERT_GT(whole.size(), 40u);
  std::vector<std::pair<std::string, std::string>> damaged;
  constexpr int kChangedPlaces = 40;
  for (int place = 0; place < kChangedPlaces; ++place) {
    std::string changed = whole;
    const std::size_t at = changed.size() * static_cast<std::size_t>(place) / kChangedPlaces;
    const char c = changed[at];
    changed[at] = c == '0' ? '8' : (c >= '1' && c <= '9') ? '0' : (c == 'x' ? '9' : c == ' ' ? '(' : ' ');
    damaged.emplace_back("byte " + std::to_string(at) + " changed", changed);
  }
  for (std::size_t quarter = 1; quarter < 4; ++quarter)
    damaged.emplace_back("cut to " + std::to_string(quarter) + "/4", whole.substr(0, whole.size() * quarter / 4));
  damaged.emplace_back("garbage appended", whole + "(fftw-3.3.10 fftwf_wisdom #x1 #x2 #x3 #x4\n)\n");
  damaged.emplace_back("empty", "");
  damaged.emplace_back("FFTW's text alone", whole.substr(whole.find('\n') + 1));
  damaged.emplace_back("header alone", whole.substr(0, whole.find('\n') + 1));
  for (const auto& [name, bytes] : damaged) {
    writeBytes(wisdom, bytes);
    const int status = planInChild(wisdom, 1);
    EXPECT_TRUE(planned(status)) << name << ": " << (WIFSIGNALED(status) ? "killed by signal " : "exit ")
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    EXPECT_TRUE(planned(planInChild(wisdom, 0))) << name << ": replaced by a whole file";
  }
}

}  // namespace
}  // namespace gputest
