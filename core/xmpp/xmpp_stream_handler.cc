/*
 * Drives the XML stream level of the login: it writes the stream header, closing tag and TLS
 * request, and sorts incoming stanzas to the step they belong to. ProcessStream is the hub: it
 * matches the header and features by name, then the TLS, compression and SASL replies by
 * namespace, and lastly iq answers by child or id. The server's header has to be read first, since
 * the prefix it declares is needed later to recognise stream errors.
 */
#include "core/xmpp/xmpp_stream_handler.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "common/log/logging.h"
#include "core/xmpp/xmpp_bind_handler.h"
#include "core/xmpp/xmpp_constants.h"
#include "core/xmpp/xmpp_session_handler.h"

namespace base::xmpp {
namespace {

constexpr int kVersionRefused = 100;
constexpr int kTlsRefused = 300;
constexpr int kUndefinedStreamError = 999;

const std::map<std::string, int>& StreamErrorCodes() {
  static const std::map<std::string, int> codes = {
      {"bad-format", 102},
      {"bad-namespace-prefix", 103},
      {"conflict", 104},
      {"connection-timeout", 105},
      {"host-gone", 106},
      {"host-unknown", 107},
      {"improper-addressing", 108},
      {"internal-server-error", 109},
      {"invalid-from", 110},
      {"invalid-id", 111},
      {"invalid-namespace", 112},
      {"invalid-xml", 113},
      {"not-authorized", 114},
      {"policy-violation", 115},
      {"remote-connection-failed", 116},
      {"resource-constraint", 117},
      {"restricted-xml", 118},
      {"see-other-host", 119},
      {"system-shutdown", 120},
      {"undefined-condition", 121},
      {"unsupported-encoding", 122},
      {"unsupported-stanza-type", 123},
      {"unsupported-version", 124},
      {"xml-not-well-formed", 125},
  };
  return codes;
}

// The namespace is held by pointer to the shared constant, which must therefore outlive the table.
struct FeatureRule {
  const char* name;
  const std::string* xmlns;
  int bit;
};

// In the order the mask is built; the order does not change the result.
const std::vector<FeatureRule>& FeatureRules() {
  static const std::vector<FeatureRule> rules = {
      {"starttls", &kXmlnsTls, XmppStreamHandler::kFeatureStartTls},
      {"mechanisms", &kXmlnsSasl, XmppStreamHandler::kFeatureMechanisms},
      {"bind", &kXmlnsBind, XmppStreamHandler::kFeatureBind},
      {"unbind", &kXmlnsBind, XmppStreamHandler::kFeatureUnbind},
      {"session", &kXmlnsSession, XmppStreamHandler::kFeatureSession},
      {"auth", &kXmlnsFeatureIqAuth, XmppStreamHandler::kFeatureAuth},
      {"register", &kXmlnsFeatureIqRegister, XmppStreamHandler::kFeatureRegister},
      {"compression", &kXmlnsFeatureCompress, XmppStreamHandler::kFeatureCompression},
      {"sm", &kXmlnsStreamManagement, XmppStreamHandler::kFeatureStreamManagement},
      {"csi", &kXmlnsClientStateIndication, XmppStreamHandler::kFeatureClientStateIndication},
  };
  return rules;
}

// For values placed in the header that StartStream assembles as plain text, where no Stanza does
// the escaping.
std::string Escaped(const std::string& value) {
  std::string out;
  base::xml::AppendXmlEscaped(out, value);
  return out;
}

}  // namespace

XmppStreamHandler::XmppStreamHandler(const std::string& xmlns, const std::string& lang)
    : xmlns_(xmlns), lang_(lang) {}

XmppStreamHandler::~XmppStreamHandler() = default;

// Name and namespace must both match, so an element of the same name from another extension sets
// no bit.
int XmppStreamHandler::ParseFeatures(const Stanza& features) {
  int mask = 0;
  for (const auto& rule : FeatureRules()) {
    if (features.HasChild(rule.name, kAttrXmlns, *rule.xmlns)) mask |= rule.bit;
  }
  return mask;
}

// Accepts servers whose major version is not above the client's: "1.0" gives 1 and passes, "2.0"
// gives 2 and is refused. An empty version, as from a header without the attribute, is refused as
// well.
bool XmppStreamHandler::AcceptsVersion(const std::string& version) {
  if (version.empty()) return false;
  size_t dot = version.find('.');
  int server_major = 0;
  if (dot != std::string::npos && dot > 0) {
    server_major = std::atoi(version.substr(0, dot).c_str());
  }
  return std::atoi(kStreamVersionMajor.c_str()) >= server_major;
}

// The stream prefix is declared on the server's header, not on the error element, so the error's
// own namespace may be unresolved. A matching prefix then stands in for it; other stanzas keep the
// empty result.
std::string XmppStreamHandler::NamespaceOf(const Stanza& stanza) const {
  const std::string& resolved = stanza.Xmlns();
  if (!resolved.empty()) return resolved;
  if (stanza.Name() == "error" && !stream_prefix_.empty() && stanza.Prefix() == stream_prefix_) {
    return kXmlnsStream;
  }
  return resolved;
}

void XmppStreamHandler::ReadServerHeader(const Stanza& header) {
  // Checked first, so a refused header leaves the stored stream id and prefix as they were.
  if (!AcceptsVersion(header.FindAttribute("version"))) {
    OnStreamError(kVersionRefused);
    return;
  }
  stream_id_ = header.FindAttribute(kAttrId);
  for (const auto& attribute : header.attributes()) {
    const std::string& name = attribute->name();
    if (attribute->value() == kXmlnsStream && name.starts_with("xmlns:")) {
      // Skips the six characters of "xmlns:", so xmlns:stream leaves "stream".
      stream_prefix_ = name.substr(6);
    }
  }
  HB_LOG_CP << "stream id " << stream_id_;
}

bool XmppStreamHandler::ProcessStream(std::shared_ptr<Stanza> stanza) {
  if (!stanza) return false;
  const std::string name = stanza->Name();
  if (name == "stream") {
    ReadServerHeader(*stanza);
    return true;
  }
  // Tested by name before any namespace is looked at, as is the stream header above.
  if (name == "features") {
    HandleStreamFeatures(ParseFeatures(*stanza), stanza);
    return true;
  }
  const std::string ns = NamespaceOf(*stanza);
  if (ns == kXmlnsStream) {
    if (name != "error") return false;
    OnStreamError(GetStreamError(stanza));
    return true;
  }
  if (ns == kXmlnsTls) {
    if (name == "proceed") {
      HandleTlsStreamHandshake();
      return true;
    }
    if (name == "failure") {
      OnStreamError(kTlsRefused);
      return true;
    }
    return false;
  }
  if (ns == kXmlnsCompress) {
    HandleCompressionStanza(stanza);
    return true;
  }
  if (ns == kXmlnsSasl) return HandleSaslStanza(stanza);
  if (name != kStanzaIq) return false;
  // The bind child is preferred and the error child is only a fallback. An error reply to the bind
  // request is usually not in the bind namespace and is then recognised by the request id.
  auto child = stanza->FindChild("bind");
  if (!child) child = stanza->FindChild("error");
  const std::string& id = stanza->Id();
  // Standard error replies carry the request's id and no bind child.
  if ((child && child->Xmlns() == kXmlnsBind) || id == XmppBindHandler::kRequestId) {
    return HandleBindStanza(stanza);
  }
  if (id == XmppSessionHandler::kRequestId) return HandleSessionStanza(stanza);
  return false;
}

// Written by hand because the stream element stays open for the whole session, whereas a Stanza
// would be serialized as a complete element. CloseStream sends the matching end tag.
int XmppStreamHandler::StartStream(const std::string& to) {
  std::string header = "<?xml version='1.0' ?>";
  header.append("<stream:stream to='").append(Escaped(to));
  header.append("' xmlns='").append(Escaped(xmlns_)).append("' ");
  header.append("xmlns:stream='").append(kXmlnsStream).append("'  xml:lang='");
  header.append(Escaped(lang_)).append("' ");
  header.append("version='").append(kStreamVersionMajor).append(".");
  header.append(kStreamVersionMinor).append("'>");
  return SendStreamData(header);
}

int XmppStreamHandler::CloseStream() { return SendStreamData("</stream:stream>"); }

int XmppStreamHandler::SendRestrictedXmlError() {
  Stanza error("stream:error", "");
  error.AddNewChild("restricted-xml", kAttrXmlns, kXmlnsStreamError);
  return SendStreamData(error.ToXml());
}

// Returns the code of the first child with a known name, so a leading descriptive child is passed
// over. A null element or one with no known condition gives 999.
int XmppStreamHandler::GetStreamError(std::shared_ptr<Stanza> error) {
  int code = kUndefinedStreamError;
  if (error) {
    for (const auto& child : error->children()) {
      auto it = StreamErrorCodes().find(child->Name());
      if (it == StreamErrorCodes().end()) continue;
      code = it->second;
      break;
    }
  }
  HB_LOG_CPE << "stream error[" << code << "]:" << (error ? error->ToXml() : std::string());
  return code;
}

// Only asks for TLS; the handshake step follows when the server's "proceed" reaches ProcessStream,
// while "failure" is reported as 300.
int XmppStreamHandler::StartTls() {
  return SendStreamData(Stanza("starttls", kAttrXmlns, kXmlnsTls).ToXml());
}

}  // namespace base::xmpp
