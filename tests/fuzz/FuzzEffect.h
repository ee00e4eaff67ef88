// What the effect fuzz targets share: host callbacks, the effect behind its
// AEffect record, and a few impulse-response files at fixed short paths that
// stored corpus chunks can name.
#pragma once

#include <string>

#include "platform/vst/AEffect.h"

namespace QuillmereFuzz {

// Fixture files, rewritten at every start by writeImpulseResponseFixtures():
// g.wav (stereo, 64 frames), m.wav (mono), t.wav (truncated header),
// n.wav (stereo with NaN and infinite samples), d (a directory), p (a FIFO).
constexpr char kFixtureFolder[] = "/tmp/quillmere-fuzz";
void writeImpulseResponseFixtures();

// A host that answers version 2400, 44100 Hz and 512 frames, and 0 to the rest.
VstIntPtr answeringHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                        void* ptr, float opt);
// A host that answers 0 to everything, the version query included.
VstIntPtr silentHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                     void* ptr, float opt);

// A fresh CPU-flavour effect, reached only through its record from here on.
AEffect* createEffect(audioMasterCallback host);
// effClose, the way a host ends an instance.
void closeEffect(AEffect* effect);

// Runs frames of a test signal through processReplacing in one call.
void processAudio(AEffect* effect, VstInt32 frames);

// Environment for fuzzing: no display, so no window can open and wait.
void prepareEnvironment();

}  // namespace QuillmereFuzz
