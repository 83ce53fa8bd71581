// Plays the application in the program tests and the benchmark, from a copy laid out as its
// bundle. It reads its own information through its main bundle and submits one request:
//   submit <request id> <issued at, ms since 1970> <target process id> <target bundle id> <text>
// and prints the response, or "unavailable" when no client can be made. The request lives 5 s.
//   probe
// prints "answers" when the helper takes a connection, passes the client's check and answers a
// frame that is no request (it inserts nothing), "silent" when not, "unavailable" without a client.
// For the load test it opens many connections of its own to the socket:
//   load <socket path> <connections> <at a time>
// every other one sends a partial or malformed frame and hangs up; the rest send a whole
// request and wait for the answer. After each round it prints "answered <n> of <good
// connections so far>".
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/KivVoiceInputMethodResponse.h"
#include "platform/Bundle.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kiv;

namespace {

int connectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

bool sendAll(int fd, const void* bytes, std::size_t size) {
  return ::send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool readAll(int fd, std::uint8_t* into, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::read(fd, into + got, size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// The bad frames, in turn: half a header, a header promising more than the ceiling, a header
// with half its payload, and a whole frame of bytes that are no JSON.
std::vector<std::uint8_t> badFrame(int kind) {
  switch (kind % 4) {
    case 0: return {0, 0};
    case 1: return {0xff, 0xff, 0xff, 0xff};
    case 2: return {0, 0, 0, 40, '{', '"'};
    default: return {0, 0, 0, 3, 'x', 'y', 'z'};
  }
}

int load(const std::string& socketPath, int connections, int atATime) {
  int good = 0, answered = 0;
  for (int first = 0; first < connections; first += atATime) {
    std::vector<int> waiting;
    for (int i = first; i < std::min(connections, first + atATime); ++i) {
      const int fd = connectTo(socketPath);
      if (fd < 0) continue;
      if (i % 2 == 0) {
        const auto bytes = badFrame(i / 2);
        (void)sendAll(fd, bytes.data(), bytes.size());
        ::close(fd);
        continue;
      }
      ++good;
      KivVoiceInputMethodInsertRequest request;
      request.requestID = Uuid::random();
      request.issuedAt = bridgeDateNow();
      request.expiresAt = request.issuedAt + std::chrono::seconds(30);
      request.targetProcessIdentifier = 4242;
      request.targetBundleIdentifier = "com.example.editor";
      request.finalizedText = "load";
      const auto frame = KivVoiceInputBridgeFrame::encode(request);
      if (frame && sendAll(fd, frame->data(), frame->size()))
        waiting.push_back(fd);
      else
        ::close(fd);
    }
    for (const int fd : waiting) {
      std::uint8_t header[KivVoiceInputBridgeFrame::headerLength];
      if (readAll(fd, header, sizeof header)) {
        const auto length = KivVoiceInputBridgeFrame::payloadLength(std::span<const std::uint8_t>(header));
        if (length) {
          std::vector<std::uint8_t> frame(header, header + sizeof header);
          frame.resize(sizeof header + static_cast<std::size_t>(*length));
          if (readAll(fd, frame.data() + sizeof header, static_cast<std::size_t>(*length)) &&
              KivVoiceInputBridgeFrame::decode<KivVoiceInputMethodResponse>(frame))
            ++answered;
        }
      }
      ::close(fd);
    }
    // A line per round, so that a reader waiting on the output knows the program is alive.
    std::printf("answered %d of %d\n", answered, good);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "load") return load(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 2 && std::string(argv[1]) == "probe") {
    auto bundle = Bundle::main();
    auto client = bundle ? KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary()) : std::nullopt;
    std::printf("%s\n", !client ? "unavailable" : client->reachesHelper() ? "answers" : "silent");
    return 0;
  }
  if (argc != 7 || std::string(argv[1]) != "submit") {
    std::fprintf(stderr, "usage: see the comment at the top of TestApplication.cpp\n");
    return 64;
  }
  auto bundle = Bundle::main();
  auto requestID = Uuid::parse(argv[2]);
  if (!bundle || !requestID) return 2;
  auto client = KivVoiceInputMethodClient::make(bundle->bundleURL(), bundle->infoDictionary());
  if (!client) {
    std::printf("unavailable\n");
    return 0;
  }
  KivVoiceInputMethodInsertRequest request;
  request.requestID = *requestID;
  request.issuedAt = bridgeDateFromMilliseconds(std::strtod(argv[3], nullptr));
  request.expiresAt = request.issuedAt + std::chrono::seconds(5);
  request.targetProcessIdentifier = std::atoi(argv[4]);
  request.targetBundleIdentifier = argv[5];
  request.finalizedText = argv[6];
  std::printf("%s\n", std::string(rawValue(client->submit(request, bridgeDateNow()))).c_str());
  return 0;
}
