// CDlg_Editor: the plug-in's editor window, a modeless dialog from template
// 101 inside the host's window. It shows the impulse-response path, the
// four level sliders and the shaping controls (Wet, Response) with their
// readouts, the response panel (the state of
// the last load, the response's details and waveform, Previous/Next), the
// device list, the engine load (once a second) and memory figures, the
// latency mode, the version, two links and a Donate! button.
//
// Thread contract: everything runs on the host's user-interface thread, the
// one that opened the editor: handlers, timers and the private messages
// posted to the dialog by the bridge from any thread (WM_PARAM_VALUE,
// WM_REFRESH_FROM_EFFECT). Engine figures are read as single atomics; the
// response overview is the engine's immutable copy, polled by a timer.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/CHyperLink.h"
#include "editor/EditorLogic.h"
#include "editor/ResponsePanel.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingSettings.h"
#include "platform/x11/CComboBox.h"
#include "platform/x11/CDialog.h"
#include "platform/x11/CSliderCtrl.h"

class VSTEditor;
class MyVSTAudioEffect;

// The parameter change the bridge posts: wParam index, lParam value x 10000.
constexpr qmui::UINT WM_PARAM_VALUE = qmui::WM_USER + 1;
// A settings restore on a thread other than the dialog's asks for a
// refresh with this message instead of touching the dialog.
constexpr qmui::UINT WM_REFRESH_FROM_EFFECT = qmui::WM_USER + 2;

class CDlg_Editor : public qmui::CDialog {
 public:
  static constexpr qmui::UINT_PTR kGpuUsageTimer = 0;
  static constexpr qmui::UINT kGpuUsagePeriodMilliseconds = 1000;
  // Loads requested elsewhere (a project restored) show within this.
  static constexpr qmui::UINT_PTR kOverviewTimer = 1;
  static constexpr qmui::UINT kOverviewPeriodMilliseconds = 100;

  CDlg_Editor(VSTEditor* editor, qmui::CWnd* parent);
  ~CDlg_Editor() override;

  void RefreshFromEffect();
  VSTEditor* GetEditor() const { return m_pEditor; }

  // For tests and the test host: the controls and figures as shown.
  qmui::CSliderCtrl& slider(int parameterIndex) { return *m_sliders[parameterIndex]; }
  bool hasSlider(int parameterIndex) const { return m_sliders[parameterIndex] != nullptr; }
  qmui::CButton& reverseBox() { return m_checkReverse; }
  qmui::CComboBox& deviceList() { return m_comboDevice; }
  qmui::CButton& zeroLatencyBox() { return m_checkZeroLatency; }
  CHyperLink& mailLink() { return m_linkMail; }
  CHyperLink& homeLink() { return m_linkHome; }
  const qmui::CString& impulseResponseText() const { return m_strImpulseResponse; }
  const qmui::CString& gpuUsageText() const { return m_strGpuUsage; }
  const qmui::CString& gpuRamText() const { return m_strGpuRam; }
  qmui::CString readoutText(int parameterIndex) const;
  qmui::CString responseStateText() const;
  qmui::CString responseDetailsText() const;
  ResponsePanel& responsePanel() { return m_responsePanel; }
  // Loads `path` as the Browse button does, the failure box included.
  bool loadResponseFile(const char* path, bool reportFailure);

 protected:
  qmui::BOOL OnInitDialog() override;
  void DoDataExchange(qmui::CDataExchange* exchange) override;
  qmui::LRESULT WindowProc(qmui::UINT message, qmui::WPARAM wParam, qmui::LPARAM lParam) override;
  qmui::BOOL OnCommand(qmui::WPARAM wParam, qmui::LPARAM lParam) override;
  void OnHScroll(qmui::UINT code, qmui::UINT position, qmui::CWnd* scrollBar) override;
  void OnVScroll(qmui::UINT code, qmui::UINT position, qmui::CWnd* scrollBar) override;
  void OnTimer(qmui::UINT_PTR id) override;

 private:
  void OnBrowse();
  void OnStepResponse(int step);
  void ShowReadout(int index, float value);
  void ShowShapingReadouts();
  void OnReverse();
  void ShowResponseOverview();
  void ShowHeardResponse();
  void ShowLoading(const char* path);
  void AfterLoadAttempt();
  void OnDonate();
  void OnDeviceSelChange();
  void OnZeroLatency();
  void ShowLatencyMode();
  void OnSliderScroll(qmui::CWnd* control);
  void UpdateGpuUsage();
  void FillDeviceList();
  void ShowImpulseResponsePath();
  // Reads the device's size from the effect (this thread's own paths only).
  qmui::CString FormatGpuRam();
  qmui::CString FormatGpuRam(std::uint32_t deviceMemoryMB) const;
  void moveSlider(qmui::WPARAM index, qmui::LPARAM scaledValue);

  VSTEditor* m_pEditor;
  MyVSTAudioEffect* m_pEffect;
  qmui::CSliderCtrl m_sliderDryVol;
  qmui::CSliderCtrl m_sliderWetVol;
  qmui::CSliderCtrl m_sliderInVol;
  qmui::CSliderCtrl m_sliderOutVol;
  editor::GpuUsageMeter m_fGpuUsage;
  // The slider of each control; null for Reverse, a check box.
  qmui::CSliderCtrl* m_sliders[IRLib::kParameterCount];
  // The shaping controls, made from the table's rows (control kLevelCount + i).
  qmui::CSliderCtrl m_shapingSliders[IRLib::kShapingCount];
  qmui::CButton m_checkReverse;
  ResponsePanel m_responsePanel;
  // The engine's overview of the file, and what the panel last drew from.
  std::shared_ptr<const IRLib::ResponseOverview> m_fileOverview;
  std::shared_ptr<const IRLib::ResponseOverview> m_shownFileOverview;
  IRLib::ShapingSettings m_shownShaping;
  std::uint32_t m_deviceMemoryMB = 0;  // as last read by FormatGpuRam()
  qmui::CString m_strImpulseResponse;
  qmui::CString m_strGpuUsage;
  qmui::CString m_strGpuRam;
  qmui::CString m_strVersion;
  CHyperLink m_linkMail;
  CHyperLink m_linkHome;
  qmui::CComboBox m_comboDevice;
  qmui::CButton m_checkZeroLatency;
  // The device list's items with their device indexes.
  std::vector<editor::DeviceListItem> m_deviceItems;
};
