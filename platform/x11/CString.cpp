#include "platform/x11/CString.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace qmui {

void CString::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0) {
    m_text.clear();
  } else {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    m_text.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(arguments);
}

int CString::Find(const char* part, int start) const {
  if (part == nullptr || start < 0) return -1;
  const auto found = m_text.find(part, static_cast<std::size_t>(start));
  return found == std::string::npos ? -1 : static_cast<int>(found);
}

CString CString::Left(int count) const {
  if (count <= 0) return CString();
  return CString(m_text.substr(0, static_cast<std::size_t>(count)));
}

}  // namespace qmui
