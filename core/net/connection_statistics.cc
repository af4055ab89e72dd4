#include "core/net/connection.h"

namespace base::net {

Connection::Statistics::Statistics() = default;
Connection::Statistics::Statistics(const Statistics& other) = default;
Connection::Statistics::Statistics(Statistics&& other) noexcept = default;
Connection::Statistics& Connection::Statistics::operator=(const Statistics& other) = default;
Connection::Statistics& Connection::Statistics::operator=(Statistics&& other) noexcept = default;
Connection::Statistics::~Statistics() = default;

}  // namespace base::net
