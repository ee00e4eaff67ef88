// CDlg_Editor: the plug-in's editor window, a modeless dialog from template
// 101 inside the host's window. It shows the impulse-response path, the
// four level sliders, the device list, the GPU load (once a second) and
// memory figures, the version, two links and a Donate! button.
//
// Thread contract: everything runs on the host's user-interface thread, the
// one that opened the editor: handlers, timers and the private messages
// posted to the dialog by the bridge from any thread (WM_PARAM_VALUE,
// WM_REFRESH_FROM_EFFECT). Engine figures are read as single atomics.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/CHyperLink.h"
#include "editor/EditorLogic.h"
#include "irLib/ParameterTable.h"
#include "platform/x11/CComboBox.h"
#include "platform/x11/CDialog.h"
#include "platform/x11/CSliderCtrl.h"
#include "platform/x11/Win32Names.h"

class VSTEditor;
class MyVSTAudioEffect;

// The parameter change the bridge posts: wParam index, lParam value x 10000.
constexpr UINT WM_PARAM_VALUE = WM_USER + 1;
// A settings restore on a thread other than the dialog's asks for a
// refresh with this message instead of touching the dialog.
constexpr UINT WM_REFRESH_FROM_EFFECT = WM_USER + 2;

class CDlg_Editor : public CDialog {
 public:
  static constexpr UINT_PTR kGpuUsageTimer = 0;
  static constexpr UINT kGpuUsagePeriodMilliseconds = 1000;

  CDlg_Editor(VSTEditor* editor, CWnd* parent);
  ~CDlg_Editor() override;

  void RefreshFromEffect();
  VSTEditor* GetEditor() const { return m_pEditor; }

  // For tests and the test host: the controls and figures as shown.
  CSliderCtrl& slider(int parameterIndex) { return *m_sliders[parameterIndex]; }
  CComboBox& deviceList() { return m_comboDevice; }
  CButton& zeroLatencyBox() { return m_checkZeroLatency; }
  CHyperLink& mailLink() { return m_linkMail; }
  CHyperLink& homeLink() { return m_linkHome; }
  const CString& impulseResponseText() const { return m_strImpulseResponse; }
  const CString& gpuUsageText() const { return m_strGpuUsage; }
  const CString& gpuRamText() const { return m_strGpuRam; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* exchange) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnHScroll(UINT code, UINT position, CWnd* scrollBar) override;
  void OnVScroll(UINT code, UINT position, CWnd* scrollBar) override;
  void OnTimer(UINT_PTR id) override;

 private:
  void OnBrowse();
  void OnDonate();
  void OnDeviceSelChange();
  void OnZeroLatency();
  void ShowLatencyMode();
  void OnSliderScroll(CWnd* control);
  void UpdateGpuUsage();
  void FillDeviceList();
  void ShowImpulseResponsePath();
  CString FormatGpuRam() const;
  void moveSlider(WPARAM index, LPARAM scaledValue);

  VSTEditor* m_pEditor;
  MyVSTAudioEffect* m_pEffect;
  CSliderCtrl m_sliderDryVol;
  CSliderCtrl m_sliderWetVol;
  CSliderCtrl m_sliderInVol;
  CSliderCtrl m_sliderOutVol;
  editor::GpuUsageMeter m_fGpuUsage;
  CSliderCtrl* m_sliders[IRLib::kLevelCount];
  CString m_strImpulseResponse;
  CString m_strGpuUsage;
  CString m_strGpuRam;
  CString m_strVersion;
  CHyperLink m_linkMail;
  CHyperLink m_linkHome;
  CComboBox m_comboDevice;
  CButton m_checkZeroLatency;
  // The device list's items with their device indexes.
  std::vector<editor::DeviceListItem> m_deviceItems;
};
