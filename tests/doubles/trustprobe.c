/* Checks a signed file the way Windows programs do, inside a Wine prefix,
   and prints "key=value" lines for the test harness (the first line is the
   verdict word, "ok" or what failed):

     trustprobe trust FILE.cer  adds the certificate (DER) to the machine's
                                Root store, as an administrator trusts a root
     trustprobe verify FILE     WinVerifyTrust with the Authenticode policy
                                (no user interface, no revocation and no
                                network retrieval): its result, the signer and
                                the trust status of its chain; then, through
                                the message the provider decoded, each RFC 3161
                                timestamp (its signature verified with its own
                                certificates, its chain, and its imprint
                                compared with the hash of the signer's
                                encrypted digest) and each nested signature
                                (its signature and chain). WinVerifyTrust
                                itself checks the primary signature only. */
#include <windows.h>
#include <softpub.h>
#include <stdio.h>
#include <string.h>
#include <wincrypt.h>
#include <wintrust.h>

#define ENCODING (X509_ASN_ENCODING | PKCS_7_ASN_ENCODING)

static const char kNestedOid[] = "1.3.6.1.4.1.311.2.4.1";
static const char kRfc3161Oid[] = "1.3.6.1.4.1.311.3.3.1";

static int trust(const char* file) {
  static BYTE der[65536];
  FILE* f = fopen(file, "rb");
  if (!f) {
    puts("noopen");
    return 1;
  }
  size_t n = fread(der, 1, sizeof der, f);
  fclose(f);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) {
    printf("nostore\nerror=%lu\n", GetLastError());
    return 1;
  }
  BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der, (DWORD)n,
                                                CERT_STORE_ADD_REPLACE_EXISTING, NULL);
  DWORD error = GetLastError();
  CertCloseStore(root, 0);
  if (!added) {
    printf("notadded\nerror=%lu\n", error);
    return 1;
  }
  puts("ok");
  return 0;
}

static void print_name(const char* key, PCCERT_CONTEXT cert) {
  char name[256] = "";
  if (cert) CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, NULL, name, sizeof name);
  printf("%s=%s\n", key, name);
}

/* The chain's trust status for `cert`, with the message's own certificates
   as the extra store, as the Authenticode provider builds it. */
static DWORD chain_status(PCCERT_CONTEXT cert, HCERTSTORE extra) {
  CERT_CHAIN_PARA para;
  memset(&para, 0, sizeof para);
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT chain = NULL;
  if (!CertGetCertificateChain(NULL, cert, NULL, extra, &para, 0, NULL, &chain)) return 0xFFFFFFFF;
  DWORD status = chain->TrustStatus.dwErrorStatus;
  CertFreeCertificateChain(chain);
  return status;
}

/* One DER element at p (inside end): its tag, content and the next element. */
static int der_next(const BYTE** p, const BYTE* end, BYTE* tag, const BYTE** content, DWORD* length) {
  if (end - *p < 2) return 0;
  *tag = (*p)[0];
  DWORD len = (*p)[1];
  const BYTE* c = *p + 2;
  if (len & 0x80) {
    DWORD k = len & 0x7F;
    if (k == 0 || k > 4 || (DWORD)(end - c) < k) return 0;
    len = 0;
    while (k--) len = len << 8 | *c++;
  }
  if ((DWORD)(end - c) < len) return 0;
  *content = c;
  *length = len;
  *p = c + len;
  return 1;
}

/* The messageImprint of a TSTInfo: its algorithm's identifier as text and
   the hash. TSTInfo ::= SEQUENCE { version, policy, messageImprint
   SEQUENCE { hashAlgorithm SEQUENCE { OID, ... }, hashedMessage OCTET
   STRING }, ... } */
static int tst_imprint(const BYTE* tst, DWORD size, char* oid, DWORD oidSize, const BYTE** hash, DWORD* hashSize) {
  const BYTE *p = tst, *c, *end = tst + size;
  BYTE tag;
  DWORD len;
  if (!der_next(&p, end, &tag, &c, &len)) return 0;
  /* The message functions read the inner content as PKCS#7's ANY and give
     it with the OCTET STRING around it that CMS puts there. */
  if (tag == 0x04) {
    p = c;
    end = c + len;
    if (!der_next(&p, end, &tag, &c, &len)) return 0;
  }
  if (tag != 0x30) return 0;
  p = c;
  end = c + len;
  if (!der_next(&p, end, &tag, &c, &len) || !der_next(&p, end, &tag, &c, &len)) return 0; /* version, policy */
  if (!der_next(&p, end, &tag, &c, &len) || tag != 0x30) return 0;
  const BYTE* q = c;
  const BYTE* qend = c + len;
  if (!der_next(&q, qend, &tag, &c, &len) || tag != 0x30) return 0;
  const BYTE* a = c;
  const BYTE* aend = c + len;
  const BYTE* oidStart = a;
  if (!der_next(&a, aend, &tag, &c, &len) || tag != 0x06) return 0;
  /* The identifier as text, through the API that decodes it. */
  DWORD need = 0;
  if (!CryptDecodeObject(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, oidStart, (DWORD)(a - oidStart), 0, NULL, &need))
    return 0;
  static BYTE buf[512];
  if (need > sizeof buf ||
      !CryptDecodeObject(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, oidStart, (DWORD)(a - oidStart), 0, buf, &need))
    return 0;
  lstrcpynA(oid, *(LPSTR*)buf, (int)oidSize);
  if (!der_next(&q, qend, &tag, &c, &len) || tag != 0x04) return 0;
  *hash = c;
  *hashSize = len;
  return 1;
}

/* The hash of `data` with the algorithm `oid` through a CSP. */
static int hash_with(const char* oid, const BYTE* data, DWORD size, BYTE* out, DWORD* outSize) {
  ALG_ID alg = CertOIDToAlgId(oid);
  HCRYPTPROV prov = 0;
  HCRYPTHASH h = 0;
  int done = 0;
  if (alg && CryptAcquireContextW(&prov, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(prov, alg, 0, 0, &h)) {
      done = CryptHashData(h, data, size, 0) && CryptGetHashParam(h, HP_HASHVAL, out, outSize, 0);
      CryptDestroyHash(h);
    }
    CryptReleaseContext(prov, 0);
  }
  return done;
}

static HCRYPTMSG open_message(const BYTE* der, DWORD size) {
  HCRYPTMSG msg = CryptMsgOpenToDecode(ENCODING, 0, 0, 0, NULL, NULL);
  if (msg && !CryptMsgUpdate(msg, der, size, TRUE)) {
    CryptMsgClose(msg);
    msg = NULL;
  }
  return msg;
}

static BYTE* get_param(HCRYPTMSG msg, DWORD type, DWORD index, DWORD* size) {
  *size = 0;
  if (!CryptMsgGetParam(msg, type, index, NULL, size)) return NULL;
  BYTE* buf = (BYTE*)LocalAlloc(LMEM_FIXED, *size ? *size : 1);
  if (buf && !CryptMsgGetParam(msg, type, index, buf, size)) {
    LocalFree(buf);
    buf = NULL;
  }
  return buf;
}

/* The signature of an embedded message, verified with its own certificates
   (CryptMsgGetAndVerifySigner searches the message's store), its signer and
   the trust status of the signer's chain. */
static HCRYPTMSG check_embedded(const char* prefix, const BYTE* der, DWORD size) {
  char key[64];
  HCRYPTMSG msg = open_message(der, size);
  snprintf(key, sizeof key, "%s_signature", prefix);
  if (!msg) {
    printf("%s=undecodable\n", key);
    return NULL;
  }
  PCCERT_CONTEXT signer = NULL;
  if (!CryptMsgGetAndVerifySigner(msg, 0, NULL, 0, &signer, NULL)) {
    printf("%s=bad\n%s_error=0x%08lx\n", key, prefix, GetLastError());
    return msg;
  }
  printf("%s=ok\n", key);
  snprintf(key, sizeof key, "%s_signer", prefix);
  print_name(key, signer);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MSG, ENCODING, 0, 0, msg);
  printf("%s_chain=0x%08lx\n", prefix, chain_status(signer, store));
  if (store) CertCloseStore(store, 0);
  CertFreeCertificateContext(signer);
  return msg;
}

static void check_attributes(HCRYPTMSG primary) {
  DWORD size = 0;
  BYTE* attrs = get_param(primary, CMSG_SIGNER_UNAUTH_ATTR_PARAM, 0, &size);
  /* The signer's encrypted digest, as the message holds it (the signer
     info's EncryptedHash): what an RFC 3161 timestamp's imprint hashes. */
  DWORD infoSize = 0;
  BYTE* info = get_param(primary, CMSG_SIGNER_INFO_PARAM, 0, &infoSize);
  const BYTE* digest = info ? ((CMSG_SIGNER_INFO*)info)->EncryptedHash.pbData : NULL;
  DWORD digestSize = info ? ((CMSG_SIGNER_INFO*)info)->EncryptedHash.cbData : 0;
  int timestamps = 0, nested = 0;
  if (attrs) {
    CRYPT_ATTRIBUTES* list = (CRYPT_ATTRIBUTES*)attrs;
    for (DWORD i = 0; i < list->cAttr; ++i) {
      CRYPT_ATTRIBUTE* a = &list->rgAttr[i];
      for (DWORD v = 0; v < a->cValue; ++v) {
        char prefix[32];
        if (strcmp(a->pszObjId, kRfc3161Oid) == 0) {
          snprintf(prefix, sizeof prefix, "timestamp%d", ++timestamps);
          HCRYPTMSG token = check_embedded(prefix, a->rgValue[v].pbData, a->rgValue[v].cbData);
          if (!token) continue;
          DWORD tstSize = 0;
          BYTE* tst = get_param(token, CMSG_CONTENT_PARAM, 0, &tstSize);
          char oid[64];
          const BYTE* imprint;
          DWORD imprintSize;
          BYTE hash[64];
          DWORD hashSize = sizeof hash;
          int same = tst && digest && tst_imprint(tst, tstSize, oid, sizeof oid, &imprint, &imprintSize) &&
                     hash_with(oid, digest, digestSize, hash, &hashSize) && hashSize == imprintSize &&
                     memcmp(hash, imprint, hashSize) == 0;
          printf("%s_imprint=%s\n", prefix, same ? "ok" : "bad");
          if (tst) LocalFree(tst);
          CryptMsgClose(token);
        } else if (strcmp(a->pszObjId, kNestedOid) == 0) {
          snprintf(prefix, sizeof prefix, "nested%d", ++nested);
          HCRYPTMSG msg = check_embedded(prefix, a->rgValue[v].pbData, a->rgValue[v].cbData);
          if (msg) CryptMsgClose(msg);
        }
      }
    }
    LocalFree(attrs);
  }
  if (info) LocalFree(info);
  printf("timestamps=%d\nnested=%d\n", timestamps, nested);
}

static int verify(const char* file) {
  WCHAR path[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, file, -1, path, MAX_PATH);
  WINTRUST_FILE_INFO info;
  memset(&info, 0, sizeof info);
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path;
  WINTRUST_DATA data;
  memset(&data, 0, sizeof data);
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
  puts("ok");
  printf("result=0x%08lx\n", (unsigned long)result);
  CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(data.hWVTStateData);
  CRYPT_PROVIDER_SGNR* signer = prov ? WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : NULL;
  if (signer) {
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
    print_name("signer", cert ? cert->pCert : NULL);
    printf("chain=0x%08lx\n", signer->pChainContext ? signer->pChainContext->TrustStatus.dwErrorStatus : 0xFFFFFFFF);
  }
  if (prov && prov->hMsg) check_attributes(prov->hMsg);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "trust") == 0) return trust(argv[2]);
  if (argc == 3 && strcmp(argv[1], "verify") == 0) return verify(argv[2]);
  puts("usage");
  return 2;
}
