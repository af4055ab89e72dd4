#include "core/xmpp/xmpp_compression_handler.h"

#include <utility>

#include "common/utils/string_compressor_internal.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_error_condition.h"

namespace base::xmpp {
namespace {

const ConditionTable& CompressionConditions() {
  static const ConditionTable table = {
      {"setup-failed", 252}, {"processing-failed", 253}, {"unsupported-method", 251}};
  return table;
}

}  // namespace

int XmppCompressionHandler::StartCompression(int method) {
  auto compress = std::make_shared<Stanza>("compress", "");
  compress->SetXmlns(kXmlnsCompress, "");
  if (method == kMethodZlib) {
    method_ = kMethodZlib;
    compress->AddNewChild("method", "zlib");
  }
  return SendCompressionData(std::move(compress));
}

bool XmppCompressionHandler::HandleStanza(std::shared_ptr<Stanza> element) {
  if (!element) return false;
  const std::string name = element->Name();
  if (name == "compressed") {
    OnCompressed(method_);
    return true;
  }
  if (name != "failure") return false;
  OnCompressionFailed(FirstConditionCode(*element, CompressionConditions(), 259));
  return true;
}

int XmppCompressionHandler::ParseMethods(std::shared_ptr<Stanza> compression) {
  return compression && compression->HasChildWithCData("method", "zlib") ? kMethodZlib : 0;
}

std::unique_ptr<util::stringhelp::StringCompressor> CreateStreamCompressor() {
  util::stringhelp::CompressorLimits limits;
  limits.max_output = kMaxInflatedChunk;
  return std::make_unique<util::stringhelp::StringZlibCompressor>(
      util::stringhelp::StringZlibCompressor::kZlib, limits);
}

}  // namespace base::xmpp
