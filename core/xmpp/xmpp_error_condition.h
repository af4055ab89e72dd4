#ifndef CORE_XMPP_XMPP_ERROR_CONDITION_H_
#define CORE_XMPP_XMPP_ERROR_CONDITION_H_

// The code of an error answer's condition, shared by the login steps that
// read "error" children. Internal to the library; any thread.

#include <string>
#include <utility>
#include <vector>

#include "core/xmpp/stanza.h"

namespace base::xmpp {

// Conditions in the order they are tested; the first present wins.
using ConditionTable = std::vector<std::pair<std::string, int>>;

// `parent`'s first child named "error": without one `no_error`; else the
// code of the first condition of `table` among its children, or `other`.
int ErrorConditionCode(const Stanza& parent, const ConditionTable& table, int no_error, int other);

// The code of the first condition of `table` that `element` has as a
// child, or `other`.
int FirstConditionCode(const base::xml::XmlStanza& element, const ConditionTable& table, int other);

}  // namespace base::xmpp

#endif  // CORE_XMPP_XMPP_ERROR_CONDITION_H_
