// Authenticode signing of a finished package through osslsigncode, with the
// certificate table sized so that the installer still finds its trailer.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/Process.h"

namespace dariza::pack {

struct SignOptions {
  std::string input;  // a package built without the unsigned tail
  std::string output;
  std::string cert;     // PEM certificate (chain) ...
  std::string key;      // ... and PEM private key
  std::string pkcs12;   // or one PKCS#12 file
  std::string passEnv;  // name of the environment variable holding the key's password
  std::string caFile;   // trust anchor for the final check; default: the signer's certificate
  std::string osslsigncode = "osslsigncode";
  std::string openssl = "openssl";
};

struct SignResult {
  int64_t tail = 0;  // bytes after the trailer: padding and certificate table
  int signings = 0;  // how many times osslsigncode ran
  size_t fillerBytes = 0;
};

bool SignRequested(const SignOptions& o);  // any of cert, key, pkcs12 given

// Signs `o.input` into `o.output`, fitting the tail into 6,520..6,540 bytes,
// and proves the result with osslsigncode verify and the package checks.
// Nothing is left at the output on failure. Throws PackError.
SignResult SignPackage(const SignOptions& o, std::ostream& log);

}  // namespace dariza::pack
