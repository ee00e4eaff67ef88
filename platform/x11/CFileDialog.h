// CFileDialog: the open-file dialog. It asks the desktop's chooser (zenity,
// then kdialog, each started from an argument vector) and otherwise shows a
// simple chooser of its own; with no display it answers IDCANCEL. The
// filter is given as the framework writes it ("Name (*.ext)|*.ext||"); with
// OFN_FILEMUSTEXIST only an existing regular file is accepted.
//
// Thread contract: user-interface thread only; DoModal blocks, pumping the
// plug-in's other windows meanwhile.
#pragma once

#include <string>
#include <vector>

#include "platform/x11/CString.h"
#include "platform/x11/FileChooserWindow.h"
#include "platform/x11/WinTypes.h"

namespace qmui {

class CWnd;

class CFileDialog {
 public:
  CFileDialog(BOOL openFileDialog, const char* defaultExtension = nullptr, const char* fileName = nullptr,
              DWORD flags = OFN_HIDEREADONLY, const char* filter = nullptr, CWnd* parent = nullptr);
  virtual ~CFileDialog() = default;

  int DoModal();
  CString GetPathName() const { return m_path; }
  // The layer's own chooser shows this line for the selected file.
  void setPreview(FilePreview preview) { m_preview = std::move(preview); }

  using Filter = ChooserFilter;
  static std::vector<Filter> parseFilter(const char* filter);

 private:
  bool askZenity(std::string& path) const;
  bool askKdialog(std::string& path) const;
  bool accept(std::string path);

  std::string m_defaultExtension;
  std::string m_initialName;
  DWORD m_flags;
  std::vector<Filter> m_filters;
  FilePreview m_preview;
  CString m_path;
};

}  // namespace qmui
