/*
 * Holds the strings that the login handlers both write into outgoing elements and compare with
 * incoming ones, so a request and the test of its answer cannot drift apart in spelling. They are
 * inline std::string objects with one address program-wide, which lets the stream handler's
 * feature table keep pointers to them instead of copies.
 */
#ifndef CORE_XMPP_XMPP_CONSTANTS_H_
#define CORE_XMPP_XMPP_CONSTANTS_H_

// The protocol words of the XMPP client: element and attribute names, type
// values, namespaces and the stream version. Internal to the library; one
// shared definition each, read only after the library has loaded.

#include <string>

namespace base::xmpp {

inline const std::string kXmlnsClient = "jabber:client";
inline const std::string kXmlnsCompress = "http://jabber.org/protocol/compress";
inline const std::string kXmlnsPing = "urn:xmpp:ping";
inline const std::string kXmlnsStream = "http://etherx.jabber.org/streams";
// Belongs on the condition child inside a stream error, as in SendRestrictedXmlError; the
// enclosing error element itself is in kXmlnsStream.
inline const std::string kXmlnsStreamError = "urn:ietf:params:xml:ns:xmpp-streams";
inline const std::string kXmlnsStanzaError = "urn:ietf:params:xml:ns:xmpp-stanzas";
inline const std::string kXmlnsTls = "urn:ietf:params:xml:ns:xmpp-tls";
inline const std::string kXmlnsSasl = "urn:ietf:params:xml:ns:xmpp-sasl";
inline const std::string kXmlnsBind = "urn:ietf:params:xml:ns:xmpp-bind";
inline const std::string kXmlnsSession = "urn:ietf:params:xml:ns:xmpp-session";
inline const std::string kXmlnsFeatureIqAuth = "http://jabber.org/features/iq-auth";
inline const std::string kXmlnsFeatureIqRegister = "http://jabber.org/features/iq-register";
// The namespace under which compression is offered in the stream features; ProcessStream
// recognises the compression stanzas themselves by kXmlnsCompress.
inline const std::string kXmlnsFeatureCompress = "http://jabber.org/features/compress";
inline const std::string kXmlnsStreamManagement = "urn:xmpp:sm:3";
inline const std::string kXmlnsClientStateIndication = "urn:xmpp:csi:0";
// Must stay decimal text: AcceptsVersion turns it into a number, and StartStream joins it with the
// minor part as "1.0".
inline const std::string kStreamVersionMajor = "1";
inline const std::string kStreamVersionMinor = "0";
inline const std::string kAttrXmlns = "xmlns";
inline const std::string kAttrType = "type";
inline const std::string kStanzaIq = "iq";
inline const std::string kStanzaPresence = "presence";
inline const std::string kStanzaMessage = "message";
inline const std::string kAttrFrom = "from";
inline const std::string kAttrTo = "to";
inline const std::string kAttrId = "id";
inline const std::string kEmptyString;
inline const std::string kTypeSet = "set";
inline const std::string kTypeGet = "get";
inline const std::string kTypeResult = "result";
inline const std::string kTypeError = "error";

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_CONSTANTS_H_
