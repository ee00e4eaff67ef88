// CString: the framework's text type, an owning 8-bit string with printf
// formatting. User-interface thread only (it allocates).
#pragma once

#include <string>

namespace qmui {

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text != nullptr ? text : "") {}  // NOLINT: implicit as in the framework
  CString(const std::string& text) : m_text(text) {}                  // NOLINT

  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }
  int Find(const char* part, int start = 0) const;
  CString Left(int count) const;

  operator const char*() const { return m_text.c_str(); }  // NOLINT
  const char* c_str() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }

  CString& operator+=(const CString& more) {
    m_text += more.m_text;
    return *this;
  }
  friend CString operator+(const CString& left, const CString& right) {
    return CString(left.m_text + right.m_text);
  }
  friend bool operator==(const CString& left, const CString& right) { return left.m_text == right.m_text; }
  friend bool operator!=(const CString& left, const CString& right) { return left.m_text != right.m_text; }

 private:
  std::string m_text;
};

}  // namespace qmui
