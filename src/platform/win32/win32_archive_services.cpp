// What the archives need of the system: its SHA-256 (the CNG provider every Windows since Vista
// has) and the free space of a volume, so that the console companion needs no toolkit for them.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>

#include "native.h"
#include "win32_support.h"

namespace tdv {
namespace {

class CngSha256 : public Sha256 {
 public:
  CngSha256() {
    // Should the system refuse (no Windows that runs the program does), the digest is one that
    // matches no file: an import then refuses the archive rather than trust it.
    if (::BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
      algorithm_ = nullptr;
    } else if (::BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) {
      hash_ = nullptr;
    }
  }
  CngSha256(const CngSha256&) = delete;
  CngSha256& operator=(const CngSha256&) = delete;
  ~CngSha256() override {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) ::BCryptCloseAlgorithmProvider(algorithm_, 0);
  }

  void Add(const char* bytes, std::size_t size) override {
    while (hash_ != nullptr && size > 0) {
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
      auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes));
      if (::BCryptHashData(hash_, data, piece, 0) != 0) Fail();
      bytes += piece;
      size -= piece;
    }
  }

  std::string Hex() override {
    UCHAR digest[32];
    if (hash_ == nullptr || ::BCryptFinishHash(hash_, digest, sizeof digest, 0) != 0) {
      Fail();
      return std::string(64, '-');
    }
    Fail();  // a finished hash takes no more data
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const UCHAR byte : digest) {
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    return hex;
  }

 private:
  void Fail() {
    if (hash_ != nullptr) ::BCryptDestroyHash(hash_);
    hash_ = nullptr;
  }

  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

std::unique_ptr<Sha256> NativeSha256() {
  return std::make_unique<CngSha256>();
}

std::optional<std::uint64_t> FreeSpaceOf(const std::string& folder) {
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(win32::Wide(folder).c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

}  // namespace tdv
