// Authenticode signing of a finished package through osslsigncode, with an
// RFC 3161 timestamp when asked for, and the certificate table then sized
// (Fit.h) so that the installer still finds its trailer.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/Process.h"
#include "sign/Fit.h"

namespace dariza::pack {

struct SignOptions {
  std::string input;  // a package built without the unsigned tail
  std::string output;
  std::string cert;     // PEM certificate (chain) ...
  std::string key;      // ... and PEM private key
  std::string pkcs12;   // or one PKCS#12 file
  std::string passEnv;  // name of the environment variable holding the key's password
  std::string caFile;   // trust anchor for the final check; default: the signer's certificate
  std::vector<std::string> timestampUrls;  // RFC 3161 authorities, tried in order until one answers
  std::string timestampCa;  // trust anchor of the timestamp for the final check; default: the system's
  std::string osslsigncode = "osslsigncode";
  std::string openssl = "openssl";
};

struct SignResult {
  int64_t tail = 0;          // bytes after the trailer: padding and certificate table
  int signings = 0;          // how many times osslsigncode signed
  std::string timestampUrl;  // the authority that answered, "" without a timestamp
  FitResult fit;
};

bool SignRequested(const SignOptions& o);  // any of cert, key, pkcs12 given

// Signs `o.input` into `o.output` (timestamped by the first authority of
// `o.timestampUrls` that answers), fits the tail into 6,520..6,540 bytes, and
// proves the result with osslsigncode verify (the timestamp included) and
// the package checks. Nothing is left at the output on failure. Throws
// PackError.
SignResult SignPackage(const SignOptions& o, std::ostream& log);

}  // namespace dariza::pack
