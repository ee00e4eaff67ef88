// Records of LSP's VST 2 state: its chunk is an fxb bank ("CcnK" ...
// "FBCh") whose opaque part is LSP's own record list ("LSPU", sizes and
// a version, then per record a big-endian length, a NUL-terminated name
// and the value: a big-endian float, or a NUL-terminated string for a
// file path). The impulse-response file is set only there, not through a
// parameter.
#pragma once

#include <string>
#include <vector>

namespace bench {

class LspChunk {
 public:
  // False when `bytes` is not such a bank.
  bool parse(const std::vector<char>& bytes);
  // False when the record does not exist (names are never added).
  bool setNumber(const std::string& name, float value);
  bool setText(const std::string& name, const std::string& value);
  std::vector<char> bytes() const;

 private:
  struct Record {
    std::string name;
    std::vector<char> value;
  };
  bool setValue(const std::string& name, std::vector<char> value);

  std::vector<char> bankHeader;  // up to the opaque part's size field
  std::vector<char> listHeader;  // between the record list's size and its first record
  std::vector<Record> records;
};

}  // namespace bench
