// Plays the application in the program tests and the benchmark, from a copy laid out as its
// bundle. It reads its own information through its main bundle and submits one request:
//   submit <request id> <issued at, ms since 1970> <target process id> <target bundle id> <text>
// and prints the response, or "unavailable" when no client can be made. The request lives 5 s.
#include "inputbridge/KivVoiceInputMethodClient.h"
#include "platform/Bundle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kiv;

int main(int argc, char** argv) {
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
