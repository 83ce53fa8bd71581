// A stand-in for either program in tests that need a separate process on a real socket.
//   connect <socket>                       connects, then waits until the other end closes
//   serve <temporary folder> <payload>     answers one request with <payload> framed as is
//   submit <bundle> <runtime folder> <home> <info JSON>
//                                          submits one request as the application, in the
//                                          temporary folder the application paths give for that
//                                          runtime folder, and prints the response, or
//                                          "unavailable" without a client
#include "inputbridge/KivVoiceInputBridgeFrame.h"
#include "inputbridge/KivVoiceInputBridgeSocketLocation.h"
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "inputbridge/UniqueFd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;

namespace {

bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
  for (std::size_t got = 0; got < size;) {
    ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

int connectAndWait(const char* path) {
  auto address = KivVoiceInputBridgeSocketLocation::socketAddress(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!address || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
    return 2;
  char c;
  while (::recv(fd.get(), &c, 1, 0) > 0) {
  }
  return 0;
}

int serve(const char* tmp, const char* payload) {
  auto path = KivVoiceInputBridgeSocketLocation::socketURL(tmp);
  auto address = KivVoiceInputBridgeSocketLocation::socketAddress(path);
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::unlink(path.c_str());  // the socket of an earlier run
  if (!address || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), 4) != 0)
    return 2;
  std::printf("listening\n");
  std::fflush(stdout);
  UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  std::vector<std::uint8_t> header(4);
  if (!connection || !readExactly(connection.get(), header.data(), 4)) return 3;
  auto length = KivVoiceInputBridgeFrame::payloadLength(header);
  std::vector<std::uint8_t> body(length ? static_cast<std::size_t>(*length) : 0);
  if (!length || !readExactly(connection.get(), body.data(), body.size())) return 3;
  auto frame = KivVoiceInputBridgeFrame::framePayload(payload);
  if (!frame || ::send(connection.get(), frame->data(), frame->size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame->size()))
    return 4;
  return 0;
}

int submit(const char* bundle, const char* tmp, const char* home, const char* info) {
  auto environment = KivVoiceInputMethodClient::Environment::system();
  environment.paths.home = home;
  environment.paths.xdgRuntimeDir = tmp;
  auto infoJson = parseJson(info);
  auto client = KivVoiceInputMethodClient::make(bundle, infoJson ? *infoJson : Json(), environment);
  if (!client) {
    std::printf("unavailable\n");
    return 0;
  }
  auto now = bridgeDateNow();
  KivVoiceInputMethodInsertRequest request;
  request.requestID = Uuid::random();
  request.targetProcessIdentifier = static_cast<std::int32_t>(::getpid());
  request.targetBundleIdentifier = "com.example.editor";
  request.issuedAt = now;
  request.expiresAt = now + std::chrono::seconds(5);
  request.finalizedText = "from another process";
  std::printf("%s\n", std::string(rawValue(client->submit(request, now))).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "connect" && argc == 3) return connectAndWait(argv[2]);
  if (mode == "serve" && argc == 4) return serve(argv[2], argv[3]);
  if (mode == "submit" && argc == 6) return submit(argv[2], argv[3], argv[4], argv[5]);
  std::fprintf(stderr, "usage: see the comment at the top of BridgeTestPeer.cpp\n");
  return 64;
}
