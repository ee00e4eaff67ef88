#include "platform/x11/CFileDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/x11/FileChooserWindow.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/ProcessLauncher.h"

namespace qmui {

namespace {

std::string withoutTrailingNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool isRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

}  // namespace

CFileDialog::CFileDialog(BOOL, const char* defaultExtension, const char* fileName, DWORD flags, const char* filter,
                         CWnd*)
    : m_defaultExtension(defaultExtension != nullptr ? defaultExtension : ""),
      m_initialName(fileName != nullptr ? fileName : ""),
      m_flags(flags),
      m_filters(parseFilter(filter)) {}

std::vector<CFileDialog::Filter> CFileDialog::parseFilter(const char* filter) {
  std::vector<Filter> filters;
  if (filter == nullptr) return filters;
  std::vector<std::string> fields;
  std::string text(filter);
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('|', start);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) break;
    Filter entry;
    entry.name = fields[i];
    std::string::size_type from = 0;
    const std::string& patterns = fields[i + 1];
    while (from < patterns.size()) {
      auto end = patterns.find(';', from);
      if (end == std::string::npos) end = patterns.size();
      if (end > from) entry.patterns.push_back(patterns.substr(from, end - from));
      from = end + 1;
    }
    filters.push_back(entry);
  }
  return filters;
}

bool CFileDialog::askZenity(std::string& path) const {
  std::vector<std::string> arguments{"zenity", "--file-selection", "--title=Open"};
  for (const Filter& filter : m_filters)
    arguments.push_back("--file-filter=" + filter.name + " | " + joined(filter.patterns, " "));
  if (!m_initialName.empty()) arguments.push_back("--filename=" + m_initialName);
  const ProcessResult result = runProgram(arguments, true);
  if (!result.exited || result.exitCode != 0) return false;
  path = withoutTrailingNewline(result.output);
  return true;
}

bool CFileDialog::askKdialog(std::string& path) const {
  std::string filters;
  for (const Filter& filter : m_filters)
    filters += (filters.empty() ? "" : "\n") + joined(filter.patterns, " ") + "|" + filter.name;
  char directory[4096];
  const std::string start = !m_initialName.empty() ? m_initialName
                            : getcwd(directory, sizeof directory) != nullptr ? std::string(directory) : ".";
  const ProcessResult result =
      runProgram({"kdialog", "--title", "Open", "--getopenfilename", start, filters}, true);
  if (!result.exited || result.exitCode != 0) return false;
  path = withoutTrailingNewline(result.output);
  return true;
}

bool CFileDialog::accept(std::string path) {
  if (path.empty()) return false;
  if (!m_defaultExtension.empty() && !isRegularFile(path) && path.find('.', path.rfind('/') + 1) == std::string::npos)
    path += "." + m_defaultExtension;
  if ((m_flags & OFN_FILEMUSTEXIST) && !isRegularFile(path)) {
    AfxMessageBox((path + "\nFile not found.\nCheck the file name and try again.").c_str(), MB_ICONEXCLAMATION);
    return false;
  }
  m_path = path;
  return true;
}

int CFileDialog::DoModal() {
  std::string path;
  bool chosen = false;
  if (!findOnPath("zenity").empty()) {
    chosen = askZenity(path);
  } else if (!findOnPath("kdialog").empty()) {
    chosen = askKdialog(path);
  } else {
    chosen = chooseFileWithOwnWindow(m_filters, m_preview, path);
  }
  return chosen && accept(path) ? IDOK : IDCANCEL;
}

}  // namespace qmui
