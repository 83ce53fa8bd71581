#pragma once
// The libcurl set-up every transfer of ours shares: the library's one-time start, and
// certificate checks that stay on, with the test-only trust file and connect-to mapping.
#include "platform/DownloadSession.h"

#include <curl/curl.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace kiv {

struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

// Appends `entry`; the list stays as it was when libcurl cannot allocate.
void appendToCurlSlist(CurlSlist& list, const std::string& entry);

// Safe to call from any thread, any number of times.
void initializeCurlOnce();

// Certificate and host name verification on; with a non-empty `authorities` file, trust only
// the authorities in it. `connectTo` stays in use by the handle, so it must outlive the
// transfer.
void applyCurlTrust(CURL* easy, const std::filesystem::path& authorities,
                    const std::vector<DownloadConnectTo>& mappings, CurlSlist& connectTo);

}  // namespace kiv
