// What the layer's own file chooser shows and does, apart from drawing: the
// folder and its entries, the selection and the scrolled list, the path
// field with its completion, the hidden-entries toggle and the folder the
// session last used.
//
// Thread contract: user-interface thread only.
#pragma once

#include <string>
#include <vector>

namespace qmui {

// The entries the chooser lists for a folder: "../" first unless at the
// root, then folders (with a trailing '/') and files matching one of the
// patterns (fnmatch, case-insensitive), each group sorted by name; names
// starting with '.' only `withHidden`.
std::vector<std::string> listFolder(const std::string& folder, const std::vector<std::string>& patterns,
                                    bool withHidden = false);

class FileChooserModel {
 public:
  FileChooserModel(std::vector<std::string> patterns, int visibleRows);

  // Opens the session's last folder when it still exists, else `fallback`.
  void start(const std::string& fallback);
  // The folder the chooser was in when it last closed, for the next one.
  static std::string& sessionFolder();

  const std::string& folder() const { return m_folder; }
  const std::vector<std::string>& entries() const { return m_entries; }
  int selected() const { return m_selected; }
  int firstVisible() const { return m_firstVisible; }
  bool showsHidden() const { return m_withHidden; }
  const std::string& field() const { return m_field; }
  // A line for the user about the last thing that went wrong, or empty.
  const std::string& problem() const { return m_problem; }

  void toggleHidden();
  // Lists the folder again with other patterns, keeping the field.
  void setPatterns(std::vector<std::string> patterns);
  // The selected entry's absolute path when it is a file, else empty.
  std::string selectedFile() const;
  // Selects an entry (clamped to the list) and shows its path in the field.
  void select(int index);
  void moveSelection(int rows) { select((m_selected < 0 ? 0 : m_selected) + rows); }
  // Scrolls by `rows`, never past either end of the list.
  void scroll(int rows);
  void goToParent() { enter(parentOf(m_folder)); }

  void type(const std::string& text);
  void eraseLast();
  void clearField();
  // Tab: completes the field's last name as far as the folder's entries
  // agree on it (a single folder also gets its '/').
  void complete();
  // Return, Open or a double click: a folder in the field opens, a file is
  // taken (true, with its absolute path in `path`); anything else leaves a
  // problem line.
  bool activate(std::string& path);

  static std::string parentOf(const std::string& folder);

 private:
  void enter(const std::string& folder);
  void keepSelectionVisible();
  // The field's text as an absolute path (relative to the folder, ~ home).
  std::string absoluteField() const;

  std::vector<std::string> m_patterns;
  int m_visibleRows;
  std::string m_folder;
  std::vector<std::string> m_entries;
  int m_selected = -1;
  int m_firstVisible = 0;
  bool m_withHidden = false;
  std::string m_field;
  std::string m_problem;
};

}  // namespace qmui
