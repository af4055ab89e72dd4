#include <gtest/gtest.h>
#include <uv.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "core/net/connection.h"
#include "core/net/connection_builder.h"
#include "core/net/connection_err_code.h"
#include "core/net/connection_types.h"
#include "core/net/net_connection_properties.h"
#include "core/net/post_delay.h"
#include "tests/core/net/dns_test_resolver.h"
#include "tests/support/log_capture.h"

namespace {

using base::net::ConnectionErrCode;
using base::net::ConnectionState;
using base::net::ConnectionType;
using base::net::NetConnectionProperties;

// The numbers travel to the host and to the XMPP transport's own mapping.
static_assert(std::is_same_v<std::underlying_type_t<ConnectionErrCode>, int32_t>);
static_assert(static_cast<int>(ConnectionErrCode::Ok) == 0);
static_assert(static_cast<int>(ConnectionErrCode::DnsAddressInvalid) == -101);
static_assert(static_cast<int>(ConnectionErrCode::DnsCanceled) == -102);
static_assert(static_cast<int>(ConnectionErrCode::DnsTimeout) == -103);
static_assert(static_cast<int>(ConnectionErrCode::DnsFailed) == -118);
static_assert(static_cast<int>(ConnectionErrCode::ConnectCanceled) == -202);
static_assert(static_cast<int>(ConnectionErrCode::ConnectTimeout) == -203);
static_assert(static_cast<int>(ConnectionErrCode::ConnectFailed) == -298);
static_assert(static_cast<int>(ConnectionErrCode::TlsFailed) == -301);
static_assert(static_cast<int>(ConnectionErrCode::ReadCanceled) == -401);
static_assert(static_cast<int>(ConnectionErrCode::ReadTimeout) == -402);
static_assert(static_cast<int>(ConnectionErrCode::ReadFailed) == -403);
static_assert(static_cast<int>(ConnectionErrCode::WriteTimeout) == -451);
static_assert(static_cast<int>(ConnectionErrCode::WriteCanceled) == -452);
static_assert(static_cast<int>(ConnectionErrCode::WriteFailed) == -453);
static_assert(static_cast<int>(ConnectionErrCode::ProxyFailed) == -501);
static_assert(std::is_same_v<std::underlying_type_t<ConnectionType>, int32_t>);
static_assert(static_cast<int>(ConnectionType::Tcp) == 1);
static_assert(static_cast<int>(ConnectionType::TlsTcp) == 3);
static_assert(static_cast<int>(ConnectionState::Idle) == 0);
static_assert(static_cast<int>(ConnectionState::Connecting) == 1);
static_assert(static_cast<int>(ConnectionState::Connected) == 2);
static_assert(static_cast<int>(ConnectionState::TlsHandshaking) == 3);
static_assert(static_cast<int>(ConnectionState::TlsConnected) == 4);
static_assert(static_cast<int>(ConnectionState::Socks5Handshaking) == 5);
static_assert(base::net::ToPostDelay(0) == 0);
static_assert(base::net::ToPostDelay(8000) == 8000);
static_assert(base::net::ToPostDelay(UINT64_MAX) ==
              static_cast<int64_t>(base::net::kMaxPostDelayMs));

constexpr char kMapLine[] = "should update UV_ERRNO_TO_CONN_ERRNO_MAP when uv error codes changed";

struct DetailRow {
  int uv_error;
  int detail;
  const char* name;
};

TEST(TranslateUVDetailErrTest, EveryLibuvNameOfTheTable) {
  const DetailRow rows[] = {
      {UV_E2BIG, -1, "E2BIG"},
      {UV_EACCES, -2, "EACCES"},
      {UV_EADDRINUSE, -3, "EADDRINUSE"},
      {UV_EADDRNOTAVAIL, -4, "EADDRNOTAVAIL"},
      {UV_EAFNOSUPPORT, -5, "EAFNOSUPPORT"},
      {UV_EAGAIN, -6, "EAGAIN"},
      {UV_EAI_ADDRFAMILY, -7, "EAI_ADDRFAMILY"},
      {UV_EAI_AGAIN, -8, "EAI_AGAIN"},
      {UV_EAI_BADFLAGS, -9, "EAI_BADFLAGS"},
      {UV_EAI_BADHINTS, -10, "EAI_BADHINTS"},
      {UV_EAI_CANCELED, -11, "EAI_CANCELED"},
      {UV_EAI_FAIL, -12, "EAI_FAIL"},
      {UV_EAI_FAMILY, -13, "EAI_FAMILY"},
      {UV_EAI_MEMORY, -14, "EAI_MEMORY"},
      {UV_EAI_NODATA, -15, "EAI_NODATA"},
      {UV_EAI_NONAME, -16, "EAI_NONAME"},
      {UV_EAI_PROTOCOL, -17, "EAI_PROTOCOL"},
      {UV_EAI_SERVICE, -18, "EAI_SERVICE"},
      {UV_EAI_SOCKTYPE, -19, "EAI_SOCKTYPE"},
      {UV_EALREADY, -20, "EALREADY"},
      {UV_EBADF, -21, "EBADF"},
      {UV_EBUSY, -22, "EBUSY"},
      {UV_ECANCELED, -23, "ECANCELED"},
      {UV_ECHARSET, -24, "ECHARSET"},
      {UV_ECONNABORTED, -25, "ECONNABORTED"},
      {UV_ECONNREFUSED, -26, "ECONNREFUSED"},
      {UV_ECONNRESET, -27, "ECONNRESET"},
      {UV_EDESTADDRREQ, -28, "EDESTADDRREQ"},
      {UV_EEXIST, -29, "EEXIST"},
      {UV_EFAULT, -30, "EFAULT"},
      {UV_EFBIG, -31, "EFBIG"},
      {UV_EHOSTUNREACH, -32, "EHOSTUNREACH"},
      {UV_EINTR, -33, "EINTR"},
      {UV_EINVAL, -34, "EINVAL"},
      {UV_EIO, -35, "EIO"},
      {UV_EISCONN, -36, "EISCONN"},
      {UV_EISDIR, -37, "EISDIR"},
      {UV_ELOOP, -38, "ELOOP"},
      {UV_EMFILE, -39, "EMFILE"},
      {UV_EMSGSIZE, -40, "EMSGSIZE"},
      {UV_ENAMETOOLONG, -41, "ENAMETOOLONG"},
      {UV_ENETDOWN, -42, "ENETDOWN"},
      {UV_ENETUNREACH, -43, "ENETUNREACH"},
      {UV_ENFILE, -44, "ENFILE"},
      {UV_ENOBUFS, -45, "ENOBUFS"},
      {UV_ENODEV, -46, "ENODEV"},
      {UV_ENOENT, -47, "ENOENT"},
      {UV_ENOMEM, -48, "ENOMEM"},
      {UV_ENONET, -49, "ENONET"},
      {UV_ENOPROTOOPT, -50, "ENOPROTOOPT"},
      {UV_ENOSPC, -51, "ENOSPC"},
      {UV_ENOSYS, -52, "ENOSYS"},
      {UV_ENOTCONN, -53, "ENOTCONN"},
      {UV_ENOTDIR, -54, "ENOTDIR"},
      {UV_ENOTEMPTY, -55, "ENOTEMPTY"},
      {UV_ENOTSOCK, -56, "ENOTSOCK"},
      {UV_ENOTSUP, -57, "ENOTSUP"},
      {UV_EPERM, -58, "EPERM"},
      {UV_EPIPE, -59, "EPIPE"},
      {UV_EPROTO, -60, "EPROTO"},
      {UV_EPROTONOSUPPORT, -61, "EPROTONOSUPPORT"},
      {UV_EPROTOTYPE, -62, "EPROTOTYPE"},
      {UV_ERANGE, -63, "ERANGE"},
      {UV_EROFS, -64, "EROFS"},
      {UV_ESHUTDOWN, -65, "ESHUTDOWN"},
      {UV_ESPIPE, -66, "ESPIPE"},
      {UV_ESRCH, -67, "ESRCH"},
      {UV_ETIMEDOUT, -68, "ETIMEDOUT"},
      {UV_ETXTBSY, -69, "ETXTBSY"},
      {UV_EXDEV, -70, "EXDEV"},
      {UV_UNKNOWN, -71, "UNKNOWN"},
      {UV_EOF, -72, "EOF"},
      {UV_ENXIO, -73, "ENXIO"},
      {UV_EMLINK, -74, "EMLINK"},
      {UV_EHOSTDOWN, -75, "EHOSTDOWN"},
      {UV_EREMOTEIO, -76, "EREMOTEIO"},
      {UV_ENOTTY, -77, "ENOTTY"},
      {UV_EFTYPE, -78, "EFTYPE"},
      {UV_EILSEQ, -79, "EILSEQ"},
      {UV_EAI_OVERFLOW, -80, "EAI_OVERFLOW"},
  };
  ASSERT_EQ(std::size(rows), 80u);
  hbtest::LogCapture capture;
  for (const DetailRow& row : rows) {
    EXPECT_EQ(base::net::TranslateUVDetailErr(row.uv_error), row.detail) << row.name;
    // Keyed by libuv's identity of the error, not by its number.
    char name[64] = {};
    EXPECT_STREQ(uv_err_name_r(row.uv_error, name, sizeof(name)), row.name);
  }
  EXPECT_EQ(capture.Count(1, kMapLine), 0);
}

TEST(TranslateUVDetailErrTest, CodesOutsideTheTableAnswerNoDetailWithOneLineEach) {
  const int outside[] = {0, UV_EOVERFLOW, UV_ESOCKTNOSUPPORT, -123456, 1};
  hbtest::LogCapture capture;
  int expected_lines = 0;
  for (int code : outside) {
    EXPECT_EQ(base::net::TranslateUVDetailErr(code), -999) << code;
    EXPECT_EQ(capture.Count(1, kMapLine), ++expected_lines) << code;
  }
}

class NullBuilder : public base::net::ConnectionBuilder {
 public:
  std::shared_ptr<base::net::NetConnection> CreateConnection(
      std::shared_ptr<NetConnectionProperties>,
      std::weak_ptr<base::net::NetConnection::Delegate>) override {
    return nullptr;
  }
};

TEST(NetConnectionPropertiesTest, Defaults) {
  NetConnectionProperties properties;
  EXPECT_EQ(properties.host, "");
  EXPECT_EQ(properties.port, 80);
  EXPECT_TRUE(properties.auto_tls_handshake);
  EXPECT_EQ(static_cast<int>(properties.type), 0);
  EXPECT_EQ(properties.dns_timeout_ms, 8000u);
  EXPECT_EQ(properties.connect_timeout_ms, 5000u);
  EXPECT_EQ(properties.max_retry_times, 3);
  EXPECT_EQ(properties.retry_interval_ms, 1000u);
  EXPECT_TRUE(properties.enable_trace_log);
  EXPECT_FALSE(properties.use_proxy);
  EXPECT_EQ(properties.dns_resolver, nullptr);
  EXPECT_EQ(properties.connection_builder, nullptr);
}

NetConnectionProperties Configured(std::shared_ptr<base::net::ConnectionBuilder> builder) {
  NetConnectionProperties properties;
  properties.host = "example.invalid";
  properties.port = 5222;
  properties.auto_tls_handshake = false;
  properties.type = ConnectionType::TlsTcp;
  properties.dns_timeout_ms = 1;
  properties.connect_timeout_ms = 2;
  properties.max_retry_times = 0;
  properties.retry_interval_ms = 4;
  properties.enable_trace_log = false;
  properties.use_proxy = true;
  properties.dns_resolver = std::make_shared<hbtest::HoldingResolver>();
  properties.connection_builder = std::move(builder);
  return properties;
}

void ExpectScalarsOfConfigured(const NetConnectionProperties& p) {
  EXPECT_EQ(p.port, 5222);
  EXPECT_FALSE(p.auto_tls_handshake);
  EXPECT_EQ(p.type, ConnectionType::TlsTcp);
  EXPECT_EQ(p.dns_timeout_ms, 1u);
  EXPECT_EQ(p.connect_timeout_ms, 2u);
  EXPECT_EQ(p.max_retry_times, 0);
  EXPECT_EQ(p.retry_interval_ms, 4u);
  EXPECT_FALSE(p.enable_trace_log);
  EXPECT_TRUE(p.use_proxy);
}

TEST(NetConnectionPropertiesTest, CopySharesResolverAndBuilder) {
  auto builder = std::make_shared<NullBuilder>();
  NetConnectionProperties source = Configured(builder);
  NetConnectionProperties copied(source);
  NetConnectionProperties assigned;
  assigned = source;
  for (const NetConnectionProperties* p : {&copied, &assigned}) {
    EXPECT_EQ(p->host, "example.invalid");
    ExpectScalarsOfConfigured(*p);
    EXPECT_EQ(p->connection_builder, builder);
    EXPECT_EQ(p->dns_resolver, source.dns_resolver);
  }
  EXPECT_EQ(source.connection_builder, builder);
  EXPECT_EQ(builder.use_count(), 1 + 3);  // ours, plus one for each settings object
  EXPECT_EQ(source.dns_resolver.use_count(), 3);
}

TEST(NetConnectionPropertiesTest, MoveTakesResolverAndBuilder) {
  auto builder = std::make_shared<NullBuilder>();
  NetConnectionProperties source = Configured(builder);
  NetConnectionProperties moved(std::move(source));
  EXPECT_EQ(moved.host, "example.invalid");
  ExpectScalarsOfConfigured(moved);
  EXPECT_EQ(moved.connection_builder, builder);
  EXPECT_NE(moved.dns_resolver, nullptr);
  EXPECT_EQ(source.connection_builder, nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(source.dns_resolver, nullptr);
  ExpectScalarsOfConfigured(source);  // scalars are copied

  NetConnectionProperties assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.connection_builder, builder);
  EXPECT_EQ(moved.connection_builder, nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.dns_resolver, nullptr);
  EXPECT_EQ(builder.use_count(), 2);  // ours, plus the one settings object
  EXPECT_EQ(assigned.dns_resolver.use_count(), 1);
}

TEST(ConnectionStatisticsTest, StartsAtZeroAndEmpty) {
  base::net::Connection::Statistics statistics;
  EXPECT_EQ(statistics.dns_cost_time, 0u);
  EXPECT_EQ(statistics.connect_cost_time, 0u);
  EXPECT_EQ(statistics.host, "");
  EXPECT_EQ(statistics.ip, "");
  EXPECT_EQ(statistics.port, 0);
}

TEST(ConnectionBuilderTest, CopyStartsWithoutSelfReference) {
  auto builder = std::make_shared<NullBuilder>();
  NullBuilder copy(*builder);
  EXPECT_TRUE(
      builder->std::enable_shared_from_this<base::net::ConnectionBuilder>::weak_from_this().lock());
  EXPECT_FALSE(
      copy.std::enable_shared_from_this<base::net::ConnectionBuilder>::weak_from_this().lock());
}

}  // namespace
