// One measurement in a child process of its own: the plug-in's threads,
// memory and faults stay there, and its figures come back through a shared
// page. Figures is a plain struct with a `char reason[]` that says why a run
// gave nothing.
//
// Thread contract: called from the benchmark's main thread.
#pragma once

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>

namespace bench {

template <typename Figures>
Figures runInChild(const std::function<void(Figures&)>& measure) {
  Figures figures;
  void* memory = mmap(nullptr, sizeof(Figures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return figures;
  Figures* shared = new (memory) Figures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    measure(*shared);
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    figures = *shared;
  else
    std::snprintf(figures.reason, sizeof figures.reason, "the run crashed");
  munmap(memory, sizeof(Figures));
  return figures;
}

}  // namespace bench
