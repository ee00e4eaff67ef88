// A copy of some bytes that ends exactly where a page ends, followed by a
// page that may not be touched: reading even one byte past the block stops
// the process (SIGSEGV), with or without a sanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace testsupport {

class PageEndBlock {
 public:
  PageEndBlock(const void* bytes, std::size_t size) : length(size) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (size + page - 1) / page;
    mappedBytes = (dataPages + 1) * page;
    void* mapped = ::mmap(nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) std::abort();
    region = static_cast<std::uint8_t*>(mapped);
    std::uint8_t* guard = region + dataPages * page;
    if (::mprotect(guard, page, PROT_NONE) != 0) std::abort();
    start = guard - size;
    if (size > 0) std::memcpy(start, bytes, size);
  }
  ~PageEndBlock() { ::munmap(region, mappedBytes); }
  PageEndBlock(const PageEndBlock&) = delete;
  PageEndBlock& operator=(const PageEndBlock&) = delete;

  std::uint8_t* data() const { return start; }
  std::size_t size() const { return length; }

 private:
  std::uint8_t* region = nullptr;
  std::size_t mappedBytes = 0;
  std::uint8_t* start = nullptr;
  std::size_t length = 0;
};

}  // namespace testsupport
