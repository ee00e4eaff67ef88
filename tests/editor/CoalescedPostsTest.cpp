// Coalesced posts: a burst far beyond the queue's capacity still leaves the
// newest value of every key, also while the UI thread drains meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/x11/PostedMessages.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace {

constexpr UINT kValueMessage = WM_USER + 7;
constexpr UINT kOtherMessage = WM_USER + 8;

// Takes everything posted to `window`, keeping the last value per key.
std::map<WPARAM, LPARAM> drainAll(HWND window, int& taken) {
  std::map<WPARAM, LPARAM> newest;
  qmui::PostedMessage message;
  taken = 0;
  while (qmui::takePostedMessage(window, message)) {
    if (message.message == kValueMessage) newest[message.wParam] = message.lParam;
    ++taken;
  }
  return newest;
}

TEST(CoalescedPostsTest, BurstOfAThousandLeavesTheNewestValueOfEachKey) {
  const HWND window = qmui::allocateWindowHandle();
  ASSERT_NE(window, kNoWindow);
  for (int i = 1; i <= 1000; ++i)
    for (unsigned key = 0; key < 4; ++key) ASSERT_TRUE(qmui::postCoalescedMessage(window, kValueMessage, key, i * 10 + key));
  int taken = 0;
  const std::map<WPARAM, LPARAM> newest = drainAll(window, taken);
  EXPECT_EQ(taken, 4);  // one per key, not one per post
  for (unsigned key = 0; key < 4; ++key) EXPECT_EQ(newest.at(key), 10000 + static_cast<LPARAM>(key));
  qmui::releaseWindowHandle(window);
}

TEST(CoalescedPostsTest, QueuedMessagesComeFirstAndAFullQueueLosesNoValue) {
  const HWND window = qmui::allocateWindowHandle();
  ASSERT_NE(window, kNoWindow);
  for (unsigned i = 0; i < qmui::kPostedQueueCapacity; ++i) ASSERT_TRUE(PostMessage(window, kOtherMessage, i, 0));
  EXPECT_FALSE(PostMessage(window, kOtherMessage, 0, 0));
  EXPECT_TRUE(qmui::postCoalescedMessage(window, kValueMessage, 2, 77));
  qmui::PostedMessage message;
  ASSERT_TRUE(qmui::takePostedMessage(window, message));
  EXPECT_EQ(message.message, kOtherMessage);
  int taken = 0;
  const std::map<WPARAM, LPARAM> newest = drainAll(window, taken);
  EXPECT_EQ(taken, static_cast<int>(qmui::kPostedQueueCapacity));  // the rest of the queue and the value
  EXPECT_EQ(newest.at(2), 77);
  qmui::releaseWindowHandle(window);
}

TEST(CoalescedPostsTest, DeadHandlesAndKeysBeyondTheTableAreRefused) {
  const HWND window = qmui::allocateWindowHandle();
  ASSERT_NE(window, kNoWindow);
  EXPECT_FALSE(qmui::postCoalescedMessage(window, kValueMessage, qmui::kCoalescedKeys, 1));
  EXPECT_FALSE(qmui::postCoalescedMessage(kNoWindow, kValueMessage, 0, 1));
  EXPECT_TRUE(qmui::postCoalescedMessage(window, kValueMessage, 1, 5));
  qmui::releaseWindowHandle(window);
  EXPECT_FALSE(qmui::postCoalescedMessage(window, kValueMessage, 1, 6));
  // The slot's next window never sees the old window's value.
  for (unsigned i = 0; i < qmui::kWindowHandleSlots; ++i) {
    const HWND next = qmui::allocateWindowHandle();
    ASSERT_NE(next, kNoWindow);
    qmui::PostedMessage message;
    EXPECT_FALSE(qmui::takePostedMessage(next, message));
    qmui::releaseWindowHandle(next);
  }
}

TEST(CoalescedPostsTest, ASlotsNextWindowStartsWithTheWholeQueue) {
  const HWND first = qmui::allocateWindowHandle();
  ASSERT_NE(first, kNoWindow);
  for (unsigned i = 0; i < qmui::kPostedQueueCapacity; ++i) ASSERT_TRUE(PostMessage(first, kOtherMessage, i, 0));
  qmui::releaseWindowHandle(first);  // closed with its queue full and unread
  // Round robin: the same slot comes back after all the others.
  HWND reused = kNoWindow;
  for (unsigned i = 0; i < qmui::kWindowHandleSlots && reused == kNoWindow; ++i) {
    const HWND next = qmui::allocateWindowHandle();
    ASSERT_NE(next, kNoWindow);
    if ((next & 0xFF) == (first & 0xFF)) {
      reused = next;
    } else {
      qmui::releaseWindowHandle(next);
    }
  }
  ASSERT_NE(reused, kNoWindow);
  unsigned accepted = 0;
  for (unsigned i = 0; i < qmui::kPostedQueueCapacity; ++i) accepted += PostMessage(reused, kOtherMessage, i, 0);
  EXPECT_EQ(accepted, qmui::kPostedQueueCapacity);
  int taken = 0;
  drainAll(reused, taken);
  EXPECT_EQ(taken, static_cast<int>(qmui::kPostedQueueCapacity));
  qmui::releaseWindowHandle(reused);
}

TEST(CoalescedPostsTest, NewestValueArrivesWhileTheConsumerDrainsConcurrently) {
  const HWND window = qmui::allocateWindowHandle();
  ASSERT_NE(window, kNoWindow);
  constexpr LPARAM kLast = 200000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (LPARAM value = 1; value <= kLast; ++value) qmui::postCoalescedMessage(window, kValueMessage, 3, value);
    done.store(true);
  });
  LPARAM seen = 0;
  qmui::PostedMessage message;
  bool producerFinished = false;
  while (!producerFinished || seen != kLast) {
    producerFinished = done.load();
    bool any = false;
    while (qmui::takePostedMessage(window, message)) {
      EXPECT_GE(message.lParam, seen);  // never an older value after a newer one
      seen = message.lParam;
      any = true;
    }
    if (producerFinished && !any) break;
  }
  producer.join();
  EXPECT_EQ(seen, kLast);
  qmui::releaseWindowHandle(window);
}

}  // namespace
