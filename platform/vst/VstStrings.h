// Text helpers for the host's buffers: a bounded copy and the number
// formatting of parameter displays.
#pragma once

#include "platform/vst/AEffect.h"

// Copies at most maxLen characters of source (stopping at its zero) and
// writes a zero at index maxLen; dest must hold maxLen + 1 bytes.
void vst_strncpy(char* dest, const char* source, VstInt32 maxLen);

// Fixed-point text within 8 characters counting sign and point; fractional
// digits are cut, not rounded: 0.5 -> "0.500000", 12345.678 -> "12345.67".
// NaN gives "nan", infinities "inf"/"-inf", values whose integer part does
// not fit "Huge!"/"-Huge!". At most maxLen characters reach text.
void float2string(float value, char* text, VstInt32 maxLen);

// "-oo" for values of 0 or below, otherwise float2string(20 log10(value)).
void dB2string(float value, char* text, VstInt32 maxLen);
