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
// Partitions one impulse response may have (about 93 minutes at 48 kHz),
// counted in partitionLength samples whatever partitions the engine uses.
constexpr std::uint32_t maxPartitions = 65535;

// One size of partition: its samples, its transform, and its spectra's
// bins and pitch (bins rounded up to 64 bytes, as above).
struct PartitionSize {
  std::uint32_t samples;
  std::uint32_t transform;
  std::uint32_t bins;
  std::uint32_t pitch;
  std::size_t pitchBytes() const { return std::size_t{pitch} * 8; }
};
constexpr PartitionSize shortPartitions{partitionLength, transformSize, spectrumBins, spectrumPitch};
// Past its first longPartitionStart samples a long response is cut into
// partitions of this many engine blocks: each spectrum then streams once per
// eight blocks, not every block. A long partition's result is ready when
// its last block arrives and plays during the next long block, so it serves
// the response from longPartitionStart = one long partition onwards; the
// short partitions before it keep the engine's latency.
constexpr std::uint32_t blocksPerLongPartition = 8;
constexpr std::uint32_t longPartitionLength = blocksPerLongPartition * partitionLength;
constexpr PartitionSize longPartitions{longPartitionLength, 2 * longPartitionLength, longPartitionLength + 1,
                                       (longPartitionLength + 1 + 7) / 8 * 8};
constexpr std::uint32_t longPartitionStart = longPartitionLength;
// Responses of more short partitions than this use long partitions past
// longPartitionStart; shorter ones stay uniform, where the long transforms
// would cost more than the streaming they save.
constexpr std::uint32_t uniformPartitionLimit = 32;
// Threads per block of the delay-line sum: the bins one block covers.
constexpr std::uint32_t delayLineBlockWidth = 256;
// Sample rings hold this many engine blocks.
constexpr std::uint32_t ringBlocks = 4;
// Output rings start every load with this many blocks of silence: the latency.
constexpr std::uint32_t primingBlocks = 2;
// The engine's latency in samples (8192): what hosts are told, what the output
// rings are primed with, and the part of a response the zero-latency head covers.
constexpr std::uint32_t kInitialDelay = primingBlocks * partitionLength;
// The largest piece of a host block the rings always serve without waiting
// for output that cannot arrive.
constexpr std::uint32_t maxPieceFrames = kInitialDelay;
// Channels the effect takes and gives; the device engine has one ring per channel.
constexpr std::size_t stereoChannels = 2;
// A true-stereo response: paths LL, LR, RL, RR.
constexpr std::size_t trueStereoPaths = 4;
// Weight of the convolved signal on top of the wet gain.
constexpr float wetScale = 0.1f;

}  // namespace IRLib
