// CComboBox: a drop-down list combo box (CBS_DROPDOWNLIST), unsorted. A
// click opens the list as a pop-up below the field; choosing an item (click,
// or the arrow keys on the closed field) selects it and, when the selection
// changed, sends CBN_SELCHANGE to the parent. Escape, Return or F4 closes
// the open list, which releases the pointer, so the next click acts where it
// lands. Each item carries a data word (SetItemData). User-interface thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/x11/CWnd.h"

namespace qmui {

constexpr int CB_ERR = -1;
using DWORD_PTR = std::uintptr_t;

class CComboBox : public CWnd {
 public:
  CComboBox();
  ~CComboBox() override;

  int AddString(const char* text);
  void ResetContent();
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int SetCurSel(int index);  // -1 clears; CB_ERR for an index outside the list
  int GetCurSel() const { return m_selection; }
  int GetLBText(int index, CString& text) const;
  int SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;  // CB_ERR as data for a bad index
  // Height of the closed field and of one list item, in pixels.
  int itemHeight() const;
  void setDropHeight(int pixels) { m_dropHeight = pixels; }
  bool isDroppedDown() const { return m_popup != nullptr; }

  // For the pop-up list.
  void choose(int index);
  void closeList();

 protected:
  void OnPaint(CDC& dc) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key) override;
  void OnDestroy() override;
  void takeControlState(const CWnd& created) override;

 private:
  void openList();
  void selectByUser(int index);

  struct Item {
    CString text;
    DWORD_PTR data = 0;
  };
  std::vector<Item> m_items;
  int m_selection = -1;
  int m_dropHeight = 0;
  std::unique_ptr<CWnd> m_popup;
};

}  // namespace qmui
