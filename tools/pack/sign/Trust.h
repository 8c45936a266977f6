// What the Linux signer's final check trusts, and what it says when the
// check fails. osslsigncode verify takes one file of trusted roots per
// check, so the builder writes one: this machine's roots (found as OpenSSL
// finds them) followed by the private roots given with --ca-file or
// --timestamp-ca. The certificates of the signer's own file are the chain
// (they travel in the signature), never a trust anchor: a signature that
// only verifies against a root nobody installed would fail on every user's
// machine.
#pragma once
#include <string>

namespace dariza::pack {

// This machine's trusted roots: the file SSL_CERT_FILE names when it is
// set (as for OpenSSL itself), else the first bundle of the usual places
// that exists (Debian's /etc/ssl/certs/ca-certificates.crt first); "" when
// there is none. `env` is the variable's value (nullptr when unset).
// Throws PackError when SSL_CERT_FILE names no readable regular file.
std::string SystemRootsFile(const char* env);

// Writes `bundle`: the roots of `systemRoots` (may be "") followed by those
// of `extra` (a private root file; may be ""). Throws PackError.
void WriteTrustBundle(const std::string& bundle, const std::string& systemRoots, const std::string& extra);

// A failed check in osslsigncode verify's report.
struct VerifyFailure {
  enum Part { kNone, kSignature, kTimestamp } part = kNone;
  std::string subject;  // the certificate at which the chain stopped
  std::string issuer;   // its issuer
  std::string error;    // the verifier's reason ("unable to get local issuer certificate")
  // The chain stopped because no trusted root was found (rather than an
  // expired or malformed certificate): a trust anchor is what is missing.
  bool NoTrustedRoot() const;
};

// Reads osslsigncode verify's report: the first failed part, with the
// certificate its chain stopped at. `timestampExpected`: a timestamp is in
// the signature, so a report without "Timestamp Server Signature
// verification: ok" is its failure.
VerifyFailure ReadVerifyReport(const std::string& report, bool timestampExpected);

// The message for a failed check: which part, at which certificate, and
// the option that adds the missing root (`caFlag`, as "--ca-file FILE", for the signature's
// chain, `timestampCaFlag` for the timestamp's). `roots` names the system
// bundle used ("" for none); `toolOutput` is the verifier's last lines,
// for a failure the report does not explain.
std::string VerifyFailureMessage(const VerifyFailure& f, const std::string& roots, const std::string& caFlag,
                                 const std::string& timestampCaFlag, const std::string& timestampUrl,
                                 const std::string& toolOutput);

}  // namespace dariza::pack
