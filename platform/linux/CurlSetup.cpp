#include "platform/linux/CurlSetup.h"

#include <mutex>
#include <string>

namespace kiv {

void appendToCurlSlist(CurlSlist& list, const std::string& entry) {
  if (curl_slist* grown = curl_slist_append(list.get(), entry.c_str())) {
    (void)list.release();  // curl_slist_append returned the same list, grown
    list.reset(grown);
  }
}

void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyCurlTrust(CURL* easy, const std::filesystem::path& authorities,
                    const std::vector<DownloadConnectTo>& mappings, CurlSlist& connectTo) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!authorities.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, authorities.c_str());
  for (const auto& c : mappings)
    appendToCurlSlist(connectTo, c.host + ":" + std::to_string(c.port) + ":" + c.toHost + ":" + std::to_string(c.toPort));
  if (connectTo) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
}

}  // namespace kiv
