/*
 * Maps an error element to a number by walking the caller's table, so table order, not the order
 * of the children, decides when several conditions are present.
 */
#include "core/xmpp/xmpp_error_condition.h"

namespace base::xmpp {

int FirstConditionCode(const base::xml::XmlStanza& element, const ConditionTable& table,
                       int other) {
  for (const auto& [name, code] : table) {
    if (element.HasChild(name)) return code;
  }
  return other;
}

int ErrorConditionCode(const Stanza& parent, const ConditionTable& table, int no_error, int other) {
  auto error = parent.FindChild("error");
  if (!error) return no_error;
  return FirstConditionCode(*error, table, other);
}

}  // namespace base::xmpp
