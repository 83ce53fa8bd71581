// The worker client against a real child process: a scripted worker whose behaviour each
// request picks through its engine name (tests/worker/ScriptedASRWorker.cpp).
#include "KivVeskVoice/Speech/NativeASRWorkerClient.h"
#include "common/Base64.h"
#include "common/ManualExecutor.h"
#include "common/Uuid.h"
#include "common/tests/TempFolder.h"
#include "testsupport/ExecutorPump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace kiv {
namespace {

using namespace std::chrono_literals;
using Result = NativeASRWorkerClient::Result;
using testsupport::pumpUntil;

// True once the process is gone and reaped (a zombie still answers signal 0).
bool reapedWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::kill(pid, 0) < 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class NativeASRWorkerClientTest : public ::testing::Test {
 protected:
  NativeASRWorkerClientTest()
      : client(std::make_unique<NativeASRWorkerClient>(main, KIV_SCRIPTED_ASR_WORKER, folder.path())) {}

  ~NativeASRWorkerClientTest() override {
    client.reset();
    main.runUntilIdle();
    for (pid_t pid : workers) EXPECT_TRUE(reapedWithin(pid, 5000ms)) << "worker " << pid << " left behind";
  }

  // Starts a request; its results (there must be exactly one) collect in `results`.
  struct Request {
    std::shared_ptr<std::vector<Result>> results = std::make_shared<std::vector<Result>>();
    NativeASRWorkerClient::Call call;
  };
  Request start(const std::string& engine, std::optional<std::vector<float>> samples = std::nullopt,
                std::optional<std::filesystem::path> directory = std::nullopt) {
    Request request;
    request.call = client->run(engine, directory.value_or(folder.path()), std::move(samples),
                               [results = request.results](Result result) { results->push_back(std::move(result)); });
    if (auto pid = client->workerProcessID()) workers.insert(*pid);
    return request;
  }
  Result finish(const Request& request) {
    EXPECT_TRUE(pumpUntil(main, [&] { return !request.results->empty(); }, 10000ms));
    main.runUntilIdle();
    EXPECT_EQ(request.results->size(), 1u);
    return request.results->empty() ? Result(std::unexpected(NativeASRError::invalidModel)) : request.results->front();
  }
  Result run(const std::string& engine, std::optional<std::vector<float>> samples = std::nullopt) {
    return finish(start(engine, std::move(samples)));
  }

  // The request lines the worker has read, in order.
  std::vector<nlohmann::json> loggedRequests() const {
    std::vector<nlohmann::json> requests;
    std::ifstream log(folder / "requests.log");
    for (std::string line; std::getline(log, line);) requests.push_back(nlohmann::json::parse(line));
    return requests;
  }
  void waitUntilLogged(std::size_t count) {
    ASSERT_TRUE(pumpUntil(main, [&] { return loggedRequests().size() >= count; }, 10000ms));
  }
  void waitUntilStopped() {
    ASSERT_TRUE(pumpUntil(main, [&] { return !client->workerProcessID(); }, 10000ms));
  }

  testing::TempFolder folder;
  ManualExecutor main;
  std::unique_ptr<NativeASRWorkerClient> client;
  std::set<pid_t> workers;
};

Result failure(NativeASRFailure f) { return std::unexpected(std::move(f)); }

TEST(NativeASRWorkerRequestLine, IsCompactJsonWithBase64Samples) {
  const std::string id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
  EXPECT_EQ(NativeASRWorkerClient::requestLine(id, "parakeet", "/models/a b/\"x\"", std::nullopt),
            "{\"id\":\"" + id + "\",\"engine\":\"parakeet\",\"modelDirectory\":\"/models/a b/\\\"x\\\"\"}\n");
  EXPECT_EQ(NativeASRWorkerClient::requestLine(id, "standard", "/m", std::vector<float>{}),
            "{\"id\":\"" + id + "\",\"engine\":\"standard\",\"modelDirectory\":\"/m\",\"pcm\":\"\"}\n");
  // 1.0 and -0.5 as little-endian float32: 00 00 80 3F, 00 00 00 BF.
  EXPECT_EQ(NativeASRWorkerClient::requestLine(id, "standard", "/m", std::vector<float>{1.0f, -0.5f}),
            "{\"id\":\"" + id + "\",\"engine\":\"standard\",\"modelDirectory\":\"/m\",\"pcm\":\"AACAPwAAAL8=\"}\n");
  // Control characters and line breaks are escaped, so the line stays one line.
  const auto escaped = NativeASRWorkerClient::requestLine(id, "a\nb\tc", "/é/日本", std::nullopt);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->find('\n'), escaped->size() - 1);
  EXPECT_EQ(nlohmann::json::parse(*escaped)["engine"], "a\nb\tc");
  EXPECT_EQ(nlohmann::json::parse(*escaped)["modelDirectory"], "/é/日本");

  const auto invalid = NativeASRWorkerClient::requestLine(id, "standard", std::string("/models/\xFF\xFE"), std::nullopt);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().domain, "KivVoice.NativeASRRequestEncoding");
}

TEST_F(NativeASRWorkerClientTest, SendsOneRequestPerCallAndKeepsTheWorker) {
  EXPECT_EQ(run("text:  two spaces\n"), Result("  two spaces\n"));  // exactly as received
  const auto pid = client->workerProcessID();
  ASSERT_TRUE(pid);
  EXPECT_EQ(run("bare", std::vector<float>{}), Result(""));
  EXPECT_EQ(run("nulls", std::vector<float>{0.25f}), Result(""));
  EXPECT_EQ(client->workerProcessID(), pid);

  const auto requests = loggedRequests();
  ASSERT_EQ(requests.size(), 3u);
  std::set<std::string> ids;
  for (const auto& request : requests) {
    const std::string id = request["id"];
    EXPECT_EQ(Uuid::parse(id).value_or(Uuid()).string(), id);  // canonical upper-case form
    ids.insert(id);
    EXPECT_EQ(request["modelDirectory"], folder.path().string());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_FALSE(requests[0].contains("pcm"));  // no list: no member
  EXPECT_EQ(requests[1]["pcm"], "");          // an empty list: the empty string
  EXPECT_EQ(base64Decode(requests[2]["pcm"].get<std::string>()),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3E}));
}

TEST_F(NativeASRWorkerClientTest, ARecordingReachesTheWorkerWhole) {
  std::vector<float> samples(960000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 2001) / 1000.0f - 1.0f;
  EXPECT_EQ(run("text:ok", samples), Result("ok"));
  const auto requests = loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  const auto bytes = base64Decode(requests[0]["pcm"].get<std::string>());
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), samples.size() * 4);
  EXPECT_EQ(std::memcmp(bytes->data(), samples.data(), bytes->size()), 0);
}

TEST_F(NativeASRWorkerClientTest, AnErrorReplyFailsTheRequestButKeepsTheWorker) {
  for (const char* engine : {"error:", "error:model missing", "both"}) {
    EXPECT_EQ(run(engine), failure(NativeASRError::failed)) << engine;
    EXPECT_TRUE(client->workerProcessID()) << engine;
  }
  EXPECT_EQ(workers.size(), 1u);
  EXPECT_EQ(run("text:after"), Result("after"));
}

TEST_F(NativeASRWorkerClientTest, ProtocolBreachesStopTheWorkerAndTheNextCallStartsAnother) {
  struct Case {
    const char* engine;
    Result result;
  };
  const Case cases[] = {
      {"case", failure(NativeASRError::failed)},         // the id differs only in letter case
      {"blank", failure(NativeASRError::failed)},        // a lone line feed
      {"fill:1000001", failure(NativeASRError::failed)},  // one byte over the cap, no line feed
      {"exitnow", failure(NativeASRError::failed)},
      {"closeoutput", failure(NativeASRError::failed)},  // still running: terminated
  };
  for (const Case& c : cases) {
    const auto request = start(c.engine);
    const auto pid = client->workerProcessID();
    EXPECT_EQ(finish(request), c.result) << c.engine;
    EXPECT_FALSE(client->workerProcessID()) << c.engine;
    ASSERT_TRUE(pid);
    EXPECT_TRUE(reapedWithin(*pid, 5000ms)) << c.engine;
    // After any stop the next call starts a fresh worker and sends its request there.
    EXPECT_EQ(run("text:again"), Result("again")) << c.engine;
    EXPECT_NE(client->workerProcessID(), pid) << c.engine;
  }
}

TEST_F(NativeASRWorkerClientTest, ASplitReplyIsJoinedAndTwoRepliesInOneReadStopTheWorker) {
  EXPECT_EQ(run("split"), Result("joined reply"));
  const auto splitWorker = client->workerProcessID();

  // The first line answers; the second finds nobody waiting and stops the worker quietly.
  EXPECT_EQ(run("double"), Result("first"));
  waitUntilStopped();
  EXPECT_EQ(run("text:fresh"), Result("fresh"));
  EXPECT_NE(client->workerProcessID(), splitWorker);
  EXPECT_EQ(workers.size(), 2u);
}

TEST_F(NativeASRWorkerClientTest, ExactlyTheCapIsStillAWaitingReply) {
  const auto request = start("fill:1000000");
  ASSERT_TRUE(pumpUntil(main, [&] { return client->bufferedByteCount() == 1000000; }, 10000ms));
  main.runUntilIdle();
  EXPECT_TRUE(client->isRequestInFlight());
  EXPECT_TRUE(request.results->empty());
  client->stop(NativeASRCancelled{});
  EXPECT_EQ(finish(request), failure(NativeASRCancelled{}));
  EXPECT_EQ(client->bufferedByteCount(), 0u);
}

TEST_F(NativeASRWorkerClientTest, BusyWhileARequestIsInFlight) {
  const auto first = start("split");
  const auto second = start("text:second");
  EXPECT_EQ(finish(second), failure(NativeASRError::busy));
  EXPECT_TRUE(first.results->empty());
  EXPECT_EQ(finish(first), Result("joined reply"));
  EXPECT_EQ(loggedRequests().size(), 1u);  // the refused request was never written
}

TEST_F(NativeASRWorkerClientTest, AWorkerThatExitsWhileIdleIsReplacedOnTheNextCall) {
  EXPECT_EQ(run("exitlater"), Result("done"));
  const auto pid = client->workerProcessID();
  waitUntilStopped();  // nobody waits, so nothing is reported
  ASSERT_TRUE(pid);
  EXPECT_TRUE(reapedWithin(*pid, 5000ms));
  EXPECT_EQ(run("text:next"), Result("next"));
  EXPECT_NE(client->workerProcessID(), pid);
}

TEST_F(NativeASRWorkerClientTest, CancellingStopsTheWorkerUnlessTheReplyCameFirst) {
  const auto waiting = start("silent");
  waitUntilLogged(1);
  const auto pid = client->workerProcessID();
  waiting.call.cancel();
  EXPECT_EQ(finish(waiting), failure(NativeASRCancelled{}));
  EXPECT_FALSE(client->workerProcessID());
  ASSERT_TRUE(pid);
  EXPECT_TRUE(reapedWithin(*pid, 5000ms));

  const auto answered = start("text:kept");
  EXPECT_EQ(finish(answered), Result("kept"));
  const auto kept = client->workerProcessID();
  answered.call.cancel();  // too late: does nothing
  main.runUntilIdle();
  EXPECT_EQ(answered.results->size(), 1u);
  EXPECT_EQ(client->workerProcessID(), kept);
}

TEST_F(NativeASRWorkerClientTest, TheWatchdogFiresAtNinetySecondsOfVirtualTime) {
  const auto request = start("silent");
  waitUntilLogged(1);
  main.runUntilIdle();
  const auto pid = client->workerProcessID();
  main.advance(NativeASRWorkerClient::replyTimeout - 1ns);
  EXPECT_TRUE(request.results->empty());
  EXPECT_TRUE(client->isRequestInFlight());
  main.advance(1ns);
  main.runUntilIdle();
  EXPECT_EQ(finish(request), failure(NativeASRError::timeout));
  EXPECT_FALSE(client->workerProcessID());
  ASSERT_TRUE(pid);
  EXPECT_TRUE(reapedWithin(*pid, 5000ms));

  // A watchdog of an answered request never fires later.
  EXPECT_EQ(run("text:in time"), Result("in time"));
  const auto worker = client->workerProcessID();
  main.advance(NativeASRWorkerClient::replyTimeout * 2);
  EXPECT_EQ(client->workerProcessID(), worker);
}

TEST_F(NativeASRWorkerClientTest, StoppingOrDestroyingTheClientEndsTheRequestOnce) {
  const auto stopped = start("silent");
  client->stop(NativeASRCancelled{});
  EXPECT_EQ(finish(stopped), failure(NativeASRCancelled{}));
  client->stop(NativeASRError::failed);  // nothing in flight: reports nothing
  main.runUntilIdle();
  EXPECT_EQ(stopped.results->size(), 1u);

  const std::size_t logged = loggedRequests().size();  // the stopped one may not have been read
  const auto destroyed = start("silent");
  waitUntilLogged(logged + 1);
  client.reset();
  main.runUntilIdle();
  ASSERT_EQ(destroyed.results->size(), 1u);
  EXPECT_EQ(destroyed.results->front(), failure(NativeASRCancelled{}));
}

TEST_F(NativeASRWorkerClientTest, TheWorkerGetsOnlyItsEnvironmentAndTheStandardStreams) {
  const int stray = ::open("/dev/null", O_RDONLY);  // inherited by default: must not reach the worker
  ASSERT_GE(stray, 0);
  ::setenv("KIV_SECRET_SETTING", "leak", 1);
  const auto text = run("report");
  ::unsetenv("KIV_SECRET_SETTING");
  ::close(stray);
  ASSERT_TRUE(text);
  std::set<std::string> lines;
  std::istringstream stream(*text);
  for (std::string line; std::getline(stream, line);) lines.insert(line);
  const std::set<std::string> expected = {
      "env HOME=" + folder.path().string(), "env PATH=/usr/bin:/bin", "env LANG=en_US.UTF-8", "fd 0", "fd 1", "fd 2",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(NativeASRWorkerClientTest, AWorkerThatIsGoneFailsTheWriteWithoutSignals) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  EXPECT_EQ(run("dropnext"), Result("ok"));
  // The worker reads a few bytes of this 5 MB line and exits: the write fails, or the exit
  // is seen first; either way the request fails and this process does not get SIGPIPE.
  EXPECT_EQ(run("text:never", std::vector<float>(960000, 0.5f)), failure(NativeASRError::failed));
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
  EXPECT_EQ(run("text:recovered"), Result("recovered"));
}

TEST_F(NativeASRWorkerClientTest, WithoutAWorkerProgramTheEngineIsUnavailable) {
  const auto notExecutable = folder / "plain-file";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  const auto badInterpreter = folder / "bad-interpreter";
  std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n";
  ::chmod(badInterpreter.c_str(), 0755);
  std::filesystem::create_directories(folder / "KivVoice.app/Contents/MacOS");
  const auto bundled = NativeASRWorkerClient::bundledWorkerExecutable(folder / "KivVoice.app");
  EXPECT_EQ(bundled, folder / "KivVoice.app/Contents/Helpers/NativeASR/KivVoiceASRWorker");
  for (const std::filesystem::path& program :
       {bundled, folder / "missing", notExecutable, folder.path(), badInterpreter}) {
    NativeASRWorkerClient absent(main, program, folder.path());
    std::vector<Result> results;
    absent.run("text:x", folder.path(), std::nullopt, [&](Result r) { results.push_back(std::move(r)); });
    main.runUntilIdle();
    ASSERT_EQ(results.size(), 1u) << program;
    EXPECT_EQ(results[0], failure(NativeASRError::unavailable)) << program;
    EXPECT_FALSE(absent.workerProcessID()) << program;
    EXPECT_FALSE(absent.isRequestInFlight()) << program;
  }
}

TEST_F(NativeASRWorkerClientTest, ARequestThatCannotBeEncodedChangesNothing) {
  const auto request = start("text:x", std::nullopt, std::filesystem::path(std::string("/models/\xC3\x28")));
  const auto result = finish(request);
  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<PlatformError>(result.error()));
  EXPECT_EQ(std::get<PlatformError>(result.error()).domain, "KivVoice.NativeASRRequestEncoding");
  EXPECT_FALSE(client->workerProcessID());  // not started for it
  EXPECT_FALSE(client->isRequestInFlight());
  EXPECT_EQ(run("text:fine"), Result("fine"));
  EXPECT_EQ(loggedRequests().size(), 1u);
}

TEST(NativeASRError, EachCaseHasItsSentence) {
  EXPECT_EQ(errorDescription(NativeASRError::unavailable),
            "The experimental speech engine is unavailable. Reinstall the latest KivVoice.");
  EXPECT_EQ(errorDescription(NativeASRError::busy), "The speech engine is busy. Please try again.");
  EXPECT_EQ(errorDescription(NativeASRError::failed), "Local speech recognition failed. Please retry or select Whisper.");
  EXPECT_EQ(errorDescription(NativeASRError::timeout),
            "Local speech recognition timed out. Please retry or select Whisper.");
  EXPECT_EQ(errorDescription(NativeASRError::invalidModel), "The speech model failed verification. Download it again.");
  EXPECT_EQ(errorDescription(NativeASRFailure(NativeASRError::busy)), "The speech engine is busy. Please try again.");
}

}  // namespace
}  // namespace kiv
