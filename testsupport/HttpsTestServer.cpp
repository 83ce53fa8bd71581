#include "testsupport/HttpsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kiv::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                     bool authority) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  require(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string lowerASCII(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// `body` compressed as a gzip member or a zlib stream ("deflate" in HTTP).
std::string compress(const std::string& body, const std::string& encoding) {
  z_stream zs{};
  int windowBits = encoding == "gzip" ? 15 + 16 : 15;
  require(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK, "deflate");
  std::string out(deflateBound(&zs, body.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  zs.avail_in = static_cast<uInt>(body.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  require(status == Z_STREAM_END, "deflate end");
  return out;
}

// The header fields of a request head, after its request line.
std::vector<std::pair<std::string, std::string>> headerFields(const std::string& head) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    std::size_t end = head.find("\r\n", start);
    if (end == std::string::npos || end == start) break;
    std::string line = head.substr(start, end - start);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::size_t value = line.find_first_not_of(" \t", colon + 1);
      fields.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
    }
    start = end;
  }
  return fields;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [field, value] : headers)
    if (lowerASCII(field) == lowerASCII(name)) return value;
  return std::nullopt;
}

struct HttpsTestServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

HttpsTestServer::HttpsTestServer(bool listen) : tls_(std::make_unique<Tls>()) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that leaves mid-body must not end the test program

  std::string pattern = (std::filesystem::temp_directory_path() / "kivtls-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "folder");
  folder_ = pattern;
  caFile_ = folder_ / "authority.pem";

  Key caKey(EVP_EC_gen("P-256"));
  Key serverKey(EVP_EC_gen("P-256"));
  require(caKey && serverKey, "keys");
  Cert ca = makeCertificate(caKey.get(), "KivVoice Test Authority", nullptr, nullptr, 1, true);
  Cert leaf = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2, false);

  FILE* f = std::fopen(caFile_.c_str(), "w");
  require(f != nullptr, "authority file");
  PEM_write_X509(f, ca.get());
  std::fclose(f);

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  require(tls_->ctx != nullptr, "context");
  require(SSL_CTX_use_certificate(tls_->ctx, leaf.get()) == 1, "certificate");
  require(SSL_CTX_use_PrivateKey(tls_->ctx, serverKey.get()) == 1, "key");

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listenFd_ >= 0, "socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  require(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (listen) startListening();
}

HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : threads_) t.join();
  for (int fd : connections_) ::close(fd);
  ::close(listenFd_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void HttpsTestServer::startListening() {
  require(::listen(listenFd_, 16) == 0, "listen");
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void HttpsTestServer::route(const std::string& path, TestResponse response) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(response);
}

std::string HttpsTestServer::url(const std::string& path, const std::string& host, const std::string& scheme) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsTestServer::requestedPaths() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void HttpsTestServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Waits, sending nothing, until the client goes away (true) or the server stops (false).
bool HttpsTestServer::holdOpen(int fd) {
  while (!stopping_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      ++abandonedStalls_;
      return true;
    }
  }
  return false;
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  auto finish = [&](bool closeNotify) {
    if (closeNotify) SSL_shutdown(ssl);
    SSL_free(ssl);
    ::shutdown(fd, SHUT_RDWR);
  };
  if (SSL_accept(ssl) != 1) {
    finish(false);
    return;
  }
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
    int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) {
      finish(false);
      return;
    }
    request.append(buffer, static_cast<std::size_t>(n));
  }
  auto firstSpace = request.find(' ');
  auto secondSpace = request.find(' ', firstSpace + 1);
  std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);

  TestResponse response{.status = 404, .body = "not found"};
  {
    std::lock_guard lock(mutex_);
    requested_.push_back(path);
    recorded_.push_back(RecordedRequest{.target = path, .headers = headerFields(request)});
    auto it = routes_.find(path);
    if (it == routes_.end()) it = routes_.find(path.substr(0, path.find('?')));
    if (it != routes_.end()) response = it->second;
  }
  if (!response.contentEncoding.empty()) {
    response.body = compress(response.body, response.contentEncoding);
    response.headers.emplace_back("Content-Encoding", response.contentEncoding);
  }
  if (response.stallBeforeHeaders) {
    holdOpen(fd);
    finish(false);
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (response.announceLength)
    head += "Content-Length: " +
            std::to_string(response.announcedLength.value_or(static_cast<std::int64_t>(response.body.size()))) + "\r\n";
  head += "Connection: close\r\n\r\n";
  auto send = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      int n = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  if (!send(head)) {
    finish(false);
    return;
  }
  std::string_view body = response.body;
  if (response.stallAfter) {
    send(body.substr(0, *response.stallAfter));
    holdOpen(fd);
    finish(false);
    return;
  }
  bool sent = send(body);
  finish(sent);
}

}  // namespace kiv::testing
