// Authenticode signing of a finished package, with an RFC 3161 timestamp
// when asked for, and the certificate table then sized (Fit.h) so that the
// installer still finds its trailer. The signing tool is the host's: on
// Linux osslsigncode, on Windows signtool.exe from PATH (SignTool.h).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/Process.h"
#include "sign/Fit.h"

namespace dariza::pack {

enum class SigningTool { kOsslsigncode, kSignTool };
#ifdef _WIN32
constexpr SigningTool kHostSigningTool = SigningTool::kSignTool;
#else
constexpr SigningTool kHostSigningTool = SigningTool::kOsslsigncode;
#endif

struct SignOptions {
  std::string input;  // a package built without the unsigned tail
  std::string output;
  std::string cert;     // PEM certificate (chain) ...
  std::string key;      // ... and PEM private key
  std::string pkcs12;   // or one PKCS#12 file
  std::string passEnv;  // name of the environment variable holding the key's password
  // The final check trusts this machine's roots (Trust.h) and these private ones besides.
  std::string caFile;       // root(s) of the signer's chain
  std::vector<std::string> timestampUrls;  // RFC 3161 authorities, tried in order until one answers
  std::string timestampCa;  // root(s) of the timestamp authority's chain
  // The options that give caFile and timestampCa, as a failed check names them.
  std::string caFlag = "--ca-file FILE";
  std::string timestampCaFlag = "--timestamp-ca FILE";
  // signtool only: a certificate from the Windows certificate store (or a
  // token that keeps its certificate there), by thumbprint and/or subject.
  std::string certSha1;     // SHA-1 thumbprint, 40 hexadecimal digits (signtool /sha1)
  std::string certSubject;  // subject name, or a part of it (signtool /n)
  std::string certStore;    // the store to look in (signtool /s; default "My")
  bool machineStore = false;  // the local machine's store, not the user's (signtool /sm)
  SigningTool tool = kHostSigningTool;
  std::string osslsigncode = "osslsigncode";
  std::string openssl = "openssl";
  std::string signtool = "signtool";
};

struct SignResult {
  int64_t tail = 0;          // bytes after the trailer: padding and certificate table
  int signings = 0;          // how many times the signing tool signed
  std::string timestampUrl;  // the authority that answered, "" without a timestamp
  FitResult fit;
};

// Any certificate to sign with given: cert, key, pkcs12 or a store selection.
bool SignRequested(const SignOptions& o);

// Signs `o.input` into `o.output` (timestamped by the first authority of
// `o.timestampUrls` that answers), fits the tail into 6,520..6,540 bytes, and
// proves the result with the signing tool's verifier (osslsigncode verify,
// the timestamp included; signtool verify /pa) and the package checks.
// Nothing is left at the output on failure. Throws PackError.
SignResult SignPackage(const SignOptions& o, std::ostream& log);

}  // namespace dariza::pack
