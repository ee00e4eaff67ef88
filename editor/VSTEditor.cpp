#include "editor/VSTEditor.h"

#include <cstdint>

#include "editor/CDlg_Editor.h"
#include "editor/EditorTemplate.h"
#include "platform/vst/AudioEffectX.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/DialogTemplate.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/ShowMessage.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

VSTEditor::VSTEditor(AudioEffect* effect) : EffectEditor(effect), m_parentWindow(std::make_unique<CWnd>()) {
  editor::registerEditorTemplate();
}

EffectEditor* VSTEditor::create(AudioEffect* effect) { return new VSTEditor(effect); }

// The host closes the editor before it destroys the effect; should it not,
// the dialog goes here, while the effect it reads is still whole.
VSTEditor::~VSTEditor() { close(); }

bool VSTEditor::getRect(ERect** hostRect) {
  if (hostRect == nullptr) return false;
  if (dialog == nullptr) {
    // Hosts size their window before they open the editor in it.
    const DialogTemplate* dialogTemplate = findDialogTemplate(IDD_EDITOR);
    if (dialogTemplate == nullptr) return false;
    const BaseUnits units = dialogBaseUnits();
    rect = ERect{};
    rect.right = static_cast<std::int16_t>(MulDiv(dialogTemplate->width, units.width, 4));
    rect.bottom = static_cast<std::int16_t>(MulDiv(dialogTemplate->height, units.height, 8));
  }
  m_reportedWidth = rect.right - rect.left;
  m_reportedHeight = rect.bottom - rect.top;
  *hostRect = &rect;
  return true;
}

bool VSTEditor::open(void* ptr) {
  // Opening twice would leak the first dialog: the old one goes first.
  if (dialog != nullptr) close();
  const auto parentId = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(ptr));
  m_connection = DisplayConnection::open();
  if (m_connection == nullptr || parentId == 0 || !m_parentWindow->Attach(parentId, m_connection.get())) {
    m_connection.reset();
    return false;
  }
  systemWindow = ptr;
  auto* created = new CDlg_Editor(this, m_parentWindow.get());
  dialog = created;
  // A parent that is not a usable window shows up as X errors here.
  bool made = false;
  const bool clean = m_connection->trapErrors([&] {
    made = created->Create(IDD_EDITOR, m_parentWindow.get()) != FALSE;
    if (!made) return;
    created->ShowWindow(SW_SHOW);
    created->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    CRect bounds;
    created->GetWindowRect(&bounds);
    rect.top = static_cast<std::int16_t>(bounds.top);
    rect.left = static_cast<std::int16_t>(bounds.left);
    rect.bottom = static_cast<std::int16_t>(bounds.bottom);
    rect.right = static_cast<std::int16_t>(bounds.right);
  });
  if (!made || !clean) {
    close();
    return false;
  }
  m_dialogThread.store(std::this_thread::get_id());
  m_dialogWindow.store(created->GetSafeHwnd(), std::memory_order_release);
  m_connection->pump(false);
  reportSizeChange();
  return true;
}

void VSTEditor::reportSizeChange() {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width == m_reportedWidth && height == m_reportedHeight) return;
  m_reportedWidth = width;
  m_reportedHeight = height;
  if (auto* host = dynamic_cast<AudioEffectX*>(getEffect())) host->sizeWindow(width, height);
}

void VSTEditor::close() {
  // Posts from other threads stop finding the dialog before it goes.
  m_dialogWindow.store(kNoWindow, std::memory_order_release);
  m_dialogThread.store(std::thread::id());
  if (dialog != nullptr) {
    CDlg_Editor* closing = dialog;
    dialog = nullptr;
    auto destroy = [closing] {
      closing->DestroyWindow();
      delete closing;
    };
    if (m_connection != nullptr) {
      m_connection->trapErrors(destroy);
    } else {
      destroy();
    }
  }
  m_parentWindow->Detach();
  if (m_connection != nullptr) m_connection->trapErrors([this] { m_connection->flush(); });
  m_connection.reset();
  systemWindow = nullptr;
}

void VSTEditor::idle() {
  if (dialog != nullptr && m_connection != nullptr) m_connection->pump(false);
}

void VSTEditor::postParameterValue(int index, float value) {
  const HWND window = m_dialogWindow.load(std::memory_order_acquire);
  if (window == kNoWindow) return;
  // Automation comes in bursts far above the idle rate: only the newest value
  // of each parameter matters to a slider.
  const LPARAM scaled = editor::parameterMessageValue(value);
  if (index >= 0 && postCoalescedMessage(window, WM_PARAM_VALUE, static_cast<unsigned>(index), scaled)) return;
  ::PostMessage(window, WM_PARAM_VALUE, static_cast<WPARAM>(static_cast<std::intptr_t>(index)), scaled);
}

void VSTEditor::refreshDialog() {
  const HWND window = m_dialogWindow.load(std::memory_order_acquire);
  if (window == kNoWindow) return;
  if (std::this_thread::get_id() == m_dialogThread.load() && dialog != nullptr) {
    dialog->RefreshFromEffect();
  } else {
    ::PostMessage(window, WM_REFRESH_FROM_EFFECT, 0, 0);
  }
}

void VSTEditor::showMessage(const char* text) { qmui::showMessage(text); }
