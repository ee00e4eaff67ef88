// Runs a tool as a child process and collects its exit status and output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ToolResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The environment with `overrides` ("NAME=VALUE", or "NAME=" to remove NAME).
inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    bool replaced = false;
    for (const std::string& override : overrides)
      replaced |= variable.compare(0, override.find('=') + 1, override, 0, override.find('=') + 1) == 0;
    if (!replaced) result.push_back(variable);
  }
  for (const std::string& override : overrides)
    if (override.back() != '=') result.push_back(override);
  return result;
}

// Starts arguments[0] with the file actions and this process's environment
// changed by `overrides`; false when it could not be started.
inline bool spawnTool(pid_t& child, const posix_spawn_file_actions_t& actions, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& overrides) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> environment = environmentWith(overrides);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  return posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
}

// `folder`: the working folder of the tool (empty: the test's own).
inline ToolResult runTool(const std::vector<std::string>& arguments, const std::string& scratch,
                          const std::vector<std::string>& environmentOverrides = {},
                          const std::string& folder = {}) {
  const std::string outPath = scratch + "/stdout.txt";
  const std::string errPath = scratch + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  ToolResult result;
  pid_t child = 0;
  if (spawnTool(child, actions, arguments, environmentOverrides)) {
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = readWholeFile(outPath);
  result.err = readWholeFile(errPath);
  return result;
}
