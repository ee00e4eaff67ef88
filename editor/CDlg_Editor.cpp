#include "editor/CDlg_Editor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "editor/ControlDisplay.h"
#include "editor/EditorSettings.h"
#include "editor/EditorTemplate.h"
#include "editor/ResponseDescription.h"
#include "editor/ResponseFolder.h"
#include "editor/VSTEditor.h"
#include "gpu/Device.h"
#include "gpu/Memory.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/ShellOpen.h"
#include "plugin/MyVSTAudioEffect.h"
#include "plugin/NoDeviceMessage.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace {

constexpr int kSliderCount = IRLib::kParameterCount;  // one per control; Reverse's is a check box
constexpr int kReadoutIds[] = {IDC_READOUT_DRY, IDC_READOUT_WET, IDC_READOUT_IN, IDC_READOUT_OUT};
static_assert(std::size(kReadoutIds) == IRLib::kLevelCount, "one readout per level, in index order");

int readoutId(int index) { return IRLib::isLevelIndex(index) ? kReadoutIds[index] : shapingReadoutId(index); }

bool isCheckBoxControl(int index) { return IRLib::controlRow(index).display == IRLib::DisplayRule::onOff; }

// A stored value as the check box shows it: the threshold of the control's text.
bool isOn(float value) { return IRLib::audibleValue(IRLib::controlRow(IRLib::kReverse), value) >= 0.5f; }

float defaultValue(int index) {
  return IRLib::isLevelIndex(index) ? editor::levelDefault(index) : IRLib::controlRow(index).defaultValue;
}
// The horizontal readouts share a row: each names its level.
constexpr const char* kReadoutPrefixes[] = {"Dry ", "Wet ", "", ""};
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
  static_assert(std::size(sliders) == IRLib::kLevelCount, "one slider per level, in index order");
  std::copy(std::begin(sliders), std::end(sliders), m_sliders);
  for (int index = IRLib::kLevelCount; index < kSliderCount; ++index)
    m_sliders[index] = isCheckBoxControl(index) ? nullptr : &m_shapingSliders[index - IRLib::kLevelCount];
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
  DDX_Control(exchange, IDC_RESPONSE_WAVEFORM, m_responsePanel);
  for (int index = IRLib::kLevelCount; index < kSliderCount; ++index) {
    if (m_sliders[index] != nullptr) DDX_Control(exchange, shapingControlId(index), *m_sliders[index]);
  }
  DDX_Control(exchange, shapingControlId(IRLib::kReverse), m_checkReverse);
}

BOOL CDlg_Editor::OnInitDialog() {
  if (!CDialog::OnInitDialog()) return FALSE;
  for (int index = 0; index < kSliderCount; ++index) {
    ShowReadout(index, m_pEffect->getParameter(index));
    if (m_sliders[index] == nullptr) continue;
    CSliderCtrl& control = *m_sliders[index];
    control.SetRange(0, editor::kSliderRange, FALSE);
    control.SetLineSize(editor::kLineStep);
    control.SetFineSize(editor::kFineStep);
    control.SetPageSize(editor::kPageStep);
    control.SetDefaultPos(editor::sliderPositionFromValue(defaultValue(index), control.isVertical()));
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
  ShowResponseOverview();
  SetTimer(kGpuUsageTimer, kGpuUsagePeriodMilliseconds);
  SetTimer(kOverviewTimer, kOverviewPeriodMilliseconds);
  return TRUE;
}

void CDlg_Editor::ShowReadout(int index, float value) {
  CWnd* readout = GetDlgItem(readoutId(index));
  if (readout == nullptr) return;
  if (IRLib::isLevelIndex(index)) {
    readout->SetWindowText((kReadoutPrefixes[index] + editor::levelText(value)).c_str());
    return;
  }
  // The host's text for the value the effect holds (times within the response
  // follow its length): what effGetParameterDisplay answers.
  char text[kVstMaxParamStrLen + 1] = {};
  m_pEffect->getParameterDisplay(index, text);
  if (readout->GetWindowText() != CString(text)) readout->SetWindowText(text);
  if (index == IRLib::kReverse) m_checkReverse.SetCheck(isOn(m_pEffect->getParameter(index)) ? BST_CHECKED : BST_UNCHECKED);
}

// Start, Length and the fades read as times within the response: a new
// response changes their texts.
void CDlg_Editor::ShowShapingReadouts() {
  for (int index = IRLib::kLevelCount; index < kSliderCount; ++index)
    ShowReadout(index, m_pEffect->getParameter(index));
}

CString CDlg_Editor::readoutText(int parameterIndex) const {
  const CWnd* readout = GetDlgItem(readoutId(parameterIndex));
  return readout != nullptr ? readout->GetWindowText() : CString();
}

CString CDlg_Editor::responseStateText() const {
  const CWnd* line = GetDlgItem(IDC_RESPONSE_STATE);
  return line != nullptr ? line->GetWindowText() : CString();
}

CString CDlg_Editor::responseDetailsText() const {
  const CWnd* line = GetDlgItem(IDC_RESPONSE_DETAILS);
  return line != nullptr ? line->GetWindowText() : CString();
}

void CDlg_Editor::ShowResponseOverview() {
  std::shared_ptr<const IRLib::ResponseOverview> overview = m_pEffect->getResponseOverview();
  const std::uint32_t hostRate = editor::hostRateFrom(m_pEffect->getSampleRate());
  if (CWnd* line = GetDlgItem(IDC_RESPONSE_STATE))
    line->SetWindowText(editor::responseStateLine(overview.get()).c_str());
  if (CWnd* line = GetDlgItem(IDC_RESPONSE_DETAILS))
    line->SetWindowText(editor::responseDetails(overview.get(), hostRate).c_str());
  const bool changed = overview != m_fileOverview;
  m_fileOverview = overview;
  ShowHeardResponse();
  if (!changed) return;
  ShowShapingReadouts();
  // A load elsewhere (a project restored, a refused file) changed what the
  // engine holds. The load may still run on another thread, which writes the
  // effect's device figures: only the engine's atomic total is read here.
  UpdateData(TRUE);
  m_strGpuRam = FormatGpuRam(m_deviceMemoryMB);
  UpdateData(FALSE);
}

// The panel draws the file's overview shaped by the controls' values now
// (the engine's rebuild follows them within its interval).
void CDlg_Editor::ShowHeardResponse() {
  IRLib::ShapingSettings settings;
  auto audible = [&](int index) { return IRLib::audibleValue(IRLib::controlRow(index), m_pEffect->getParameter(index)); };
  settings.start = audible(IRLib::kStart);
  settings.length = audible(IRLib::kLength);
  settings.fadeIn = audible(IRLib::kFadeIn);
  settings.fadeOut = audible(IRLib::kFadeOut);
  settings.stretch = audible(IRLib::kStretch);
  settings.reverse = audible(IRLib::kReverse);
  const bool unchanged = m_responsePanel.overview() != nullptr && settings == m_shownShaping &&
                         m_shownFileOverview == m_fileOverview;
  if (unchanged) return;
  m_shownShaping = settings;
  m_shownFileOverview = m_fileOverview;
  const double seconds =
      m_fileOverview && m_fileOverview->fileRate != 0 ? double(m_fileOverview->frames) / m_fileOverview->fileRate : 0.0;
  m_responsePanel.showHeard(editor::heardOverview(m_fileOverview, settings.shapeFor(seconds)));
}

void CDlg_Editor::ShowLoading(const char* path) {
  // The load blocks this thread: the panel is drawn as the engine will
  // report it meanwhile, before the load starts.
  const std::shared_ptr<const IRLib::ResponseOverview> loading = IRLib::ResponseOverview::loading(path);
  CWnd* state = GetDlgItem(IDC_RESPONSE_STATE);
  CWnd* details = GetDlgItem(IDC_RESPONSE_DETAILS);
  if (state == nullptr || details == nullptr) return;
  state->SetWindowText(editor::responseStateLine(loading.get()).c_str());
  details->SetWindowText(editor::responseDetails(loading.get(), 0).c_str());
  m_shownFileOverview.reset();
  m_responsePanel.showHeard({loading, {}});
  state->paintNow();
  details->paintNow();
  m_responsePanel.paintNow();
  if (m_connection != nullptr) m_connection->flush();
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

CString CDlg_Editor::FormatGpuRam() {
  m_deviceMemoryMB = m_pEffect->getDeviceMemoryMB();
  return FormatGpuRam(m_deviceMemoryMB);
}

CString CDlg_Editor::FormatGpuRam(std::uint32_t deviceMemoryMB) const {
  return editor::formatGpuRam(CudaLib::totalMemoryUsage.load(std::memory_order_relaxed), deviceMemoryMB);
}

void CDlg_Editor::UpdateGpuUsage() {
  m_fGpuUsage.update(m_pEffect->getEngineBlockMicros(), m_pEffect->getEngineBlockSize(), m_pEffect->getSampleRate());
  UpdateData(TRUE);
  m_strGpuUsage = m_fGpuUsage.text();
  UpdateData(FALSE);
}

void CDlg_Editor::OnTimer(UINT_PTR id) {
  if (id == kGpuUsageTimer) UpdateGpuUsage();
  if (id == kOverviewTimer) ShowResponseOverview();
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
    if (slider == nullptr || slider != control) continue;
    const float value = editor::valueFromSliderPosition(slider->GetPos(), slider->isVertical());
    m_pEffect->setParameterAutomated(index, value);
    ShowReadout(index, value);
    ShowHeardResponse();
  }
}

void CDlg_Editor::moveSlider(WPARAM index, LPARAM scaledValue) {
  // The index comes from whoever called setParameter; only the four sliders
  // can be moved.
  if (index >= static_cast<WPARAM>(kSliderCount)) return;
  if (m_sliders[index] == nullptr) {
    ShowReadout(static_cast<int>(index), m_pEffect->getParameter(static_cast<VstInt32>(index)));
    ShowHeardResponse();
    return;
  }
  CSliderCtrl& control = *m_sliders[index];
  control.SetPos(editor::sliderPositionFromScaled(static_cast<std::int32_t>(scaledValue), control.isVertical()));
  // The readout shows the value the effect holds now, not the posted one:
  // posts are coalesced, and the newest value is what plays.
  ShowReadout(static_cast<int>(index), m_pEffect->getParameter(static_cast<VstInt32>(index)));
  ShowHeardResponse();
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
  if (id == shapingControlId(IRLib::kReverse) && code == BN_CLICKED) {
    OnReverse();
    return TRUE;
  }
  if (id == IDC_LISTEN && code == BN_CLICKED) {
    m_pEffect->listenToResponse();
    return TRUE;
  }
  if ((id == IDC_PREVIOUS_RESPONSE || id == IDC_NEXT_RESPONSE) && code == BN_CLICKED) {
    OnStepResponse(id == IDC_NEXT_RESPONSE ? 1 : -1);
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

void CDlg_Editor::OnReverse() {
  const float value = m_checkReverse.GetCheck() == BST_CHECKED ? 1.0f : 0.0f;
  m_pEffect->setParameterAutomated(IRLib::kReverse, value);
  ShowReadout(IRLib::kReverse, value);
  ShowHeardResponse();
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
  dialog.setPreview(editor::describeResponseFile);
  if (dialog.DoModal() != IDOK) return;
  loadResponseFile(dialog.GetPathName(), true);
}

bool CDlg_Editor::loadResponseFile(const char* path, bool reportFailure) {
  ShowLoading(path);
  const bool loaded = m_pEffect->loadImpulseResponse(path, m_pEffect->getDeviceIndex());
  AfterLoadAttempt();
  if (loaded || !reportFailure) return loaded;
  // The effect refuses a path its record cannot hold before the engine
  // sees it: the engine's reason would be an older load's.
  constexpr std::size_t kPathCapacity = sizeof(SettingsRecord::impulseResponsePath);
  std::string reason = std::strlen(path) >= kPathCapacity
                           ? "its path is longer than " + std::to_string(kPathCapacity - 1) + " bytes"
                           : m_pEffect->getLastLoadReason();
  if (reason.empty()) reason = "the engine did not take it";
  const std::string name = editor::fileNameOf(path);
  AfxMessageBox(("Could not load the impulse response " + name + ":\n" + reason).c_str(), MB_OK);
  return false;
}

void CDlg_Editor::AfterLoadAttempt() {
  // A refused file leaves the engine without a response: the figures are
  // shown again either way.
  UpdateData(TRUE);
  m_strGpuUsage = "-";
  m_fGpuUsage.reset();
  ShowImpulseResponsePath();
  m_strGpuRam = FormatGpuRam();
  UpdateData(FALSE);
  ShowResponseOverview();
}

void CDlg_Editor::OnStepResponse(int step) {
  // From the file last tried, so that a refused one can be stepped past.
  const std::shared_ptr<const IRLib::ResponseOverview> overview = m_pEffect->getResponseOverview();
  const std::string from = overview != nullptr ? overview->path : m_pEffect->getImpulseResponsePath();
  const std::string next = editor::neighbourResponse(from, step);
  if (next.empty()) {
    MessageBeep(0);
    return;
  }
  loadResponseFile(next.c_str(), false);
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
  for (int index = 0; index < kSliderCount; ++index) ShowReadout(index, m_pEffect->getParameter(index));
  ShowResponseOverview();
}
