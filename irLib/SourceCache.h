// IRLib::SourceCache: responses as read from their files, shared between
// the engines that play the same one. Instances of a session often load one
// file; its samples at the file's rate (what rate changes and reshaping start
// from) are then held once. Two reads are one response only when their
// rates and every sample's bits are equal, wherever the files lie.
//
// Thread contract: any preparing thread at any time; the registry holds
// weak references under its own lock, so whoever drops the last reference
// frees the samples without taking it.
#pragma once

#include <memory>

#include "irLib/ResponseLoading.h"

namespace IRLib {

class SourceCache {
 public:
  // A response already held elsewhere with exactly `fresh`'s samples and
  // rate, or else `fresh` itself, then offered to later reads.
  static std::shared_ptr<const SourceResponse> share(const std::shared_ptr<const SourceResponse>& fresh);
};

}  // namespace IRLib
