#include "plugin/NoDeviceMessage.h"

const char noDeviceMessage[] =
    "You need a device that is NVidia CUDA capable to use this effect.\n"
    "\n"
    "CUDA is available for all Nvidia graphics adapters with a G80\n"
    "processor or better. (All Geforce 8xxx graphics cards or later).\n"
    "\n"
    "Additionally, make sure that you installed the latest drivers for\n"
    "your graphics adapter to be able to use CUDA capabilities.";
