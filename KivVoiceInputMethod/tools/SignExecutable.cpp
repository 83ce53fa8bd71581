// Writes the signature manifest beside a built executable:
//   kiv_sign <executable> <identifier> [team]
// The identifier serves as bundle and signing identifier; the team is left out when empty.
#include "inputbridge/CodeSignatureManifest.h"
#include "inputbridge/UniqueFd.h"

#include "common/PrivateFiles.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: kiv_sign <executable> <identifier> [team]\n");
    return 64;
  }
  kiv::UniqueFd executable(::open(argv[1], O_RDONLY | O_CLOEXEC));
  auto digest = executable ? kiv::sha256OfDescriptor(executable.get()) : std::nullopt;
  if (!digest) {
    std::fprintf(stderr, "kiv_sign: cannot read %s\n", argv[1]);
    return 1;
  }
  kiv::CodeSignatureManifest manifest;
  manifest.bundleIdentifier = argv[2];
  manifest.signingIdentifier = argv[2];
  if (argc == 4 && *argv[3]) manifest.teamIdentifier = argv[3];
  manifest.executableSHA256 = std::move(*digest);
  auto path = kiv::CodeSignatureManifest::pathBeside(argv[1]);
  // Readable by everyone, like the executable it describes.
  auto written = kiv::writeFileAtomically(path, manifest.render());
  if (!written || ::chmod(path.c_str(), 0644) != 0) {
    std::fprintf(stderr, "kiv_sign: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
