#include "irLib/ResponseBuilder.h"

#include <algorithm>
#include <utility>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "irLib/DeferredRelease.h"
#include "irLib/EngineConstants.h"
#include "irLib/SourceCache.h"

namespace IRLib {

namespace {

// The engine's own lines before this one say which resource or check failed.
constexpr const char* kNotPrepared = "not prepared on the device";
constexpr const char* kCancelled = "cancelled";

bool isCancelled(const CancellationToken* cancel) { return cancel != nullptr && cancel->isCancelled(); }

// Samples of a tail copied between two checks: about a millisecond.
constexpr std::size_t kSamplesPerPiece = 262144;

// Each path's first headLength samples into `headPaths` (its input and
// output with it), the rest into `tails` (none for a path no longer than
// the head), copied in pieces; false once `cancel` is cancelled between two.
bool splitHead(const std::vector<std::vector<float>>& channels, std::vector<HeadPath>& headPaths,
               std::vector<std::vector<float>>& tails, const CancellationToken* cancel) {
  const bool trueStereo = channels.size() == trueStereoPaths;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::vector<float>& samples = channels[c];
    const std::size_t split = std::min(samples.size(), headLength);
    // True stereo's paths in their order LL, LR, RL, RR: input c / 2 to output c % 2.
    const std::size_t input = trueStereo ? c / stereoChannels : c;
    const std::size_t output = trueStereo ? c % stereoChannels : c;
    headPaths.push_back(HeadPath{input, output, std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(split))});
    if (split == samples.size()) continue;
    tails.emplace_back();
    std::vector<float>& tail = tails.back();
    tail.reserve(samples.size() - split);
    for (std::size_t first = split; first < samples.size(); first += kSamplesPerPiece) {
      if (cancelRequested(cancel)) return false;
      const std::size_t last = std::min(samples.size(), first + kSamplesPerPiece);
      tail.insert(tail.end(), samples.begin() + static_cast<std::ptrdiff_t>(first),
                  samples.begin() + static_cast<std::ptrdiff_t>(last));
    }
  }
  return true;
}

}  // namespace

bool ResponseBuilder::selectDevice(std::int32_t device) {
  // A device this machine does not have fails the load instead of loading
  // on whatever device happens to be current.
  cudaDeviceProp record{};
  if (!CudaLib::Device::getDeviceProperties(device, record)) return false;
  CudaLib::Device selected(device);
  if (!selected.setActive()) return false;
  // Spinning instead of sleeping costs only processor time: the load goes on.
  CudaLib::Device::setDeviceFlags(cudaDeviceBlockingSync);
  return true;
}

std::string ResponseBuilder::load(const std::string& path, std::int32_t device, LatencyMode latency,
                                  std::uint32_t hostRate, const ShapingSettings& shaping,
                                  PreparedResponse& prepared, const CancellationToken* cancel,
                                  RetiredMemory* retired) const {
  std::string reason;
  auto source = std::make_shared<SourceResponse>();
  auto converted = std::make_shared<std::vector<std::vector<float>>>();
  const RetireOnExit<std::shared_ptr<SourceResponse>, std::shared_ptr<std::vector<std::vector<float>>>> keepArrays(
      retired, source, converted);
  if (!readSourceResponse(path.c_str(), activeDeviceLimits(), hostRate, *source, reason, cancel, retired))
    return reason;
  if (isCancelled(cancel)) return kCancelled;
  // Another engine may hold the same samples already: this read then goes
  // with the arrays retired as the scope ends.
  std::shared_ptr<const SourceResponse> held = SourceCache::share(source);
  // At the file's own rate a stereo or true-stereo file is the response as
  // read: the engine takes it without a second copy of what may be
  // hundreds of megabytes (a mono file's two paths are one copy each).
  const bool asRead = engineRate(*held, hostRate) == held->sampleRate && held->channels.size() != 1;
  if (!asRead && !prepareResponse(*held, hostRate, *converted, reason, cancel, retired)) return reason;
  if (isCancelled(cancel)) return kCancelled;
  LoadedResponse record{path, std::move(held), hostRate, device, latency, shaping};
  reason = asRead ? build(ChannelsOwner{record.source->channels, record.source}, record.playbackRate(), latency,
                          ShapeAndSource{shaping, record.sourceSeconds()}, prepared, cancel)
                  : build(ChannelsOwner{*converted, converted}, record.playbackRate(), latency,
                          ShapeAndSource{shaping, record.sourceSeconds()}, prepared, cancel);
  if (!reason.empty()) {
    if (retired != nullptr) retired->keep(record.source);
    return reason;
  }
  const std::string note = conversionNote(*record.source, hostRate);
  if (!note.empty()) TRACE_MSG("IR '" << path << "' " << note);
  // The read that plays is the record's, not an array to retire.
  if (source == record.source) source.reset();
  prepared.record = std::move(record);
  return std::string();
}

std::string ResponseBuilder::convert(const LoadedResponse& loaded, std::uint32_t hostRate,
                                     PreparedResponse& prepared, const CancellationToken* cancel) const {
  std::string reason;
  const SourceResponse& source = *loaded.source;
  const std::uint32_t rate = engineRate(source, hostRate);
  // At the file's own rate a stereo or true-stereo response is built from
  // the samples as read, as a load builds it, without a copy.
  const bool asRead = rate == source.sampleRate && source.channels.size() != 1;
  auto channels = std::make_shared<std::vector<std::vector<float>>>();
  if (!asRead && !prepareResponse(source, hostRate, *channels, reason, cancel)) return reason;
  if (isCancelled(cancel)) return kCancelled;
  const ChannelsOwner response =
      asRead ? ChannelsOwner{source.channels, loaded.source} : ChannelsOwner{*channels, channels};
  reason = build(response, rate, loaded.latency,
                 ShapeAndSource{loaded.shaping, loaded.sourceSeconds()}, prepared, cancel);
  if (!reason.empty()) return reason;
  prepared.record = loaded;
  prepared.record.hostRate = hostRate;
  return std::string();
}

std::string ResponseBuilder::build(const ChannelsOwner& response, std::uint32_t rate, LatencyMode latency,
                                   const ShapeAndSource& shaping, PreparedResponse& prepared,
                                   const CancellationToken* cancel) const {
  const ResponseShape shape = shaping.settings.shapeFor(shaping.sourceSeconds);
  if (shape.isAsIs()) return buildShaped(response, rate, latency, prepared, cancel);
  auto shaped = std::make_shared<std::vector<std::vector<float>>>();
  if (!shapeResponse(response.channels, rate, shape, *shaped)) return "not stretched";
  return buildShaped(ChannelsOwner{*shaped, shaped}, rate, latency, prepared, cancel);
}

std::string ResponseBuilder::buildShaped(const ChannelsOwner& response, std::uint32_t rate, LatencyMode latency,
                                         PreparedResponse& prepared, const CancellationToken* cancel) const {
  const std::vector<std::vector<float>>& channels = response.channels;
  prepared.convolver = std::make_unique<MultichannelConvolver>();
  prepared.convolver->setLongPartitionPhase(longPartitionPhase);
  prepared.head.reset();
  // The preview reads the response where it is, kept alive by its owner.
  prepared.preview = PreviewBuffer::fromResponse(channels, response.owner, cancel);
  if (!prepared.preview) return kCancelled;
  prepared.wetPath = std::make_unique<WetPath>(*wetControls);
  prepared.wetPath->prepare(rate);
  if (latency == LatencyMode::zero) return buildWithHead(channels, prepared, cancel);
  if (!prepared.convolver->setImpulseResponses(channels, cancel)) return isCancelled(cancel) ? kCancelled : kNotPrepared;
  return std::string();
}

std::string ResponseBuilder::buildWithHead(const std::vector<std::vector<float>>& channels,
                                           PreparedResponse& prepared, const CancellationToken* cancel) const {
  std::vector<HeadPath> headPaths;
  std::vector<std::vector<float>> tails;
  auto head = std::make_unique<HeadConvolver>();
  const bool split = splitHead(channels, headPaths, tails, cancel);
  // A response the head holds whole still gets a silent part on the device:
  // the rings then go on through every change, and a response that follows
  // (with a tail of its own) takes over their past.
  if (split && tails.empty()) tails.assign(channels.size(), std::vector<float>(1, 0.0f));
  const bool made = split && head->prepare(headPaths, stereoChannels, cancel) &&
                    prepared.convolver->setImpulseResponses(tails, cancel);
  if (made) {
    prepared.head = std::move(head);
    return std::string();
  }
  if (!wasCancelled(cancel)) return kNotPrepared;
  // A stopped load answers before its copies are freed.
  DeferredRelease& release = DeferredRelease::shared();
  release.take(std::move(tails));
  release.take(std::move(headPaths));
  release.take(std::move(head));
  return kCancelled;
}

}  // namespace IRLib
