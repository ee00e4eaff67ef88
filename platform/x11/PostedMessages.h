// Window handles and the posted-message queues behind them.
//
// A handle names a slot of a fixed, process-wide table together with the
// slot's generation, so a handle outlives its window harmlessly: posting to
// a window that no longer exists (or whose slot was reused) is dropped.
//
// Thread contract: PostMessage may be called from any thread, the audio
// thread included: it never blocks and never allocates (a bounded lock-free
// queue per slot; a post to a full queue is dropped and answers FALSE).
// postCoalescedMessage is as safe: it overwrites one value cell per key, so it
// never runs out of room. Allocating, releasing and draining handles happen
// on the user-interface thread.
#pragma once

#include <cstdint>

#include "platform/x11/WinTypes.h"
#include "platform/x11/WindowHandle.h"

namespace qmui {

struct PostedMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Capacity of one window's queue; posts beyond it between two idle calls of
// the host are dropped.
constexpr unsigned kPostedQueueCapacity = 512;
constexpr unsigned kWindowHandleSlots = 64;
// Keys of coalesced posts per window (the effect's parameters fit).
constexpr unsigned kCoalescedKeys = 16;

// kNoWindow when every slot is taken.
HWND allocateWindowHandle();
// Invalidates the handle first, so that posts racing with it are dropped.
void releaseWindowHandle(HWND handle);
// UI thread: takes the oldest message posted to a live handle; once the
// queue is empty, the coalesced posts, one per key that changed.
bool takePostedMessage(HWND handle, PostedMessage& message);

// Posts `message` with wParam `key` and `lParam`, replacing a post of the same
// key not yet taken, so a burst of any length delivers its newest value.
// FALSE for a dead handle or a key of kCoalescedKeys or more.
BOOL postCoalescedMessage(HWND window, UINT message, unsigned key, LPARAM lParam);

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qmui
