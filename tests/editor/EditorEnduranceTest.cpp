// The editor as long sessions use it: a thousand opens and closes keep the
// process's memory flat, and a burst of host automation far beyond the
// posted-message queue still leaves every slider at the newest value.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "EditorWindowFixture.h"
#include "editor/EditorLogic.h"

namespace {

using namespace editortest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

void openAndClose(EditorHost& host, int times) {
  for (int round = 0; round < times; ++round) {
    ASSERT_TRUE(host.openEditor());
    host.dispatch(effEditIdle);
    host.closeEditor();
  }
}

using EditorEndurance = EditorWindowTest;

TEST_F(EditorEndurance, AThousandOpensKeepResidentMemoryFlat) {
  // The first rounds fill the caches that stay (fonts, cairo's glyphs).
  openAndClose(*host, 100);
  const long before = residentKilobytes();
  ASSERT_GT(before, 0);
  openAndClose(*host, 1000);
  const long after = residentKilobytes();
  // Under the sanitizers the allocator keeps freed memory in quarantine and
  // LeakSanitizer judges instead, at exit.
  if (kSanitized) return;
  // A leak of 4.5 KB per open grows the process by 4.5 MB here.
  EXPECT_LT(after - before, 1024) << "resident memory grew from " << before << " KB to " << after << " KB";
}

TEST_F(EditorEndurance, BurstOfAThousandAutomationValuesLeavesTheNewestOnTheSlider) {
  CDlg_Editor& dialog = openedDialog();
  constexpr int kValues = 1000;
  std::thread automation([&] {
    for (int i = 1; i <= kValues; ++i) {
      host->effect().setParameter(1, static_cast<float>(i) / (2 * kValues));
      host->effect().setParameter(2, 1.0f - static_cast<float>(i) / (2 * kValues));
    }
  });
  automation.join();
  host->dispatch(effEditIdle);  // one idle call of the host takes the whole burst
  EXPECT_EQ(dialog.slider(1).GetPos(), editor::sliderPositionFromValue(0.5f, false));
  EXPECT_EQ(dialog.slider(2).GetPos(), editor::sliderPositionFromValue(0.5f, true));
}

}  // namespace
