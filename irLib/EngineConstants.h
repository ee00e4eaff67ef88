// Block, transform and latency figures shared by the engine's classes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace IRLib {

// Impulse-response samples per partition, and input samples per engine block.
constexpr std::uint32_t partitionLength = 4096;
// Length of every forward and inverse transform.
constexpr std::uint32_t transformSize = 2 * partitionLength;
// Complex bins of one real-to-complex transform of transformSize samples.
constexpr std::uint32_t spectrumBins = transformSize / 2 + 1;
// Bytes of one spectrum of float2 bins.
constexpr std::size_t spectrumBytes = std::size_t{spectrumBins} * 8;
// Bins from one stored spectrum to the next in the partition spectra and
// the input rings: 4097 rounded up to 64 bytes, so that every spectrum
// starts aligned for the transforms and the vector loads.
constexpr std::uint32_t spectrumPitch = (spectrumBins + 7) / 8 * 8;
constexpr std::size_t spectrumPitchBytes = std::size_t{spectrumPitch} * 8;
// Partitions one impulse response may have (about 93 minutes at 48 kHz).
constexpr std::uint32_t maxPartitions = 65535;
// Threads per block of the delay-line sum: the bins one block covers.
constexpr std::uint32_t delayLineBlockWidth = 256;
// Sample rings hold this many engine blocks.
constexpr std::uint32_t ringBlocks = 4;
// Output rings start every load with this many blocks of silence: the latency.
constexpr std::uint32_t primingBlocks = 2;
constexpr std::uint32_t kInitialDelay = primingBlocks * partitionLength;
// The largest piece of a host block the rings always serve without waiting
// for output that cannot arrive.
constexpr std::uint32_t maxPieceFrames = kInitialDelay;
// Weight of the convolved signal on top of the wet gain.
constexpr float wetScale = 0.1f;

}  // namespace IRLib
