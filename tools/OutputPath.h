// Checks on a file a tool is about to write, made before any work is done:
// a take or a render that ends with "cannot write" wastes the user's time,
// and an output that is one of the inputs would destroy it.
#pragma once

#include <string>

namespace quillmere {

// True when both name the same existing file (same device and inode, so
// symlinks, hard links, "./" and ".." are seen through).
bool isSameFile(const std::string& first, const std::string& second);

// True when `path` can be written: an existing file opens for writing (it
// is left as it is), a new one can be created (and is removed again).
// False with the system's reason.
bool checkWritable(const std::string& path, std::string& error);

}  // namespace quillmere
