#include "platform/DownloadSession.h"

namespace kiv {

DownloadError makeDownloadError(DownloadErrorCode code) {
  const char* text = "An unknown error occurred.";
  switch (code) {
    case DownloadErrorCode::cancelled: text = "cancelled"; break;
    case DownloadErrorCode::timedOut: text = "The request timed out."; break;
    case DownloadErrorCode::badURL: text = "The URL is not valid."; break;
    case DownloadErrorCode::unsupportedURL: text = "unsupported URL"; break;
    case DownloadErrorCode::cannotFindHost: text = "A server with the specified hostname could not be found."; break;
    case DownloadErrorCode::cannotConnectToHost: text = "Could not connect to the server."; break;
    case DownloadErrorCode::secureConnectionFailed:
      text = "A TLS error occurred and a secure connection to the server cannot be made.";
      break;
    case DownloadErrorCode::networkConnectionLost: text = "The network connection was lost."; break;
    case DownloadErrorCode::badServerResponse: text = "The server returned a response that could not be read."; break;
    case DownloadErrorCode::tooManyRedirects: text = "too many HTTP redirects"; break;
    case DownloadErrorCode::cannotWriteToFile: text = "The downloaded data could not be written to a file."; break;
    case DownloadErrorCode::unknown: break;
  }
  return DownloadError{code, text};
}

}  // namespace kiv
