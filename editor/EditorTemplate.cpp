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

const qmui::DialogTemplate kEditorTemplate{
    WS_CHILD | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
    278,
    230,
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
        {ControlClass::Static, -1, kCentredLabel, "Convolution on the graphics card with CUDA and cuFFT", 12, 164,
         180, 8},
        {ControlClass::Static, -1, kCentredLabel, "Questions? Comments?", 12, 175, 180, 8},
        {ControlClass::Static, IDC_LINK_MAIL, kCentredLabel, "Mail to " QUILLMERE_SUPPORT_MAIL_ADDRESS, 12, 185, 180,
         8},
        {ControlClass::Static, IDC_LINK_HOME, kCentredLabel, "Visit " QUILLMERE_HOME_PAGE_URL, 12, 194, 180, 8},
        {ControlClass::Button, -1, kGroupBox, "Information", 6, 102, 192, 48},
        {ControlClass::Static, -1, kLeftLabel, "GPU Usage", 12, 130, 42, 12},
        {ControlClass::Static, -1, kLeftLabel, "GPU Ram", 84, 130, 30, 12},
        {ControlClass::Edit, IDC_GPU_USAGE, kReadOnlyEdit, "", 54, 130, 24, 14},
        {ControlClass::Edit, IDC_GPU_RAM, kReadOnlyEdit, "", 120, 130, 72, 14},
        {ControlClass::Static, IDC_VERSION, kLeftLabel, "0.01", 160, 156, 18, 8},
        {ControlClass::Static, -1, kLeftLabel, "Device", 12, 111, 36, 12},
        {ControlClass::Button, IDC_DONATE, kPushButton, "Donate!", 75, 204, 50, 14},
        {ControlClass::Button, IDC_ZERO_LATENCY, kCheckBox, "Zero latency", 134, 206, 60, 10},
        {ControlClass::ComboBox, IDC_DEVICE, kDropDownList, "", 54, 114, 138, 114},
    }};

}  // namespace

void registerEditorTemplate() { qmui::registerDialogTemplate(IDD_EDITOR, &kEditorTemplate); }

}  // namespace editor
