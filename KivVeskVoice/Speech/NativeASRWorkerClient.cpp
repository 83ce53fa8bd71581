#include "KivVeskVoice/Speech/NativeASRWorkerClient.h"

#include "common/Base64.h"
#include "common/Uuid.h"
#include "platform/AppPaths.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr const char* kEncodingDomain = "KivVoice.NativeASRRequestEncoding";

// A JSON string, or the encoder's refusal of text that is not valid UTF-8.
std::expected<std::string, PlatformError> jsonString(std::string_view text, const char* member) {
  try {
    return nlohmann::json(std::string(text)).dump();
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(PlatformError{kEncodingDomain, error.id,
                                         std::string("The request cannot be encoded: ") + member +
                                             " is not valid UTF-8."});
  }
}

bool isExecutableFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<NativeASRWorkerClient::Reply> NativeASRWorkerClient::decodeReply(std::string_view line) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  const auto id = object.find("id");
  if (id == object.end() || !id->is_string()) return std::nullopt;
  Reply reply{id->get<std::string>(), std::nullopt, false};
  if (const auto text = object.find("text"); text != object.end()) {
    if (text->is_string())
      reply.text = text->get<std::string>();
    else if (!text->is_null())
      return std::nullopt;
  }
  if (const auto error = object.find("error"); error != object.end()) {
    if (error->is_string())
      reply.hasError = true;
    else if (!error->is_null())
      return std::nullopt;
  }
  return reply;
}

void NativeASRWorkerClient::Call::cancel() const {
  if (!executor_) return;
  executor_->post([client = client_, owner = owner_, id = id_] {
    if (client.lock()) owner->stopIfCurrent(id, NativeASRCancelled{});
  });
}

NativeASRWorkerClient::NativeASRWorkerClient(Executor& mainExecutor, std::filesystem::path executable,
                                             std::filesystem::path homeDirectory)
    : main_(mainExecutor), executable_(std::move(executable)), homeDirectory_(std::move(homeDirectory)) {}

NativeASRWorkerClient::~NativeASRWorkerClient() { stop(NativeASRCancelled{}); }

std::filesystem::path NativeASRWorkerClient::currentUserHomeDirectory() {
  return AppPathsEnvironment::current().home.value_or("/");
}

std::vector<std::string> NativeASRWorkerClient::workerEnvironment(const std::filesystem::path& homeDirectory) {
  return {"HOME=" + homeDirectory.string(), "PATH=/usr/bin:/bin", "LANG=en_US.UTF-8"};
}

std::optional<pid_t> NativeASRWorkerClient::workerProcessID() const {
  if (!process_) return std::nullopt;
  return process_->pid();
}

std::expected<std::string, PlatformError> NativeASRWorkerClient::requestLine(
    std::string_view id, std::string_view engine, const std::filesystem::path& modelDirectory,
    const std::optional<std::vector<float>>& samples) {
  const auto idText = jsonString(id, "the request id");
  if (!idText) return std::unexpected(idText.error());
  const auto engineText = jsonString(engine, "the engine name");
  if (!engineText) return std::unexpected(engineText.error());
  const auto directoryText = jsonString(modelDirectory.native(), "the model directory path");
  if (!directoryText) return std::unexpected(directoryText.error());

  std::string line;
  if (samples) line.reserve(64 + idText->size() + engineText->size() + directoryText->size() + (samples->size() * 4 + 2) / 3 * 4);
  line += "{\"id\":";
  line += *idText;
  line += ",\"engine\":";
  line += *engineText;
  line += ",\"modelDirectory\":";
  line += *directoryText;
  if (samples) {
    line += ",\"pcm\":\"";
    // Each sample as its IEEE 754 single-precision bytes, little-endian.
    static_assert(std::endian::native == std::endian::little, "samples are sent in memory order");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples->data());
    base64EncodeAppending(std::span<const std::uint8_t>(bytes, samples->size() * sizeof(float)), line);
    line += '"';
  }
  line += "}\n";
  return line;
}

void NativeASRWorkerClient::refuse(const Completion& completion, NativeASRFailure error) {
  main_.post([completion, error = std::move(error)] { completion(std::unexpected(error)); });
}

NativeASRWorkerClient::Call NativeASRWorkerClient::run(std::string engine, const std::filesystem::path& modelDirectory,
                                                       std::optional<std::vector<float>> samples,
                                                       Completion completion) {
  if (pending_) {
    refuse(completion, NativeASRError::busy);
    return {};
  }
  // Encoded before anything starts, so a request that cannot be encoded changes nothing.
  const std::string id = Uuid::random().string();
  auto line = requestLine(id, engine, modelDirectory, samples);
  samples.reset();
  if (!line) {
    refuse(completion, line.error());
    return {};
  }
  if (!process_ || !process_->isRunning()) {
    if (auto launched = launch(); !launched) {
      refuse(completion, launched.error());
      return {};
    }
  }

  pending_ = std::move(completion);
  requestID_ = id;
  // From registration: covers writing the line, the worker's work and its reply.
  timeout_ = main_.postAfter(replyTimeout, [client = std::weak_ptr<void>(alive_), this, id] {
    if (client.lock()) stopIfCurrent(id, NativeASRError::timeout);
  });
  writer_.async([process = process_, line = std::make_shared<std::string>(std::move(*line)), &main = main_,
                 client = std::weak_ptr<void>(alive_), this, id] {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line->data());
    if (process->writeStandardInput(std::span<const std::uint8_t>(bytes, line->size()))) return;
    main.post([client, this, id] {
      if (client.lock()) stopIfCurrent(id, NativeASRError::failed);
    });
  });
  return Call(&main_, alive_, this, id);
}

std::expected<void, NativeASRError> NativeASRWorkerClient::launch() {
  if (!isExecutableFile(executable_)) return std::unexpected(NativeASRError::unavailable);
  // A worker that ended on its own is cleared first, quietly: nobody is waiting.
  if (process_) stop(NativeASRError::failed);

  const std::uint64_t launch = ++launchCount_;
  const std::weak_ptr<void> client = alive_;
  ChildProcess::Configuration configuration{executable_, {}, workerEnvironment(homeDirectory_), true, true};
  auto started = ChildProcess::start(
      main_, std::move(configuration),
      [client, this, launch](std::vector<std::uint8_t> bytes) {
        if (client.lock()) onOutput(launch, std::move(bytes));
      },
      [client, this, launch](ChildProcess::Termination) {
        if (client.lock()) onTermination(launch);
      });
  if (!started) {
    stop(NativeASRError::unavailable);
    return std::unexpected(NativeASRError::unavailable);
  }
  process_ = std::move(*started);
  return {};
}

void NativeASRWorkerClient::onOutput(std::uint64_t launch, std::vector<std::uint8_t> bytes) {
  if (!process_ || launch != launchCount_) return;
  if (bytes.empty()) {
    stop(NativeASRError::failed);  // the worker closed its output
    return;
  }
  consume(bytes);
}

void NativeASRWorkerClient::onTermination(std::uint64_t launch) {
  if (process_ && launch == launchCount_) stop(NativeASRError::failed);
}

void NativeASRWorkerClient::consume(const std::vector<std::uint8_t>& bytes) {
  buffer_.append(bytes.begin(), bytes.end());
  if (buffer_.size() > maximumBufferedBytes) {
    stop(NativeASRError::failed);
    return;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = buffer_.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto response = decodeReply(std::string_view(buffer_).substr(start, end - start));
    if (!response || !requestID_ || response->id != *requestID_) {
      stop(NativeASRError::failed);
      return;
    }
    if (response->hasError)
      complete(std::unexpected(NativeASRError::failed));
    else
      complete(response->text.value_or(""));
  }
  buffer_.erase(0, start);
}

void NativeASRWorkerClient::stopIfCurrent(const std::string& id, NativeASRFailure error) {
  if (requestID_ == id) stop(std::move(error));
}

void NativeASRWorkerClient::stop(NativeASRFailure error) {
  std::shared_ptr<ChildProcess> process = std::move(process_);
  process_.reset();
  if (process) {
    process->removeOutputHandler();
    process->closeStandardInput();
    process->removeTerminationHandler();
    process->sendSignal(SIGTERM);  // nothing is sent once it has ended
  }
  buffer_.clear();
  complete(std::unexpected(std::move(error)));
}

void NativeASRWorkerClient::complete(Result result) {
  timeout_.cancel();
  timeout_ = TaskHandle();
  Completion completion = std::move(pending_);
  pending_ = nullptr;
  requestID_.reset();
  // The caller resumes on the executor, never inside our own step.
  if (completion) main_.post([completion = std::move(completion), result = std::move(result)]() mutable {
      completion(std::move(result));
    });
}

}  // namespace kiv
