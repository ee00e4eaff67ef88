// Opening links without a display: the fallback command line and its bounds,
// the error texts, the quoting of desktop files, and the opener's exit codes
// with real scripts standing in for xdg-open, xdg-mime and a browser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Patience.h"
#include "TestSupport.h"
#include "editor/CHyperLink.h"
#include "platform/x11/ShellOpen.h"

namespace {

using namespace editortest;

struct FallbackCase {
  const char* handler;
  const char* expected;
};

class LinkOpeningFallbackCommand : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(LinkOpeningFallbackCommand, CutsAtThePlaceholderThenAppendsBlankAndAddress) {
  char line[CHyperLink::kCommandLineCapacity];
  const char* handler = GetParam().handler;
  ASSERT_TRUE(CHyperLink::buildFallbackCommand(handler, std::strlen(handler), "https://q.example/", line, sizeof line));
  EXPECT_STREQ(line, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandlerLines, LinkOpeningFallbackCommand,
    ::testing::Values(
        // The blank before a quoted placeholder stays and one more is added.
        FallbackCase{"\"/opt/Web Browser/browser\" \"%1\"", "\"/opt/Web Browser/browser\"  https://q.example/"},
        FallbackCase{"firefox-esr %u", "firefox-esr  https://q.example/"},
        FallbackCase{"browser --new-window \"%U\" --extra", "browser --new-window  https://q.example/"},
        FallbackCase{"viewer %F", "viewer  https://q.example/"},
        FallbackCase{"plain-browser", "plain-browser https://q.example/"}));

TEST(LinkOpeningFallbackCommandBounds, EndsAtTheLengthReadAndRefusesWhatDoesNotFit) {
  char line[CHyperLink::kCommandLineCapacity];
  // Bytes after the length read are not part of the command line.
  const char handler[] = "browser %uGARBAGE-NOT-TERMINATED";
  ASSERT_TRUE(CHyperLink::buildFallbackCommand(handler, 7, "a", line, sizeof line));
  EXPECT_STREQ(line, "browser a");

  std::memset(line, 'x', sizeof line);
  const std::string longAddress(CHyperLink::kCommandLineCapacity, 'a');
  EXPECT_FALSE(CHyperLink::buildFallbackCommand("browser %u", 10, longAddress.c_str(), line, sizeof line));
  EXPECT_EQ(line[0], 'x');  // untouched
  // Exactly fitting: "b" + blank + 517 characters + zero = 520 bytes.
  const std::string fitting(CHyperLink::kCommandLineCapacity - 3, 'a');
  EXPECT_TRUE(CHyperLink::buildFallbackCommand("b", 1, fitting.c_str(), line, sizeof line));
  EXPECT_FALSE(CHyperLink::buildFallbackCommand("b", 1, (fitting + "a").c_str(), line, sizeof line));
  // A handler line as long as the read buffer cannot have been read whole.
  const std::string longHandler(CHyperLink::kHandlerCommandCapacity, 'h');
  EXPECT_FALSE(CHyperLink::buildFallbackCommand(longHandler.c_str(), longHandler.size(), "a", line, sizeof line));
}

TEST(LinkOpeningOpenErrorText, KnownCodesAndTheUnknownOne) {
  EXPECT_EQ(CHyperLink::openErrorText(2).str(), "Unable to open hyperlink:\n\nThe specified file was not found.");
  EXPECT_EQ(CHyperLink::openErrorText(26).str(), "Unable to open hyperlink:\n\nA sharing violation occurred. ");
  EXPECT_EQ(CHyperLink::openErrorText(1).str(), "Unable to open hyperlink:\n\nUnknown Error (1) occurred.");
  EXPECT_EQ(CHyperLink::openErrorText(31).str(),
            "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
}

TEST(LinkOpeningCommandLineSplit, DesktopQuotingAndFieldCodes) {
  using Arguments = std::vector<std::string>;
  EXPECT_EQ(qmui::splitCommandLine("\"/opt/Web Browser/b\" --new %i  https://x"),
            (Arguments{"/opt/Web Browser/b", "--new", "https://x"}));
  EXPECT_EQ(qmui::splitCommandLine("echo \"a \\\"quoted\\\" word\" 100%%"),
            (Arguments{"echo", "a \"quoted\" word", "100%"}));
  EXPECT_TRUE(qmui::splitCommandLine("   ").empty());
}

TEST(LinkOpeningExitCodeMapping, OpenerStatusesAndStartErrorsInTheShellConvention) {
  EXPECT_GT(qmui::openerExitToShellCode(0), 32);
  EXPECT_EQ(qmui::openerExitToShellCode(1), 27);
  EXPECT_EQ(qmui::openerExitToShellCode(2), 2);
  EXPECT_EQ(qmui::openerExitToShellCode(3), 31);
  EXPECT_EQ(qmui::openerExitToShellCode(4), 27);
  EXPECT_EQ(qmui::openerExitToShellCode(7), 1007);
  EXPECT_EQ(qmui::spawnErrorToShellCode(ENOENT), 2);
  EXPECT_EQ(qmui::spawnErrorToShellCode(EACCES), 5);
  EXPECT_EQ(qmui::spawnErrorToShellCode(ENOMEM), 8);
  EXPECT_EQ(qmui::spawnErrorToShellCode(ENOEXEC), 11);
}

// Scripts in a scratch folder first on PATH stand in for the desktop.
class LinkOpeningDesktopScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.path();
    path = std::make_unique<ScopedEnvironment>("PATH", pathWithFirst(folder).c_str());
    dataHome = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", (folder + "/share").c_str());
    dataDirs = std::make_unique<ScopedEnvironment>("XDG_DATA_DIRS", (folder + "/none").c_str());
  }
  void TearDown() override {
    dataDirs.reset();
    dataHome.reset();
    path.reset();
  }
  void fakeOpener(int status) {
    writeScript(folder + "/xdg-open", "printf '%s\\n' \"$#\" \"$1\" > '" + folder + "/opened'\nexit " +
                                          std::to_string(status) + "\n");
  }
  void fakeHtmlHandler(const std::string& exec) {
    writeScript(folder + "/xdg-mime", "echo recorder.desktop\n");
    if (system(("mkdir -p '" + folder + "/share/applications'").c_str()) != 0) FAIL();
    writeFile(folder + "/share/applications/recorder.desktop",
              "[Desktop Action New]\nExec=wrong %u\n\n[Desktop Entry]\nName=Recorder\nExec=" + exec + "\n");
    writeScript(folder + "/record-browser", "printf '%s\\n' \"$@\" > '" + folder + "/browsed'\n");
  }
  testsupport::ScratchFolder scratch;
  std::string folder;
  std::unique_ptr<ScopedEnvironment> path, dataHome, dataDirs;
};

TEST_F(LinkOpeningDesktopScripts, OpenerGetsTheAddressAsItsOneArgument) {
  fakeOpener(0);
  const std::string address = "https://q.example/a b;$(touch " + folder + "/injected)";
  EXPECT_GT(CHyperLink::OpenTarget(address.c_str()), 32);
  EXPECT_EQ(readFile(folder + "/opened"), "1\n" + address + "\n");
  EXPECT_NE(access((folder + "/injected").c_str(), F_OK), 0);  // no shell saw it
}

TEST_F(LinkOpeningDesktopScripts, OpenerInheritsNoDescriptorOfTheHost) {
  const int hostDescriptor = open("/dev/null", O_RDONLY);  // no close-on-exec, as hosts leave them
  ASSERT_GT(hostDescriptor, 2);
  writeScript(folder + "/xdg-open", "ls /proc/$$/fd > '" + folder + "/descriptors'\n");
  EXPECT_GT(CHyperLink::OpenTarget("https://q.example/"), 32);
  close(hostDescriptor);
  const std::string listed = "\n" + readFile(folder + "/descriptors");
  EXPECT_NE(listed.find("\n0\n"), std::string::npos);
  EXPECT_EQ(listed.find("\n" + std::to_string(hostDescriptor) + "\n"), std::string::npos) << listed;
}

TEST_F(LinkOpeningDesktopScripts, FailingOpenerWithoutFallbackReportsItsMappedStatus) {
  fakeOpener(3);
  writeScript(folder + "/xdg-mime", "exit 1\n");  // no default handler either
  EXPECT_EQ(CHyperLink::OpenTarget("mailto:someone@q.example"), 31);
}

TEST_F(LinkOpeningDesktopScripts, FailingOpenerFallsBackToTheHtmlHandlersCommandLine) {
  fakeOpener(4);
  fakeHtmlHandler("record-browser --tab \"%u\"");
  EXPECT_GT(CHyperLink::OpenTarget("https://q.example/"), 32);
  // The handler runs in the background; wait for its record.
  const std::string expected = "--tab\nhttps://q.example/\n";
  EXPECT_TRUE(testsupport::waitUntil([&] { return readFile(folder + "/browsed") == expected; }))
      << readFile(folder + "/browsed");
}

TEST_F(LinkOpeningDesktopScripts, FallbackThatCannotStartReportsTheOpenersCode) {
  fakeOpener(2);
  fakeHtmlHandler("no-such-browser-anywhere %u");
  EXPECT_EQ(CHyperLink::OpenTarget("https://q.example/"), 2);
}

TEST_F(LinkOpeningDesktopScripts, DesktopFileExecIsReadFromTheEntryGroupOnly) {
  fakeHtmlHandler("record-browser %U");
  char buffer[CHyperLink::kHandlerCommandCapacity];
  std::size_t length = 0;
  ASSERT_TRUE(qmui::readDefaultHtmlHandler(buffer, sizeof buffer, length));
  EXPECT_STREQ(buffer, "record-browser %U");
  EXPECT_EQ(length, std::strlen("record-browser %U"));
  EXPECT_FALSE(qmui::readDefaultHtmlHandler(buffer, 5, length));  // does not fit
}

}  // namespace
