#pragma once
// Declared by the WAV/timer work; placeholder so the tree configures.
