#include "platform/x11/FileChooserModel.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace qmui {

namespace {

bool matches(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Drops ".", resolves ".." and doubled slashes without following links, so
// the path the user sees stays the one they typed.
std::string normalised(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

std::string withSlash(const std::string& folder) { return folder == "/" ? folder : folder + "/"; }

}  // namespace

std::vector<std::string> listFolder(const std::string& folder, const std::vector<std::string>& patterns,
                                    bool withHidden) {
  std::vector<std::string> folders, files;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || (name[0] == '.' && !withHidden)) continue;
      struct stat info {};
      if (stat(joinPath(folder, name).c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(name + "/");
      } else if (S_ISREG(info.st_mode) && matches(name, patterns)) {
        files.push_back(name);
      }
    }
    closedir(directory);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  std::vector<std::string> entries;
  if (folder != "/") entries.push_back("../");
  entries.insert(entries.end(), folders.begin(), folders.end());
  entries.insert(entries.end(), files.begin(), files.end());
  return entries;
}

FileChooserModel::FileChooserModel(std::vector<std::string> patterns, int visibleRows)
    : m_patterns(std::move(patterns)), m_visibleRows(std::max(1, visibleRows)) {}

std::string& FileChooserModel::sessionFolder() {
  static std::string folder;
  return folder;
}

void FileChooserModel::start(const std::string& fallback) {
  const std::string& last = sessionFolder();
  enter(!last.empty() && isFolder(last) ? last : fallback);
}

std::string FileChooserModel::parentOf(const std::string& folder) { return normalised(folder + "/.."); }

void FileChooserModel::enter(const std::string& folder) {
  m_folder = normalised(folder);
  m_entries = listFolder(m_folder, m_patterns, m_withHidden);
  m_selected = m_entries.empty() ? -1 : 0;
  m_firstVisible = 0;
  m_field = withSlash(m_folder);
  m_problem.clear();
  sessionFolder() = m_folder;
}

void FileChooserModel::toggleHidden() {
  m_withHidden = !m_withHidden;
  const std::string field = m_field;
  enter(m_folder);
  m_field = field;
}

void FileChooserModel::setPatterns(std::vector<std::string> patterns) {
  m_patterns = std::move(patterns);
  const std::string field = m_field;
  enter(m_folder);
  m_field = field;
}

std::string FileChooserModel::selectedFile() const {
  if (m_selected < 0 || m_selected >= static_cast<int>(m_entries.size())) return std::string();
  const std::string& entry = m_entries[static_cast<std::size_t>(m_selected)];
  if (entry.empty() || entry.back() == '/') return std::string();
  return joinPath(m_folder, entry);
}

void FileChooserModel::select(int index) {
  if (m_entries.empty()) return;
  m_selected = std::clamp(index, 0, static_cast<int>(m_entries.size()) - 1);
  const std::string& entry = m_entries[static_cast<std::size_t>(m_selected)];
  m_field = entry == "../" ? withSlash(parentOf(m_folder)) : joinPath(m_folder, entry);
  m_problem.clear();
  keepSelectionVisible();
}

void FileChooserModel::scroll(int rows) {
  const int last = std::max(0, static_cast<int>(m_entries.size()) - m_visibleRows);
  m_firstVisible = std::clamp(m_firstVisible + rows, 0, last);
}

void FileChooserModel::keepSelectionVisible() {
  if (m_selected < m_firstVisible) m_firstVisible = std::max(0, m_selected);
  if (m_selected >= m_firstVisible + m_visibleRows) m_firstVisible = m_selected - m_visibleRows + 1;
}

void FileChooserModel::type(const std::string& text) {
  for (const char c : text)
    if (c != '\n' && c != '\r' && c != '\t') m_field += c;
  m_problem.clear();
}

void FileChooserModel::eraseLast() {
  if (!m_field.empty()) m_field.pop_back();
}

void FileChooserModel::clearField() { m_field.clear(); }

std::string FileChooserModel::absoluteField() const {
  std::string text = m_field;
  const char* home = std::getenv("HOME");
  if (home != nullptr && (text == "~" || text.compare(0, 2, "~/") == 0)) text = home + text.substr(1);
  if (text.empty() || text[0] != '/') text = joinPath(m_folder, text);
  return normalised(text);
}

void FileChooserModel::complete() {
  const std::string absolute = absoluteField();
  const bool endsInSlash = !m_field.empty() && m_field.back() == '/';
  const std::string folder = endsInSlash ? absolute : parentOf(absolute);
  const std::string stem = endsInSlash ? std::string() : absolute.substr(absolute.rfind('/') + 1);
  std::string common;
  int found = 0;
  for (const std::string& entry : listFolder(folder, m_patterns, m_withHidden || (!stem.empty() && stem[0] == '.'))) {
    if (entry == "../" || entry.compare(0, stem.size(), stem) != 0) continue;
    if (found++ == 0) {
      common = entry;
      continue;
    }
    std::size_t same = 0;
    while (same < common.size() && same < entry.size() && common[same] == entry[same]) ++same;
    common.resize(same);
  }
  if (found == 0) {
    m_problem = "Nothing here starts with \"" + stem + "\"";
    return;
  }
  m_field += common.substr(stem.size());
  m_problem.clear();
}

bool FileChooserModel::activate(std::string& path) {
  const std::string absolute = absoluteField();
  if (isFolder(absolute)) {
    enter(absolute);
    return false;
  }
  if (isRegularFile(absolute)) {
    path = absolute;
    sessionFolder() = parentOf(absolute);
    return true;
  }
  m_problem = "No such file or folder: " + m_field;
  return false;
}

}  // namespace qmui
