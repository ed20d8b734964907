#include "ArchiveTools.h"

#include <QCryptographicHash>
#include <QStorageInfo>

#include "archive_zip.h"
#include "qt_text.h"
#include "tdv_version.h"

namespace tdv {
namespace {

class QtSha256 : public Sha256 {
 public:
  void Add(const char* bytes, std::size_t size) override {
    hash_.addData(QByteArrayView(bytes, static_cast<qsizetype>(size)));
  }
  std::string Hex() override { return hash_.result().toHex().toStdString(); }

 private:
  QCryptographicHash hash_{QCryptographicHash::Sha256};
};

}  // namespace

ArchiveTools MakeArchiveTools(Platform& platform) {
  return ArchiveTools{platform, LibzipLibrary(), [] { return std::make_unique<QtSha256>(); },
                      [](const std::string& folder) -> std::optional<std::uint64_t> {
                        const QStorageInfo volume(Q(folder));
                        if (!volume.isValid() || volume.bytesAvailable() < 0) return std::nullopt;
                        return static_cast<std::uint64_t>(volume.bytesAvailable());
                      },
                      TDV_VERSION};
}

}  // namespace tdv
