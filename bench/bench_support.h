// What the file benchmarks share besides their rows: sizes and counts that the environment may
// set, the folder their data lives in, and running a baseline program to its end.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace tdv::bench {

// The number the environment variable holds, or the fallback when it is unset or empty.
inline long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

// `folderName` below the folder the environment variable names, or below the current folder.
inline std::filesystem::path DataFolder(const char* variable, const char* folderName) {
  const char* dir = std::getenv(variable);
  return (dir != nullptr && *dir != '\0' ? std::filesystem::path(dir)
                                         : std::filesystem::current_path()) /
         folderName;
}

// Runs the program found on PATH with its arguments and waits for it; true when it ended with 0.
inline bool RunProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tdv::bench
