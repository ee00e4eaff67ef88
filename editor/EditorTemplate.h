// Dialog template 101, the editor's window, and its control identifiers.
#pragma once

constexpr unsigned IDD_EDITOR = 101;

constexpr int IDC_SLIDER_IN = 1003;
constexpr int IDC_SLIDER_OUT = 1006;
constexpr int IDC_IMPULSE_RESPONSE = 1007;
constexpr int IDC_BROWSE = 1008;
constexpr int IDC_SLIDER_DRY = 1009;
constexpr int IDC_SLIDER_WET = 1010;
constexpr int IDC_GPU_USAGE = 1011;
constexpr int IDC_GPU_RAM = 1012;
constexpr int IDC_VERSION = 1013;
constexpr int IDC_LINK_MAIL = 1014;
constexpr int IDC_LINK_HOME = 1015;
constexpr int IDC_DONATE = 1017;
constexpr int IDC_DEVICE = 1018;
constexpr int IDC_ZERO_LATENCY = 1019;
// The readouts beside the four levels, in parameter order.
constexpr int IDC_READOUT_DRY = 1020;
constexpr int IDC_READOUT_WET = 1021;
constexpr int IDC_READOUT_IN = 1022;
constexpr int IDC_READOUT_OUT = 1023;
// The response panel.
constexpr int IDC_RESPONSE_STATE = 1024;
constexpr int IDC_RESPONSE_DETAILS = 1025;
constexpr int IDC_RESPONSE_WAVEFORM = 1026;
constexpr int IDC_PREVIOUS_RESPONSE = 1027;
constexpr int IDC_NEXT_RESPONSE = 1028;
constexpr int IDC_LISTEN = 1029;

// The shaping controls are made from the control table: control i
// (kLevelCount <= i < kParameterCount) has its slider, or Reverse its check
// box, at id 1100 + i and its readout at 1200 + i.
constexpr int kShapingControlIdBase = 1100;
constexpr int kShapingReadoutIdBase = 1200;
constexpr int shapingControlId(int parameterIndex) { return kShapingControlIdBase + parameterIndex; }
constexpr int shapingReadoutId(int parameterIndex) { return kShapingReadoutIdBase + parameterIndex; }

namespace editor {
// Registers template 101 with the window layer (idempotent).
void registerEditorTemplate();
}  // namespace editor
