#include "platform/x11/ShellOpen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/x11/ProcessLauncher.h"
#include "platform/x11/WinTypes.h"

namespace qmui {

namespace {

constexpr int kOpenerWaitMilliseconds = 5000;
constexpr int kQueryWaitMilliseconds = 5000;

std::vector<std::string> applicationDirectories() {
  std::vector<std::string> directories;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome != nullptr && *dataHome != '\0') {
    directories.push_back(std::string(dataHome) + "/applications");
  } else if (home != nullptr) {
    directories.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dataDirs != nullptr && *dataDirs != '\0' ? dataDirs : "/usr/local/share:/usr/share";
  std::string::size_type start = 0;
  while (start < list.size()) {
    auto end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) directories.push_back(list.substr(start, end - start) + "/applications");
    start = end + 1;
  }
  return directories;
}

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

int spawnErrorToShellCode(int spawnError) {
  switch (spawnError) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return SE_ERR_OOM;
    case ENOEXEC: return ERROR_BAD_FORMAT;
    default: return kShellOpenOutOfResources;
  }
}

int openerExitToShellCode(int exitStatus) {
  switch (exitStatus) {
    case 0: return kShellOpenStarted;
    case 1: return SE_ERR_ASSOCINCOMPLETE;  // bad command line
    case 2: return ERROR_FILE_NOT_FOUND;
    case 3: return SE_ERR_NOASSOC;          // no tool for the address
    case 4: return SE_ERR_ASSOCINCOMPLETE;  // the action failed
    default: return kUnknownOpenerStatusBase + exitStatus;
  }
}

int shellOpen(const std::string& address) {
  const ProcessResult result = runProgram({"xdg-open", address}, false, kOpenerWaitMilliseconds);
  if (!result.started) return spawnErrorToShellCode(result.spawnError);
  if (result.signalNumber != 0) return kUnknownOpenerStatusBase + result.signalNumber;
  // Still running after the wait: its handler is in the foreground.
  if (!result.exited) return kShellOpenStarted;
  return openerExitToShellCode(result.exitCode);
}

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    const char c = commandLine[i];
    if (quoted) {
      if (c == '\\' && i + 1 < commandLine.size() && std::strchr("\"`$\\", commandLine[i + 1]) != nullptr) {
        current += commandLine[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
      inArgument = true;
    } else if (c == ' ' || c == '\t') {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);

  std::vector<std::string> cleaned;
  for (const std::string& argument : arguments) {
    if (argument.size() == 2 && argument[0] == '%' && argument[1] != '%') continue;
    std::string unescaped;
    for (std::size_t i = 0; i < argument.size(); ++i) {
      unescaped += argument[i];
      if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
    }
    cleaned.push_back(unescaped);
  }
  return cleaned;
}

int runCommandLine(const char* commandLine) {
  if (commandLine == nullptr) return 0;
  const std::vector<std::string> arguments = splitCommandLine(commandLine);
  if (arguments.empty()) return 2;
  const ProcessResult result = runProgram(arguments, false, 0);
  return result.started ? kShellOpenStarted : spawnErrorToShellCode(result.spawnError);
}

bool readDesktopExec(const std::string& desktopFilePath, std::string& exec) {
  std::ifstream file(desktopFilePath);
  if (!file) return false;
  std::string line;
  bool inEntry = false;
  while (std::getline(file, line)) {
    const std::string text = trim(line);
    if (!text.empty() && text[0] == '[') {
      inEntry = text == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || text.compare(0, 4, "Exec") != 0) continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos || trim(text.substr(4, equals - 4)) != "") continue;
    exec = trim(text.substr(equals + 1));
    return true;
  }
  return false;
}

bool readDefaultHtmlHandler(char* buffer, std::size_t capacity, std::size_t& length) {
  length = 0;
  if (buffer == nullptr || capacity == 0) return false;
  const ProcessResult query = runProgram({"xdg-mime", "query", "default", "text/html"}, true, kQueryWaitMilliseconds);
  if (!query.exited || query.exitCode != 0) return false;
  const std::string desktopId = trim(query.output.substr(0, query.output.find('\n')));
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return false;
  for (const std::string& directory : applicationDirectories()) {
    std::string exec;
    if (!readDesktopExec(directory + "/" + desktopId, exec)) continue;
    if (exec.size() + 1 > capacity) return false;
    std::memcpy(buffer, exec.c_str(), exec.size() + 1);
    length = exec.size();
    return true;
  }
  return false;
}

}  // namespace qmui
