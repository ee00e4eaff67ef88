#include "editor/CDlg_Editor.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "editor/EditorSettings.h"
#include "editor/EditorTemplate.h"
#include "editor/VSTEditor.h"
#include "gpu/Device.h"
#include "gpu/Memory.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/ShellOpen.h"
#include "plugin/MyVSTAudioEffect.h"
#include "plugin/NoDeviceMessage.h"

namespace {

constexpr int kSliderCount = IRLib::kLevelCount;  // one per level: the shaping controls have none yet
constexpr const char* kLoadFailedMessage =
    "Failed to load impulse response. Make sure to select only stereo PCM Wave Files";
// Every type the engine reads: WAV itself, and what libsndfile reads for it.
constexpr const char* kImpulseResponseFilter =
    "Impulse responses (*.wav *.flac *.aiff *.w64 *.rf64 *.caf)|"
    "*.wav;*.wave;*.flac;*.aif;*.aiff;*.aifc;*.w64;*.rf64;*.caf|"
    "Wave Files (*.wav)|*.wav|All files (*)|*||";

editor::DeviceRecord readDevice(int index) {
  editor::DeviceRecord record;
  cudaDeviceProp properties{};
  if (!CudaLib::Device::getDeviceProperties(index, properties)) return record;
  record.readable = true;
  record.emulation = CudaLib::Device::isEmulation(properties);
  record.name = properties.name;
  record.totalGlobalMem = properties.totalGlobalMem;
  return record;
}

}  // namespace

CDlg_Editor::CDlg_Editor(VSTEditor* editor, CWnd* parent)
    : CDialog(IDD_EDITOR, parent),
      m_pEditor(editor),
      m_pEffect(static_cast<MyVSTAudioEffect*>(editor->getEffect())) {
  CSliderCtrl* const sliders[] = {&m_sliderDryVol, &m_sliderWetVol, &m_sliderInVol, &m_sliderOutVol};
  static_assert(std::size(sliders) == kSliderCount, "one slider per parameter, in index order");
  std::copy(std::begin(sliders), std::end(sliders), m_sliders);
}

CDlg_Editor::~CDlg_Editor() {
  if (IsWindow()) DestroyWindow();
}

void CDlg_Editor::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  DDX_Control(exchange, IDC_SLIDER_DRY, m_sliderDryVol);
  DDX_Control(exchange, IDC_SLIDER_WET, m_sliderWetVol);
  DDX_Control(exchange, IDC_SLIDER_IN, m_sliderInVol);
  DDX_Control(exchange, IDC_SLIDER_OUT, m_sliderOutVol);
  DDX_Text(exchange, IDC_IMPULSE_RESPONSE, m_strImpulseResponse);
  DDX_Text(exchange, IDC_GPU_USAGE, m_strGpuUsage);
  DDX_Text(exchange, IDC_GPU_RAM, m_strGpuRam);
  DDX_Text(exchange, IDC_VERSION, m_strVersion);
  DDX_Control(exchange, IDC_LINK_MAIL, m_linkMail);
  DDX_Control(exchange, IDC_LINK_HOME, m_linkHome);
  DDX_Control(exchange, IDC_DEVICE, m_comboDevice);
  DDX_Control(exchange, IDC_ZERO_LATENCY, m_checkZeroLatency);
}

BOOL CDlg_Editor::OnInitDialog() {
  if (!CDialog::OnInitDialog()) return FALSE;
  for (int index = 0; index < kSliderCount; ++index) {
    CSliderCtrl& control = *m_sliders[index];
    control.SetRange(0, editor::kSliderRange, FALSE);
    control.SetPos(editor::sliderPositionFromValue(m_pEffect->getParameter(index), control.isVertical()));
  }
  m_linkMail.SetTarget((std::string("mailto:") + supportMailAddress).c_str());
  m_linkHome.SetTarget(homePageUrl);
  UpdateData(TRUE);
  FillDeviceList();
  m_strGpuUsage = "-";
  m_strGpuRam = "-";
  m_fGpuUsage.reset();
  ShowImpulseResponsePath();
  m_strGpuRam = FormatGpuRam();
  m_strVersion = kEditorVersion;
  UpdateData(FALSE);
  ShowLatencyMode();
  SetTimer(kGpuUsageTimer, kGpuUsagePeriodMilliseconds);
  return TRUE;
}

void CDlg_Editor::FillDeviceList() {
  std::vector<editor::DeviceListItem> items;
  const bool counted = editor::buildDeviceList(
      [](int& count) { return CudaLib::Device::getDeviceCount(count); }, readDevice, items);
  if (!counted) return;  // the list stays as it is: empty, nothing selected
  m_comboDevice.ResetContent();
  m_deviceItems = items;
  for (const editor::DeviceListItem& item : m_deviceItems) {
    const int position = m_comboDevice.AddString(item.text.c_str());
    m_comboDevice.SetItemData(position, static_cast<DWORD_PTR>(static_cast<std::intptr_t>(item.deviceIndex)));
  }
  m_comboDevice.SetCurSel(0);
}

void CDlg_Editor::ShowImpulseResponsePath() { m_strImpulseResponse = m_pEffect->getImpulseResponsePath(); }

CString CDlg_Editor::FormatGpuRam() const {
  return editor::formatGpuRam(CudaLib::totalMemoryUsage.load(std::memory_order_relaxed),
                              m_pEffect->getDeviceMemoryMB());
}

void CDlg_Editor::UpdateGpuUsage() {
  m_fGpuUsage.update(m_pEffect->getEngineBlockMicros(), m_pEffect->getEngineBlockSize(), m_pEffect->getSampleRate());
  UpdateData(TRUE);
  m_strGpuUsage = m_fGpuUsage.text();
  UpdateData(FALSE);
}

void CDlg_Editor::OnTimer(UINT_PTR id) {
  if (id == kGpuUsageTimer) UpdateGpuUsage();
  CDialog::OnTimer(id);
}

void CDlg_Editor::OnHScroll(UINT code, UINT position, CWnd* scrollBar) {
  CDialog::OnHScroll(code, position, scrollBar);
  OnSliderScroll(scrollBar);
}

void CDlg_Editor::OnVScroll(UINT code, UINT position, CWnd* scrollBar) {
  CDialog::OnVScroll(code, position, scrollBar);
  OnSliderScroll(scrollBar);
}

void CDlg_Editor::OnSliderScroll(CWnd* control) {
  for (int index = 0; index < kSliderCount; ++index) {
    CSliderCtrl* slider = m_sliders[index];
    if (slider != control) continue;
    m_pEffect->setParameterAutomated(index, editor::valueFromSliderPosition(slider->GetPos(), slider->isVertical()));
  }
}

void CDlg_Editor::moveSlider(WPARAM index, LPARAM scaledValue) {
  // The index comes from whoever called setParameter; only the four sliders
  // can be moved.
  if (index >= static_cast<WPARAM>(kSliderCount)) return;
  CSliderCtrl& control = *m_sliders[index];
  control.SetPos(editor::sliderPositionFromScaled(static_cast<std::int32_t>(scaledValue), control.isVertical()));
}

LRESULT CDlg_Editor::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PARAM_VALUE) moveSlider(wParam, lParam);
  if (message == WM_REFRESH_FROM_EFFECT) RefreshFromEffect();
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CDlg_Editor::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == IDC_BROWSE && code == BN_CLICKED) {
    OnBrowse();
    return TRUE;
  }
  if (id == IDC_DONATE && code == BN_CLICKED) {
    OnDonate();
    return TRUE;
  }
  if (id == IDC_ZERO_LATENCY && code == BN_CLICKED) {
    OnZeroLatency();
    return TRUE;
  }
  if (id == IDC_DEVICE && code == CBN_SELCHANGE) {
    OnDeviceSelChange();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CDlg_Editor::OnZeroLatency() {
  m_pEffect->setLatencyMode(m_checkZeroLatency.GetCheck() == BST_CHECKED ? LatencyMode::zero
                                                                         : LatencyMode::engineBlocks);
}

void CDlg_Editor::ShowLatencyMode() {
  m_checkZeroLatency.SetCheck(m_pEffect->getLatencyMode() == LatencyMode::zero ? BST_CHECKED : BST_UNCHECKED);
}

void CDlg_Editor::OnBrowse() {
  if (!m_pEffect->isDeviceUsable()) {
    AfxMessageBox(noDeviceMessage, MB_OK);
    return;
  }
  CFileDialog dialog(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kImpulseResponseFilter, this);
  if (dialog.DoModal() != IDOK) return;
  const CString path = dialog.GetPathName();
  if (!m_pEffect->loadImpulseResponse(path, m_pEffect->getDeviceIndex())) {
    // The fixed text, then the engine's reason on a line of its own.
    const std::string reason = m_pEffect->getLastLoadReason();
    const std::string message = reason.empty() ? std::string(kLoadFailedMessage) : kLoadFailedMessage + ("\n" + reason);
    AfxMessageBox(message.c_str(), MB_OK);
    return;
  }
  UpdateData(TRUE);
  m_strGpuUsage = "-";
  m_fGpuUsage.reset();
  ShowImpulseResponsePath();
  m_strGpuRam = FormatGpuRam();
  UpdateData(FALSE);
}

void CDlg_Editor::OnDeviceSelChange() {
  const std::string path = m_pEffect->getImpulseResponsePath();
  const int position = m_comboDevice.GetCurSel();
  if (position < 0) return;
  const auto device = static_cast<std::int32_t>(static_cast<std::intptr_t>(m_comboDevice.GetItemData(position)));
  // The placeholder item stands for no device at all.
  if (device == editor::kNoDeviceItem) return;
  m_pEffect->loadImpulseResponse(path.c_str(), device);
}

void CDlg_Editor::OnDonate() { qmui::shellOpen(donationPageUrl); }

void CDlg_Editor::RefreshFromEffect() {
  UpdateData(TRUE);
  m_strGpuRam = FormatGpuRam();
  ShowImpulseResponsePath();
  m_strGpuUsage = "-";
  m_fGpuUsage.reset();
  m_comboDevice.SetCurSel(editor::listPositionOfDevice(m_deviceItems, m_pEffect->getDeviceIndex()));
  UpdateData(FALSE);
  ShowLatencyMode();
}
