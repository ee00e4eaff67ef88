// Why an impulse-response file was refused, in a few words for the user
// ("file not found", "3 channels"). Called after a load failed, so reading
// the file once more costs nothing on the loads that succeed.
//
// No shared state: callable from any thread (the engine's worker calls it).
#pragma once

#include <string>

namespace IRLib {

// The reason a stereo load of `path` fails before any GPU work; when the file
// itself is acceptable, the GPU side was what refused it.
std::string describeLoadRefusal(const std::string& path);

}  // namespace IRLib
