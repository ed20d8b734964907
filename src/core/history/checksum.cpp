#include "checksum.h"

#include <memory>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tdv {

FsResult FileChecksum(Platform& platform, const std::string& path, Checksum& sum) {
  std::unique_ptr<FileReader> reader;
  if (FsResult opened = platform.OpenForReading(path, reader); !opened.ok()) return opened;
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                       &XXH3_freeState);
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) {
    return FsResult::Failure("Out of memory.");
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    std::size_t got = 0;
    if (FsResult read = reader->Read(buffer.data(), buffer.size(), got); !read.ok()) return read;
    if (got == 0) break;
    XXH3_64bits_update(state.get(), buffer.data(), got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t value = XXH3_64bits_digest(state.get());
  sum.assign(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) sum[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return FsResult::Success();
}

}  // namespace tdv
