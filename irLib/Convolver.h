// IRLib::Convolver: one output channel of the engine, a partitioned
// overlap-save convolution on the GPU, 4096 samples per block, as a
// frequency-domain delay line: every block sums, for each bin, the products
// of the last P input spectra of each path's input with that path's
// partition spectra, transforms the sum back once, and mixes it with the
// channel's own input (input gain, dry/wet mix, output gain). A long
// response has P short partitions up to longPartitionStart and long ones
// after it (LongPartitionConvolver), whose signal joins the short
// partitions' before the mix.
//
// A path is one impulse response heard through one input: left to left and
// right to right for a stereo response; with true stereo an output channel
// has two paths (its own input and the other channel's).
//
// Thread contract: one thread at a time. It is built on the thread that
// prepares a response (the loader, a preparation helper, or a thread of
// theirs for this channel), then handed over and used and destroyed on the
// worker only. addPath only reads its source's partition counts.
// Gains, hostInput and hostOutput are written and read there, between
// blocks, without locks. All GPU work of the channel (its input's
// and its output's) is queued on its own stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/ConvolverInput.h"
#include "irLib/ImpulseResponse.h"
#include "irLib/LongPartitionConvolver.h"
#include "irLib/kernels/KernelLaunch.h"

namespace IRLib {

class Convolver {
 public:
  // Output paths one channel can have.
  static constexpr std::size_t kMaxPaths = 2;

  Convolver();
  virtual ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // Buffers of this channel's input and output for impulse responses of
  // `partitionCount` short partitions, with silent history. False when
  // anything could not be made: the convolver must then not be used for
  // blocks. False too once `cancel` (optional) is cancelled between two
  // pieces of the silence.
  bool prepare(std::size_t partitionCount, const CancellationToken* cancel = nullptr);
  // Adds the path from `source`'s input (this convolver's own or another
  // one's) through `count` samples of impulse response. False when the
  // response cannot be prepared (see ImpulseResponse::create) or the
  // channel has all its paths, or once `cancel` (optional) is cancelled
  // between two pieces of partitions; the convolver must then not be used.
  bool addPath(const Convolver& source, const float* samples, std::size_t count,
               const CancellationToken* cancel = nullptr);

  // The block step in two halves, each queued on the stream without
  // waiting: the input's transform, then, once every input this channel
  // reads has queued (and, for another stream's input, finished) its
  // part, the sum, the inverse transform, the mix and the download.
  // `block` counts engine blocks within a long partition.
  void queueInput(std::uint32_t block);
  void queueOutput(std::uint32_t block);
  // In place of queueOutput when the block's output is not wanted: the
  // input's history moves on alone (see LongPartitionConvolver::skipOutput).
  void skipOutput(std::uint32_t block);
  // queueInput and skipOutput of a block whose output nobody hears, with
  // the short partitions' transform left out: kBlocksBeforeHeard computed
  // blocks write every one of their spectra again before any is heard.
  void absorbInput(std::uint32_t block);
  // Waits for the queued block; hostOutput then holds it.
  void fetchOutput();
  float* hostInputBlock() const { return input.hostInput; }

  // The stream is declared first so that it is created first and destroyed last.
  CudaLib::Stream stream;
  ConvolverInput input;
  float* hostOutput = nullptr;
  std::uint32_t blockSize = 0;
  float dryGain = 1.0f;
  float wetGain = 1.0f;
  float inputGain = 1.0f;
  float outputGain = 1.0f;

 private:
  struct Path {
    const ConvolverInput* source = nullptr;
    std::unique_ptr<ImpulseResponse> response;
  };

  void releaseHostOutput();

  std::vector<Path> paths;
  // Null while the response fits the short partitions.
  std::unique_ptr<LongPartitionConvolver> longPart;
  CudaLib::Memory outputSpectrum;
  CudaLib::Memory outputBuffer;
  CudaLib::FFT inverseFft;
  dim3 launchGrid{1, 1, 1};
  dim3 launchBlock{1, 1, 1};
  dim3 sumGrid{1, 1, 1};
  dim3 sumBlock{1, 1, 1};
  std::size_t partitions = 0;
  bool ready = false;
};

}  // namespace IRLib
