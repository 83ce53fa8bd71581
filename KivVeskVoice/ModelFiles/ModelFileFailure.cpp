#include "KivVeskVoice/ModelFiles/ModelFileFailure.h"

#include "common/Logger.h"
#include "textcore/VoiceL10n.h"

#include <cerrno>

namespace kiv {

namespace {

const Logger& log() {
  static const Logger logger("ModelFiles");
  return logger;
}

using F = ModelFileFailure;

}  // namespace

std::string ModelFileFailureText::operator()(const F::DiskFull&) const {
  return VoiceL10n::format(
      "There is not enough disk space for the model. Free up space on your Mac and download it again.");
}

std::string ModelFileFailureText::operator()(const F::FolderUnavailable&) const {
  return VoiceL10n::format(
      "The models folder could not be created or read. Check that it can be written to, then download the model "
      "again.");
}

std::string ModelFileFailureText::operator()(const F::NotSaved&) const {
  return VoiceL10n::format(
      "The downloaded model could not be saved in the models folder. Check that it can be written to, then download "
      "the model again.");
}

std::string ModelFileFailureText::operator()(const F::NotAFile&) const {
  return VoiceL10n::format(
      "Something that is not a model file is in the model's place in the models folder. Move it away, then download "
      "the model again.");
}

std::string ModelFileFailureText::operator()(const F::Unreadable&) const {
  return VoiceL10n::format(
      "The model file could not be read for its check. Check the models folder, then download the model again.");
}

std::string ModelFileFailureText::operator()(const F::Transfer& transfer) const {
  using C = DownloadErrorCode;
  switch (transfer.code) {
    case C::cannotFindHost:
      return VoiceL10n::format("No internet connection, or the server's name is unknown.");
    case C::cannotConnectToHost:
      return VoiceL10n::format("The server could not be reached.");
    case C::secureConnectionFailed:
      return VoiceL10n::format("The server's identity could not be verified, so nothing was downloaded.");
    case C::timedOut:
      return VoiceL10n::format("No data arrived from the server for %d seconds.",
                               static_cast<int>(transfer.stall.count()));
    case C::networkConnectionLost:
      return VoiceL10n::format("The connection to the server was lost during the download. Download the model again.");
    case C::badServerResponse:
      return VoiceL10n::format("The server's answer could not be read. Try the download again later.");
    case C::tooManyRedirects:
      return VoiceL10n::format("The download was redirected too many times. Try again later.");
    case C::badURL:
    case C::unsupportedURL:
      return VoiceL10n::format("The model's download address is not valid.");
    case C::cancelled:
      return VoiceL10n::format("The download was stopped.");
    case C::cannotWriteToFile:
      return (*this)(F::NotSaved{});
    case C::unknown:
      break;
  }
  return VoiceL10n::format("The download failed. Try again later.");
}

std::string ModelFileFailureText::operator()(const F::AlreadyDownloading&) const {
  return VoiceL10n::format("A download is already running.");
}

std::string ModelFileFailureText::operator()(const F::NotRemoved&) const {
  return VoiceL10n::format("The model file could not be removed. Check the models folder, then try again.");
}

ModelFileFailure fileSystemFailure(const FileError& error, ModelFileFailure otherwise) {
  log().error("file_step_failed step=%s error=%s", error.operation.c_str(), error.description().c_str());
  if (error.isDiskFull()) return F::DiskFull{};
  // A rename onto a folder, or a read of one.
  if (error.code.value() == EISDIR || error.code.value() == ENOTEMPTY) return F::NotAFile{};
  return otherwise;
}

ModelFileFailure downloadFailure(const DownloadError& error, std::chrono::seconds stall) {
  log().error("transfer_failed code=%d system_error=%d description=%s", static_cast<int>(error.code),
              error.systemError, error.description.c_str());
  if (error.code == DownloadErrorCode::cannotWriteToFile) {
    const FileError cause{std::error_code(error.systemError, std::generic_category()), "write"};
    return cause.isDiskFull() ? ModelFileFailure(F::DiskFull{}) : ModelFileFailure(F::NotSaved{});
  }
  return F::Transfer{error.code, stall};
}

}  // namespace kiv
