#include "editor/ResponseFolder.h"

#include <algorithm>

#include "platform/x11/FileChooserModel.h"

namespace editor {

std::string fileNameOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::vector<std::string>& responsePatterns() {
  static const std::vector<std::string> patterns{"*.wav",  "*.wave", "*.flac", "*.aif", "*.aiff",
                                                 "*.aifc", "*.w64",  "*.rf64", "*.caf"};
  return patterns;
}

std::string neighbourResponse(const std::string& path, int step) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos || step == 0) return std::string();
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  std::vector<std::string> files;
  for (const std::string& entry : qmui::listFolder(folder, responsePatterns()))
    if (!entry.empty() && entry.back() != '/') files.push_back(entry);
  // listFolder sorts each group by name.
  const auto at = std::lower_bound(files.begin(), files.end(), name);
  const bool present = at != files.end() && *at == name;
  std::ptrdiff_t index = at - files.begin();
  if (step > 0) {
    index += present ? step : step - 1;
  } else {
    index += step;
  }
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(files.size())) return std::string();
  return (folder == "/" ? "/" : folder + "/") + files[static_cast<std::size_t>(index)];
}

}  // namespace editor
