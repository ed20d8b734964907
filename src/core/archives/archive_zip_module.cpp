// The entries of libzip's module. The module is built with hidden symbols, so that these are all
// it exports and nothing of it can stand in for a symbol of the program that loads it.
#include <openssl/evp.h>

#include <new>

#include "archive_zip.h"

namespace {

// libzip brings the crypto library into the process anyway; its SHA-256 uses the processor's
// instructions for it where there are any.
class CryptoSha256 : public tdv::Sha256 {
 public:
  CryptoSha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
      throw std::bad_alloc();
    }
  }
  CryptoSha256(const CryptoSha256&) = delete;
  CryptoSha256& operator=(const CryptoSha256&) = delete;
  ~CryptoSha256() override { EVP_MD_CTX_free(context_); }

  void Add(const char* bytes, std::size_t size) override {
    EVP_DigestUpdate(context_, bytes, size);
  }
  std::string Hex() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kDigits[digest[i] >> 4];
      hex += kDigits[digest[i] & 0xf];
    }
    return hex;
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tdv::ZipLibrary* tdv_zip_library() {
  return &tdv::LinkedLibzip();
}

extern "C" __attribute__((visibility("default"))) tdv::Sha256* tdv_zip_sha256() {
  return new CryptoSha256();
}
