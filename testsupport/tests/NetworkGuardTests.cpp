// The test run's network guard (scripts/without-network.sh): inside it an outside address is
// refused at once, by TCP and UDP, over IPv4 and IPv6, while loopback still carries a
// connection. Outside the guard (a test program run by hand) there is nothing to prove.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kiv::testing {
namespace {

bool guarded() {
  const char* guard = std::getenv("KIV_NETWORK_GUARD");
  return guard && std::string(guard) == "on";
}

// The error of one attempt to reach `address`:`port`; 0 when it went out (or might, still in
// progress). The socket never blocks: an unguarded network is not waited for.
int attempt(int family, int type, const char* address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    ::inet_pton(AF_INET, address, &in->sin_addr);
    length = sizeof *in;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &in6->sin6_addr);
    length = sizeof *in6;
  }
  const int fd = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (type == SOCK_STREAM) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 && errno != EINPROGRESS) error = errno;
  } else {
    const char probe[] = "kivvoice network guard";
    if (::sendto(fd, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&storage), length) < 0) error = errno;
  }
  ::close(fd);
  return error;
}

TEST(NetworkGuard, OutsideAddressesAreRefusedAndLoopbackWorks) {
  if (!guarded()) GTEST_SKIP() << "not inside the test run's network guard (scripts/without-network.sh)";
  const struct {
    const char* what;
    int family;
    int type;
    const char* address;
    std::uint16_t port;
  } outside[] = {
      {"HTTPS to a public resolver", AF_INET, SOCK_STREAM, "9.9.9.9", 443},
      {"DNS over UDP", AF_INET, SOCK_DGRAM, "1.1.1.1", 53},
      {"HTTPS over IPv6", AF_INET6, SOCK_STREAM, "2620:fe::fe", 443},
      {"a private network", AF_INET, SOCK_STREAM, "192.168.1.1", 80},
  };
  for (const auto& o : outside) {
    const int error = attempt(o.family, o.type, o.address, o.port);
    EXPECT_TRUE(error == ENETUNREACH || error == EHOSTUNREACH || error == EADDRNOTAVAIL)
        << o.what << ": " << (error ? std::strerror(error) : "it went out");
  }

  // A server on loopback still takes a connection, as the tests' servers need.
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof local;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&local), &length), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
  ::close(client);
  ::close(server);
}

}  // namespace
}  // namespace kiv::testing
