#include "editor/EditorTemplate.h"

#include "editor/EditorSettings.h"
#include "irLib/ParameterTable.h"
#include "platform/x11/DialogTemplate.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace editor {
namespace {

using qmui::ControlClass;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kVerticalSlider = kChild | TBS_VERT | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
constexpr DWORD kHorizontalSlider = kChild | TBS_BOTH | TBS_NOTICKS | WS_TABSTOP;
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX;
constexpr DWORD kLeftLabel = kChild | WS_GROUP | SS_LEFT | SS_CENTERIMAGE;
constexpr DWORD kCentredLabel = kChild | WS_GROUP | SS_CENTER | SS_CENTERIMAGE;
constexpr DWORD kReadOnlyEdit = kChild | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP;
constexpr DWORD kPushButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kDropDownList = kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

#if QUILLMERE_EDITOR_ON_PROCESSOR
// The engine's figures on the processor: the worker's time per block against
// the block's duration, and the memory the engine holds.
constexpr const char* kCreditsLine = "Convolution on the processor with FFTW";
constexpr const char* kLoadLabel = "Engine load";
constexpr const char* kMemoryLabel = "Memory";
#else
constexpr const char* kCreditsLine = "Convolution on the graphics card with CUDA and cuFFT";
constexpr const char* kLoadLabel = "GPU Usage";
constexpr const char* kMemoryLabel = "GPU Ram";
#endif

// The window keeps the original 278 x 230 block where it was and grows
// around it on a grid (dialog units):
// - column A, x 6..270: the original controls, with the levels' readouts
//   in the Mix group's last row and under the In and Out groups;
// - column B, x 282..552: the Response group (state line, details,
//   waveform, Previous/Next); the shaping controls (start, length, fades,
//   stretch, reverse) take a row below it, y 264 on;
// - row 2 of column A, y 232..262: the Latency group, x 6..102; the Wet
//   group (pre-delay, low cut, high cut, width) takes x 108..270, y 232..330;
// - row 2 of column B, y 264..330: the Response controls (start, length,
//   fades, stretch, reverse) in two columns of three.
// Both groups are generated from the control table's rows.
constexpr short kWindowWidth = 558;
constexpr short kWindowHeight = 334;

// One shaping control's row in its group: caption, slider (or check box),
// readout, left to right.
struct ShapingCell {
  short x, y;                               // the caption's top left
  short captionWidth, sliderWidth, readoutWidth;
};

constexpr short kShapingRowHeight = 16;
constexpr short kWetX = 114, kWetY = 246;
constexpr short kResponseX = 288, kResponseY = 278;

ShapingCell wetCell(int order) { return {kWetX, static_cast<short>(kWetY + order * kShapingRowHeight), 38, 74, 38}; }

ShapingCell responseCell(int order) {
  const short column = static_cast<short>(order / 3), row = static_cast<short>(order % 3);
  return {static_cast<short>(kResponseX + column * 132), static_cast<short>(kResponseY + row * kShapingRowHeight),
          36, 54, 38};
}

void addShapingControl(const IRLib::ControlRow& row, const ShapingCell& cell, std::vector<DialogItem>& items) {
  const int index = row.index;
  const short sliderX = static_cast<short>(cell.x + cell.captionWidth);
  const short readoutX = static_cast<short>(sliderX + cell.sliderWidth + 2);
  if (row.display == IRLib::DisplayRule::onOff) {
    items.push_back({ControlClass::Button, shapingControlId(index), kCheckBox, row.editorLabel, cell.x, cell.y,
                     static_cast<short>(cell.captionWidth + cell.sliderWidth), 10});
  } else {
    items.push_back({ControlClass::Static, -1, kLeftLabel, row.editorLabel, cell.x, cell.y, cell.captionWidth, 10});
    items.push_back({ControlClass::Trackbar, shapingControlId(index), kHorizontalSlider, "", sliderX,
                     static_cast<short>(cell.y - 2), cell.sliderWidth, 14});
  }
  items.push_back({ControlClass::Static, shapingReadoutId(index), kLeftLabel, "", readoutX, cell.y, cell.readoutWidth,
                   10});
}

// The Wet and Response groups, one control per table row of their target.
void addShapingGroups(std::vector<DialogItem>& items) {
  items.push_back({ControlClass::Button, -1, kGroupBox, "Wet", 108, 232, 162, 98});
  items.push_back({ControlClass::Button, -1, kGroupBox, "Response", 282, 264, 270, 66});
  int wetOrder = 0, responseOrder = 0;
  for (const IRLib::ControlRow& row : IRLib::kControls) {
    if (row.target == IRLib::ControlTarget::wetSignal) addShapingControl(row, wetCell(wetOrder++), items);
    if (row.target == IRLib::ControlTarget::responseBuild) addShapingControl(row, responseCell(responseOrder++), items);
  }
}

const qmui::DialogTemplate kEditorTemplate = [] {
  qmui::DialogTemplate made{
    WS_CHILD | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
    kWindowWidth,
    kWindowHeight,
    "MS Shell Dlg",
    8,
    {
        {ControlClass::Button, -1, kGroupBox, IRLib::controlRow(IRLib::kInVol).editorLabel, 204, 42, 30, 180},
        {ControlClass::Trackbar, IDC_SLIDER_IN, kVerticalSlider, "", 210, 54, 18, 162},
        {ControlClass::Button, -1, kGroupBox, IRLib::controlRow(IRLib::kOutVol).editorLabel, 240, 42, 30, 180},
        {ControlClass::Trackbar, IDC_SLIDER_OUT, kVerticalSlider, "", 246, 54, 18, 162},
        {ControlClass::Edit, IDC_IMPULSE_RESPONSE, kReadOnlyEdit, "", 12, 18, 228, 14},
        {ControlClass::Button, IDC_BROWSE, kPushButton, "...", 246, 18, 18, 14},
        {ControlClass::Button, -1, kGroupBox, "Impulse Response", 6, 6, 264, 30},
        {ControlClass::Button, -1, kGroupBox, "", 6, 150, 192, 72},
        {ControlClass::Button, -1, kGroupBox, "Mix", 6, 42, 192, 54},
        {ControlClass::Trackbar, IDC_SLIDER_DRY, kHorizontalSlider, "", 54, 54, 138, 15},
        {ControlClass::Static, -1, kLeftLabel, IRLib::controlRow(IRLib::kDryVol).editorLabel, 12, 54, 42, 12},
        {ControlClass::Trackbar, IDC_SLIDER_WET, kHorizontalSlider, "", 54, 72, 138, 15},
        {ControlClass::Static, -1, kLeftLabel, IRLib::controlRow(IRLib::kWetVol).editorLabel, 12, 72, 42, 12},
        {ControlClass::Static, -1, kCentredLabel, "Quillmere Processor - Version", 26, 156, 132, 8},
        {ControlClass::Static, -1, kCentredLabel, kCreditsLine, 12, 164, 180, 8},
        {ControlClass::Static, -1, kCentredLabel, "Questions? Comments?", 12, 175, 180, 8},
        {ControlClass::Static, IDC_LINK_MAIL, kCentredLabel, "Mail to " QUILLMERE_SUPPORT_MAIL_ADDRESS, 12, 185, 180,
         8},
        {ControlClass::Static, IDC_LINK_HOME, kCentredLabel, "Visit " QUILLMERE_HOME_PAGE_URL, 12, 194, 180, 8},
        {ControlClass::Button, -1, kGroupBox, "Information", 6, 102, 192, 48},
        {ControlClass::Static, -1, kLeftLabel, kLoadLabel, 12, 130, 42, 12},
        {ControlClass::Static, -1, kLeftLabel, kMemoryLabel, 84, 130, 30, 12},
        {ControlClass::Edit, IDC_GPU_USAGE, kReadOnlyEdit, "", 54, 130, 24, 14},
        {ControlClass::Edit, IDC_GPU_RAM, kReadOnlyEdit, "", 120, 130, 72, 14},
        {ControlClass::Static, IDC_VERSION, kLeftLabel, "0.01", 160, 156, 18, 8},
        {ControlClass::Static, -1, kLeftLabel, "Device", 12, 111, 36, 12},
        {ControlClass::Button, IDC_DONATE, kPushButton, "Donate!", 75, 204, 50, 14},
        {ControlClass::Button, IDC_ZERO_LATENCY, kCheckBox, "Zero latency", 12, 244, 84, 10},
        {ControlClass::ComboBox, IDC_DEVICE, kDropDownList, "", 54, 114, 138, 114},
        {ControlClass::Button, -1, kGroupBox, "Latency", 6, 232, 96, 28},
        {ControlClass::Static, IDC_READOUT_DRY, kLeftLabel, "", 54, 87, 66, 8},
        {ControlClass::Static, IDC_READOUT_WET, kLeftLabel, "", 126, 87, 66, 8},
        {ControlClass::Static, IDC_READOUT_IN, kCentredLabel, "", 204, 223, 30, 8},
        {ControlClass::Static, IDC_READOUT_OUT, kCentredLabel, "", 240, 223, 30, 8},
        {ControlClass::Button, -1, kGroupBox, "Response", 282, 6, 270, 254},
        {ControlClass::Static, IDC_RESPONSE_STATE, kLeftLabel, "", 288, 18, 258, 10},
        {ControlClass::Static, IDC_RESPONSE_DETAILS, kLeftLabel, "", 288, 29, 258, 10},
        {ControlClass::Static, IDC_RESPONSE_WAVEFORM, kChild, "", 288, 42, 258, 192},
        {ControlClass::Button, IDC_PREVIOUS_RESPONSE, kPushButton, "< Previous", 288, 240, 60, 14},
        {ControlClass::Button, IDC_NEXT_RESPONSE, kPushButton, "Next >", 352, 240, 60, 14},
        {ControlClass::Button, IDC_LISTEN, kPushButton, "Listen", 486, 240, 60, 14},
    }};
  addShapingGroups(made.items);
  return made;
}();

}  // namespace

void registerEditorTemplate() { qmui::registerDialogTemplate(IDD_EDITOR, &kEditorTemplate); }

}  // namespace editor
